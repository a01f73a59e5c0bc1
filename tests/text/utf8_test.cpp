// UTF-8 validity, decoding, encoding and repair, and Unicode digit values.
#include <gtest/gtest.h>

#include <string>

#include "text/utf8.h"

namespace {

struct SequenceCase {
    const char* label;
    std::string bytes;
    // Zero also means that decode_utf8 must return nothing for these bytes.
    std::size_t length;    // of the sequence at 0; 0 for invalid
    // Checked only when length is 0, so valid cases leave it at 0.
    std::size_t examined;  // for invalid: the maximal invalid part
};

TEST(Utf8, SequenceLengthAcceptsOnlyWhatUnicodeAllows) {
    const SequenceCase cases[] = {
        {"ascii", "a", 1, 0},
        {"two bytes", "\xC3\xA9", 2, 0},
        {"three bytes", "\xE2\x82\xAC", 3, 0},
        {"four bytes", "\xF0\x9F\x8E\xAC", 4, 0},
        {"highest code point", "\xF4\x8F\xBF\xBF", 4, 0},
        {"stray continuation", "\x80", 0, 1},
        {"overlong two bytes", "\xC0\xAF", 0, 1},
        {"overlong three bytes", "\xE0\x80\xAF", 0, 1},
        {"surrogate", "\xED\xA0\x80", 0, 1},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0, 1},
        {"truncated", "\xE2\x82", 0, 2},
        {"broken by ascii", "\xF0\x9F\x8E" "a", 0, 3},
        {"invalid lead", "\xFF", 0, 1},
    };
    // The invalid part ends before the first byte that can no longer belong to a sequence. E2 82
    // is a good start cut short, so both bytes count; in ED A0 80 the A0 is already not allowed
    // after ED, so only one does.
    for (const SequenceCase& c : cases) {
        std::size_t examined = 0;
        EXPECT_EQ(text::utf8_sequence_length(c.bytes, 0, &examined), c.length) << c.label;
        if (c.length == 0) {
            EXPECT_EQ(examined, c.examined) << c.label;
        }
        EXPECT_EQ(text::decode_utf8(c.bytes, 0).has_value(), c.length != 0) << c.label;
    }
}

TEST(Utf8, DecodeAndAppendAreInverse) {
    // One code point for each encoded length from one to four bytes, with two of four bytes, the
    // second being the highest there is.
    for (const char32_t cp : {U'a', U'\u00e9', U'\u20ac', U'\U0001F3AC', U'\U0010FFFF'}) {
        std::string encoded;
        text::append_utf8(encoded, cp);
        const auto decoded = text::decode_utf8(encoded, 0);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->value, cp);
        EXPECT_EQ(decoded->length, encoded.size());
    }
    std::string replaced;
    text::append_utf8(replaced, 0xD800);  // a lone surrogate has no encoding
    EXPECT_EQ(replaced, "\xEF\xBF\xBD");
}

TEST(Utf8, RepairReplacesEachMaximalInvalidPart) {
    EXPECT_EQ(text::utf8_replace_invalid("caf\xC3\xA9"), "caf\xC3\xA9");
    EXPECT_EQ(text::utf8_replace_invalid("a\xE2\x82" "b"), "a\xEF\xBF\xBD" "b");
    // A stray continuation byte is an invalid part by itself, so two of them give two replacement
    // characters.
    EXPECT_EQ(text::utf8_replace_invalid("\x80\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    // The cut-off sequence of three bytes becomes one replacement, and the valid E2 82 AC right
    // after it must survive.
    EXPECT_EQ(text::utf8_replace_invalid("\xF0\x9F\x8E\xE2\x82\xAC"), "\xEF\xBF\xBD\xE2\x82\xAC");
}

TEST(Utf8, DigitValuesInEveryScript) {
    EXPECT_EQ(text::unicode_digit_value(U'7'), 7);
    EXPECT_EQ(text::unicode_digit_value(U'\u0663'), 3);      // Arabic-Indic three
    EXPECT_EQ(text::unicode_digit_value(U'\u096F'), 9);      // Devanagari nine
    EXPECT_EQ(text::unicode_digit_value(U'\uFF10'), 0);      // fullwidth zero
    EXPECT_EQ(text::unicode_digit_value(U'\U0001D7D9'), 1);  // mathematical double-struck one
    // The sets begin at U+1D7D8 and U+1D7E2 with no gap between them. Counting on from the first
    // zero would give 11 here, so the value has to start again every ten code points.
    EXPECT_EQ(text::unicode_digit_value(U'\U0001D7E3'), 1);  // the next set, touching the first
}

} // namespace
