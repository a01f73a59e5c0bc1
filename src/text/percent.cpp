/*
 * Decodes in one pass and never rescans its output, so "%2541" becomes "%41".
 */
#include "text/percent.h"

#include "text/utf8.h"

namespace text {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::string percent_decode(std::string_view s) {
    std::string bytes;
    bytes.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        int hi, lo;
        // Both digits must lie inside the text, so a cut-off "%4" at the end stays as written.
        if (s[i] == '%' && i + 2 < s.size() && (hi = hex_value(s[i + 1])) >= 0 && (lo = hex_value(s[i + 2])) >= 0) {
            bytes += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            bytes += s[i];
        }
    }
    // Checked only once all bytes are joined, because one character may span several escapes, as
    // in "%C3%A9".
    return utf8_replace_invalid(bytes);
}

} // namespace text
