/*
 * Text is sanitized, written and flushed in one go, so a refusal by the stream shows in the call
 * that caused it. StdoutToStderr works one level lower, on the file descriptor, which is why it
 * also catches output that bypasses these functions.
 */
#include "convert/console.h"

#include "convert/errors.h"
#include "text/utf8.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include <unistd.h>

namespace convert::console {

namespace {

// Whether all of `text` reached the stream.
bool write_all(FILE* stream, std::string_view text) {
    std::string clean = sanitize_utf8(text);
    bool written = std::fwrite(clean.data(), 1, clean.size(), stream) == clean.size();
    // fflush stands first so that it runs even after a short fwrite.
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
        size_t len = text::utf8_sequence_length(text, i);
        // Only the offending byte is skipped and decoding resumes right after it: "a", 0xFF, "b"
        // gives "a?b".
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
    // Copied at once, since close may overwrite errno.
    int error_number = errno;
    if (_saved >= 0) ::close(_saved);
    throw FileSystemError("cannot redirect standard output", error_number);
}

StdoutToStderr::~StdoutToStderr() {
    // Text buffered during the redirection must leave while descriptor 1 still points at standard
    // error.
    flush_all();
    ::dup2(_saved, STDOUT_FILENO);
    ::close(_saved);
}

} // namespace convert::console
