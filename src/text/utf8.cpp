/*
 * Validates, decodes, encodes and repairs UTF-8. utf8_sequence_length holds the validity rules;
 * decode_utf8 and utf8_replace_invalid ask it before they touch any bytes. unicode_digit_value
 * encodes candidates with append_utf8 to test them against a Regex.
 */
#include "text/utf8.h"

#include "text/regex.h"

namespace text {

// The caller must keep i below s.size(), since the lead byte is read unchecked.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i, std::size_t* examined) {
    const auto lead = static_cast<unsigned char>(s[i]);
    if (lead < 0x80) return 1;
    std::size_t length;
    // Narrowed for some leads: E0 and F0 raise lo to exclude overlong forms, ED lowers hi to
    // exclude surrogates, and F4 lowers it to stop at U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;  // the allowed second bytes
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, lo = lead == 0xE0 ? 0xA0 : 0x80, hi = lead == 0xED ? 0x9F : 0xBF;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, lo = lead == 0xF0 ? 0x90 : 0x80, hi = lead == 0xF4 ? 0x8F : 0xBF;
    else length = 0;
    std::size_t k = 1;
    for (; length != 0 && k < length; ++k) {
        if (i + k >= s.size()) break;
        const auto next = static_cast<unsigned char>(s[i + k]);
        if (next < lo || next > hi) break;
        // Only the second byte has a special range; later ones take any continuation byte.
        lo = 0x80, hi = 0xBF;
    }
    if (length != 0 && k == length) return length;
    // The lead plus the continuation bytes accepted: E2 82 41 gives 2, so 41 is read afresh.
    if (examined) *examined = k;
    return 0;
}

std::optional<CodePoint> decode_utf8(std::string_view s, std::size_t i) {
    const std::size_t length = utf8_sequence_length(s, i);
    if (length == 0) return std::nullopt;
    const auto lead = static_cast<unsigned char>(s[i]);
    // The mask keeps the lead's payload bits: 1F, 0F or 07 for lengths 2, 3 and 4. C3 A9 gives 3,
    // then 3 * 64 + 29 hex = E9.
    char32_t value = length == 1 ? lead : lead & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k) value = (value << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
    return CodePoint{value, length};
}

void append_utf8(std::string& out, char32_t cp) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string utf8_replace_invalid(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t examined = 1;
        if (const std::size_t n = utf8_sequence_length(s, i, &examined)) {
            out.append(s.substr(i, n));
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            // At least 1, so the loop always advances.
            i += examined;
        }
    }
    return out;
}

int unicode_digit_value(char32_t digit) {
    // ASCII digits skip the regular expression; the caller must pass a digit, as this is not
    // checked.
    if (digit < 0x80) return static_cast<int>(digit - U'0');
    static const Regex one_digit("\\A\\d\\z");
    const auto is_digit = [](char32_t c) {
        std::string encoded;
        append_utf8(encoded, c);
        return one_digit.matches(encoded);
    };
    // Walks back to the start of the run. U+0665 is 5 past U+0660; U+1D7D8 is 10 past U+1D7CE,
    // where several sets touch, and so gives 0.
    char32_t first = digit;
    while (first > 0 && is_digit(first - 1)) --first;
    return static_cast<int>((digit - first) % 10);
}

} // namespace text
