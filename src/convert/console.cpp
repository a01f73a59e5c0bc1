#include "convert/console.h"

#include "convert/errors.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include <unistd.h>

namespace convert::console {

namespace {

// Length of the valid UTF-8 sequence starting at text[i], or 0 when the byte
// there does not start one (overlong forms, surrogates and values above
// U+10FFFF are invalid).
size_t valid_sequence_length(std::string_view text, size_t i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char b = byte(i);
    if (b < 0x80) return 1;
    size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) len = 2;
    else if (b == 0xE0) len = 3, lo = 0xA0;
    else if (b == 0xED) len = 3, hi = 0x9F;
    else if (b >= 0xE1 && b <= 0xEF) len = 3;
    else if (b == 0xF0) len = 4, lo = 0x90;
    else if (b >= 0xF1 && b <= 0xF3) len = 4;
    else if (b == 0xF4) len = 4, hi = 0x8F;
    else return 0;
    if (i + len > text.size()) return 0;
    if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
    for (size_t k = 2; k < len; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    return len;
}

// Whether all of `text` reached the stream.
bool write_all(FILE* stream, std::string_view text) {
    std::string clean = sanitize_utf8(text);
    bool written = std::fwrite(clean.data(), 1, clean.size(), stream) == clean.size();
    return std::fflush(stream) == 0 && written;
}

void flush_all() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
}

} // namespace

std::string sanitize_utf8(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t len = valid_sequence_length(text, i);
        if (len == 0) {
            clean += '?';
            ++i;
        } else {
            clean.append(text.substr(i, len));
            i += len;
        }
    }
    return clean;
}

void out(std::string_view text) {
    if (!write_all(stdout, text))
        throw FileSystemError(std::string("cannot write to standard output: ") + std::strerror(errno), errno);
}

// A failure to write to standard error has nowhere to be reported.
void err(std::string_view text) { write_all(stderr, text); }

StdoutToStderr::StdoutToStderr() {
    flush_all();
    _saved = ::dup(STDOUT_FILENO);
    if (_saved >= 0 && ::dup2(STDERR_FILENO, STDOUT_FILENO) >= 0) return;
    int error_number = errno;
    if (_saved >= 0) ::close(_saved);
    throw FileSystemError("cannot redirect standard output", error_number);
}

StdoutToStderr::~StdoutToStderr() {
    flush_all();
    ::dup2(_saved, STDOUT_FILENO);
    ::close(_saved);
}

} // namespace convert::console
