#pragma once
// UTF-8: the one place that knows its byte patterns. Valid means what Unicode
// allows: no overlong forms, no surrogates, nothing above U+10FFFF.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace text {

// Length (1 to 4) of the valid sequence starting at s[i], or 0 when none
// starts there. On 0, `examined` (when given) receives the length of the
// maximal invalid part, at least 1: the byte after it may start a sequence.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i, std::size_t* examined = nullptr);

struct CodePoint {
    char32_t value;
    std::size_t length;  // bytes taken
};

// The code point of the valid sequence starting at s[i]; none where
// utf8_sequence_length gives 0.
std::optional<CodePoint> decode_utf8(std::string_view s, std::size_t i);

// Appends the encoding of a code point (a surrogate or a value beyond
// U+10FFFF becomes U+FFFD).
void append_utf8(std::string& out, char32_t cp);

// `s` with each maximal invalid part replaced by U+FFFD, as Unicode recommends.
std::string utf8_replace_invalid(std::string_view s);

// The value 0 to 9 of a Unicode decimal digit (what `\d` matches). Every set
// of decimal digits lies in consecutive code points from 0 to 9, and sets that
// touch start at multiples of ten from the first, so a digit's value is its
// distance from the start of its run, modulo 10.
int unicode_digit_value(char32_t digit);

} // namespace text
