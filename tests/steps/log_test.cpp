/*
 * Runs a table of names through steps::quoted_literal, comparing each result with the exact script
 * literal expected, and captures stderr to compare one warning line of steps::log_warning byte for
 * byte.
 */
#include "steps/log.h"

#include <gtest/gtest.h>

#include "step_helpers.h"

namespace {

struct QuoteCase {
    // Ends the name of the generated test, so gtest needs it unique in the table and made of
    // letters, digits and underscores.
    const char* label;
    std::string name;
    std::string quoted;
};

class QuotedLiteral : public testing::TestWithParam<QuoteCase> {};

TEST_P(QuotedLiteral, QuotesLikeAScriptLiteral) { EXPECT_EQ(steps::quoted_literal(GetParam().name), GetParam().quoted); }

INSTANTIATE_TEST_SUITE_P(
    Names, QuotedLiteral,
    testing::Values(
        QuoteCase{"plain", "Main", "'Main'"},
        QuoteCase{"empty", "", "''"},
        QuoteCase{"single_quote_takes_double_quotes", "Tom's cut", "\"Tom's cut\""},
        QuoteCase{"double_quote_stays_in_single_quotes", "say \"hi\"", "'say \"hi\"'"},
        QuoteCase{"both_quotes_escape_the_single", "it's \"x\"", R"('it\'s "x"')"},
        QuoteCase{"backslash", R"(C:\edit)", R"('C:\\edit')"},
        QuoteCase{"line_feed_tab_return", "a\nb\tc\rd", R"('a\nb\tc\rd')"},
        QuoteCase{"ascii_controls", "\x01\x7f", R"('\x01\x7f')"},
        QuoteCase{"printable_non_ascii_as_is", "Café — 日本 🎬", "'Café — 日本 🎬'"},
        QuoteCase{"no_break_space", "\u00a0", R"('\xa0')"},
        QuoteCase{"c1_control", "\u0085", R"('\x85')"},
        QuoteCase{"soft_hyphen", "\u00ad", R"('\xad')"},
        QuoteCase{"zero_width_space", "\u200b", R"('\u200b')"},
        QuoteCase{"line_separator", "\u2028", R"('\u2028')"},
        QuoteCase{"ideographic_space", "\u3000", R"('\u3000')"},
        QuoteCase{"private_use", "\ue000", R"('\ue000')"},
        QuoteCase{"unassigned", "\u0378", R"('\u0378')"},
        QuoteCase{"supplementary_private_use", "\U000f0000", R"('\U000f0000')"},
        QuoteCase{"invalid_byte", "a\xff", R"('a\xff')"},
        QuoteCase{"truncated_sequence", "\xc3", R"('\xc3')"},
        QuoteCase{"overlong_form", "\xc0\xaf", R"('\xc0\xaf')"},
        QuoteCase{"encoded_surrogate", "\xed\xa0\x80", R"('\xed\xa0\x80')"}),
    [](const testing::TestParamInfo<QuoteCase>& info) { return std::string(info.param.label); });

TEST(LogWarning, WritesOneRootWarningLine) {
    // The message is written as given: its tab arrives raw, without the escapes a quoted name
    // gets.
    EXPECT_EQ(steps_test::stderr_of([] { steps::log_warning("two\tparts"); }), "WARNING:root:two\tparts\n");
}

} // namespace
