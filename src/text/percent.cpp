#include "text/percent.h"

namespace text {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Length of the valid UTF-8 sequence at s[i], or 0. The allowed second bytes
// exclude overlong forms, surrogates and code points above U+10FFFF.
size_t valid_sequence_length(std::string_view s, size_t i, size_t* checked) {
    auto b = static_cast<unsigned char>(s[i]);
    size_t n;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) n = 2;
    else if (b >= 0xE0 && b <= 0xEF) { n = 3; if (b == 0xE0) lo = 0xA0; if (b == 0xED) hi = 0x9F; }
    else if (b >= 0xF0 && b <= 0xF4) { n = 4; if (b == 0xF0) lo = 0x90; if (b == 0xF4) hi = 0x8F; }
    else { *checked = 1; return 0; }
    for (size_t k = 1; k < n; ++k) {
        if (i + k >= s.size()) { *checked = k; return 0; }
        auto c = static_cast<unsigned char>(s[i + k]);
        if (c < lo || c > hi) { *checked = k; return 0; }
        lo = 0x80, hi = 0xBF;
    }
    return n;
}

// `s` with each maximal invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_replace_invalid(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        size_t checked = 0;
        if (size_t n = valid_sequence_length(s, i, &checked)) {
            out.append(s.substr(i, n));
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            i += checked;  // the byte that broke the sequence starts the next one
        }
    }
    return out;
}

} // namespace

std::string percent_decode(std::string_view s) {
    std::string bytes;
    bytes.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        int hi, lo;
        if (s[i] == '%' && i + 2 < s.size() && (hi = hex_value(s[i + 1])) >= 0 && (lo = hex_value(s[i + 2])) >= 0) {
            bytes += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            bytes += s[i];
        }
    }
    return utf8_replace_invalid(bytes);
}

} // namespace text
