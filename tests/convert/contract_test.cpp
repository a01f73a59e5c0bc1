// Pieces of the result contract: JSON text, UTF-8 output, lexical absolute
// paths and the warnings of the counters.
#include "convert/console.h"
#include "convert/json.h"
#include "convert/paths.h"
#include "convert/result.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(JsonQuote, EscapesOnlyWhatJsonRequires) {
    EXPECT_EQ(convert::json::quote("plain"), "\"plain\"");
    // The input is C:\Users\"x". Each backslash is doubled and each quote gets one in front, so
    // the backslash and quote side by side come out as four characters.
    EXPECT_EQ(convert::json::quote("C:\\Users\\\"x\""), "\"C:\\\\Users\\\\\\\"x\\\"\"");
    EXPECT_EQ(convert::json::quote("\b\f\n\r\t"), "\"\\b\\f\\n\\r\\t\"");
    EXPECT_EQ(convert::json::quote(std::string("\x00\x01\x1b\x1f", 4)), "\"\\u0000\\u0001\\u001b\\u001f\"");
    EXPECT_EQ(convert::json::quote("/ \x7f \xC3\xA9 \xE6\x97\xA5"), "\"/ \x7f \xC3\xA9 \xE6\x97\xA5\"");  // raw UTF-8
}

TEST(JsonObject, CommaBlankAndColonBlank) {
    convert::json::Object inner;
    inner.add("n", 0).add("m", 12);
    convert::json::Object o;
    // The bare literal passed for "s" must print as text. A pointer converts to bool by a standard
    // conversion, which C++ prefers to building a std::string, so with only bool and std::string
    // overloads it would print true.
    o.add("t", true)
        .add("f", false)
        .add_null("z")
        .add("s", "x")
        .add("absent", std::optional<std::string>())
        .add("o", inner)
        .add("l", std::vector<std::string>{"a", "b"})
        .add("e", std::vector<std::string>{});
    EXPECT_EQ(o.str(), "{\"t\": true, \"f\": false, \"z\": null, \"s\": \"x\", \"absent\": null, "
                       "\"o\": {\"n\": 0, \"m\": 12}, \"l\": [\"a\", \"b\"], \"e\": []}");
}

TEST(SanitizeUtf8, EachInvalidByteBecomesAQuestionMark) {
    using convert::console::sanitize_utf8;
    EXPECT_EQ(sanitize_utf8("caf\xC3\xA9 \xF0\x9F\x8E\xAC"), "caf\xC3\xA9 \xF0\x9F\x8E\xAC");
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // \xFF escape.
    EXPECT_EQ(sanitize_utf8("a\xFF" "b"), "a?b");
    // E2 announces three bytes, but x cannot continue the sequence. The two bytes before it turn
    // into one question mark each and x itself survives.
    EXPECT_EQ(sanitize_utf8("\xE2\x82" "x"), "??x");              // truncated sequence
    EXPECT_EQ(sanitize_utf8("\xC0\xAF"), "??");                   // overlong
    EXPECT_EQ(sanitize_utf8("\xED\xA0\x80"), "???");              // surrogate
    EXPECT_EQ(sanitize_utf8("\xF4\x90\x80\x80"), "????");         // above U+10FFFF
    EXPECT_EQ(sanitize_utf8("\xC3"), "?");                        // cut at the end
    EXPECT_EQ(sanitize_utf8(std::string("\x00\n", 2)), std::string("\x00\n", 2));
}

// Each ".." removes the component before it in the text alone: /a/b/../c/./d goes through /a/b, /a
// and /a/c and ends as /a/c/d. At the root there is nothing to remove and "/" stays.
TEST(AbsolutePath, ResolvedLexically) {
    std::string cwd = std::filesystem::current_path().string();
    EXPECT_EQ(convert::absolute_path("/a/b/../c/./d"), "/a/c/d");
    EXPECT_EQ(convert::absolute_path("/a//b///c"), "/a/b/c");
    EXPECT_EQ(convert::absolute_path("/a/b/."), "/a/b");
    EXPECT_EQ(convert::absolute_path("/a/b/"), "/a/b");
    EXPECT_EQ(convert::absolute_path("/a/b/.."), "/a");
    EXPECT_EQ(convert::absolute_path("/.."), "/");
    EXPECT_EQ(convert::absolute_path("/"), "/");
    EXPECT_EQ(convert::absolute_path("x.fcpxml"), cwd + "/x.fcpxml");
    EXPECT_EQ(convert::absolute_path("./sub/../x y.fcpxml"), cwd + "/x y.fcpxml");
    EXPECT_EQ(convert::absolute_path("."), cwd);
    // Nothing is looked up: a missing folder followed by ".." still resolves.
    EXPECT_EQ(convert::absolute_path("/no/such/dir/../f"), "/no/such/f");
}

TEST(WarningsFromStats, OnlyTheFirstThreeCountersInFixedOrder) {
    convert::ConversionStats stats;
    EXPECT_TRUE(convert::detail::warnings_from_stats(stats).empty());
    stats.normalized_items = stats.fixed_src = stats.wrapped_projects = stats.flattened_stacks = 5;
    EXPECT_TRUE(convert::detail::warnings_from_stats(stats).empty());
    stats.dropped_generators = 3;
    stats.skipped_timelines = 1;
    stats.resolved_missing_mob_clips = 2;
    // The counters were set to 3, 1 and 2 with the generators first, yet the skipped timelines
    // lead the list: the order belongs to the function, not to the caller.
    EXPECT_EQ(convert::detail::warnings_from_stats(stats),
              (std::vector<std::string>{"selected one primary timeline and skipped 1 additional timelines",
                                        "recovered 2 missing AAF video clips from matching child timelines",
                                        "replaced 3 unsupported generated graphic clips with gaps"}));
    // Warnings of their own (the reader's, the output check's) come after the counters' ones.
    stats.warnings = {"clip item 'cam' has no media in the document and becomes a gap at 00:00:01:00"};
    EXPECT_EQ(convert::detail::warnings_from_stats(stats).back(), stats.warnings.front());
}

} // namespace
