/*
 * Exercises the step that moves a sequence's start to zero: first the parsing and formatting of
 * times, then whole documents through steps::zero_tc, which reads one path, writes another and
 * returns t0 with a count of shifted offsets, or nothing. A table of Case values drives one
 * parameterised test that compares output byte for byte, so quoting, spacing and escapes are fixed
 * here too. Further tests cover rewriting in place, UTF-16 input, failures that must leave the
 * output alone, and sample documents run twice. Tests that touch files each make their own
 * ScratchDir, so none depends on another's files.
 */
#include "numeric/time_text.h"
#include "steps/zero_tc.h"

#include "support/scratch_dir.h"
#include "base/errors.h"
#include "xml/load.h"

#include <gtest/gtest.h>

#include <filesystem>

using support::ScratchDir;
using support::slurp;

namespace {

// Output starts with this line whatever prolog or encoding the input had, so the expected texts
// leave it out and the tests prepend it.
const std::string DECLARATION = "<?xml version='1.0' encoding='UTF-8'?>\n";

// Parses and formats in one go so that a case reads as text in, text out. Only text that is not a
// time becomes nullopt; a zero denominator throws straight through.
std::optional<std::string> time_text(std::string_view text) {
    const auto value = steps::parse_time(text);
    return value ? std::optional(numeric::duration_text(*value)) : std::nullopt;
}

TEST(ZeroTc, ParsesAndFormatsTimes) {
    EXPECT_EQ(time_text("3600s"), "3600/1s");
    // White space at the ends is dropped and the fraction reduced: 100/3000 divided by 100 is
    // 1/30.
    EXPECT_EQ(time_text(" \t100/3000s\n"), "1/30s");
    // Zero is written without a denominator, while other whole values keep theirs, as 3600/1s
    // does.
    EXPECT_EQ(time_text("0/1s"), "0s");
    EXPECT_EQ(time_text("-0s"), "0s");
    EXPECT_EQ(time_text("-18/4s"), "-9/2s");
    // The numerator is far beyond 64 bits, so this holds only with arbitrary-precision arithmetic.
    EXPECT_EQ(time_text("123456789012345678901234567890/3s"), "41152263004115226300411522630/1s");
    EXPECT_EQ(time_text("\xd9\xa3\xd9\xa6\xd9\xa0\xd9\xa0s"), "3600/1s") << "Arabic-Indic digits are digits";
    EXPECT_EQ(time_text("\xf0\x9d\x9f\x8f\xf0\x9d\x9f\x8es"), "10/1s") << "mathematical bold digits one, zero";
    for (const char* no_time : {"", "1.5s", "+2s", "10S", "01:00:00:00", "s", "1/s", "/2s", "1/-2s", "10s x", "- 1s"})
        EXPECT_EQ(time_text(no_time), std::nullopt) << no_time;
    // A zero denominator is well-formed text without a value, hence an exception and not nullopt,
    // even when the numerator is zero too.
    EXPECT_THROW(steps::parse_time("1/0s"), convert::ZeroDivisionError);
    EXPECT_THROW(steps::parse_time("0/00s"), convert::ZeroDivisionError);
}

struct Case {
    const char* name;
    std::string input;
    std::optional<std::string> output; // nullopt: no result and no file
    // The tcStart found, as an exact fraction; zero when the attribute is missing or is not a
    // time.
    mpq_class t0;
    // Counts the spine's direct children whose offset could be read, even when t0 is zero.
    // Unreadable offsets and those of nested elements stay as they are and do not count.
    int shifted;
};

// Puts a sequence where zero_tc looks first, directly inside a project. The wrapper already has
// the output's quoting and line breaks, so it serves for input and expected text alike.
std::string fcpxml(const std::string& sequence) {
    return "<fcpxml version=\"1.8\">\n  <library><event><project>\n" + sequence + "\n  </project></event></library>\n</fcpxml>";
}

class ZeroTcCase : public testing::TestWithParam<Case> {};

TEST_P(ZeroTcCase, RewritesTheProjectsSequence) {
    ScratchDir dir;
    const std::string in = dir.write("in.fcpxml", GetParam().input);
    const std::string out = dir.path("out.fcpxml");
    const auto result = steps::zero_tc(in, out);
    // The output path is new in this directory, so a file there could only come from this run.
    if (!GetParam().output) {
        EXPECT_FALSE(result);
        EXPECT_FALSE(std::filesystem::exists(out));
        return;
    }
    ASSERT_TRUE(result);
    EXPECT_EQ(result->t0, GetParam().t0);
    EXPECT_EQ(result->shifted, GetParam().shifted);
    EXPECT_EQ(slurp(out), DECLARATION + *GetParam().output);
}

// In OneHour, 18018/5 less 3600 (18000/5) leaves 18/5. The selection cases fix an order: the first
// sequence that is a direct child of a project, and only without one the first sequence elsewhere
// below the root. A project's sequence that lacks a direct spine gives no result; there is no
// falling back to another. Case names become test names, so they must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    ZeroTc, ZeroTcCase,
    testing::Values(
        Case{"OneHour",
             fcpxml("<sequence tcStart=\"3600s\" format=\"r1\"><spine>\n"
                    "<clip offset=\"3600s\"/><gap offset=\"18018/5s\"/><title offset=\"3610/1s\"/>\n"
                    "</spine></sequence>"),
             fcpxml("<sequence tcStart=\"0s\" format=\"r1\"><spine>\n"
                    "<clip offset=\"0s\" /><gap offset=\"18/5s\" /><title offset=\"10/1s\" />\n"
                    "</spine></sequence>"),
             3600.0, 3},
        Case{"NoTcStart", fcpxml("<sequence><spine><clip offset='25s'/></spine></sequence>"),
             fcpxml("<sequence><spine><clip offset=\"25/1s\" /></spine></sequence>"), 0.0, 1},
        Case{"TcStartNoTime",
             fcpxml("<sequence tcStart='01:00:00:00'><spine><clip offset='100/3000s'/></spine></sequence>"),
             fcpxml("<sequence tcStart=\"0s\"><spine><clip offset=\"1/30s\" /></spine></sequence>"), 0.0, 1},
        Case{"NegativeAndUnreadableOffsets",
             fcpxml("<sequence tcStart='1s'><spine><a offset='1/2s'/><b/><c offset='1.5s'/>"
                    "<d offset=' 10s '><e offset='5s' lane='1'/></d></spine></sequence>"),
             fcpxml("<sequence tcStart=\"0s\"><spine><a offset=\"-1/2s\" /><b /><c offset=\"1.5s\" />"
                    "<d offset=\"9/1s\"><e offset=\"5s\" lane=\"1\" /></d></spine></sequence>"),
             1.0, 2},
        // The project is what the editor imports; a compound clip's sequence
        // in the resources keeps its own start.
        Case{"CompoundClipSequenceComesFirst",
             "<fcpxml><resources><media id='r2'><sequence tcStart='10s'><spine><clip offset='10s'/></spine>"
             "</sequence></media></resources><library><project><sequence tcStart='3600s'><spine>"
             "<clip offset='3600s'/></spine></sequence></project></library></fcpxml>",
             "<fcpxml><resources><media id=\"r2\"><sequence tcStart=\"10s\"><spine><clip offset=\"10s\" /></spine>"
             "</sequence></media></resources><library><project><sequence tcStart=\"0s\"><spine>"
             "<clip offset=\"0s\" /></spine></sequence></project></library></fcpxml>",
             3600, 1},
        Case{"WithoutProjectTheFirstSequence",
             "<fcpxml><resources><media id='r2'><sequence tcStart='10s'><spine><clip offset='12s'/></spine>"
             "</sequence></media></resources><library><event/></library></fcpxml>",
             "<fcpxml><resources><media id=\"r2\"><sequence tcStart=\"0s\"><spine><clip offset=\"2/1s\" />"
             "</spine></sequence></media></resources><library><event /></library></fcpxml>",
             10, 1},
        Case{"FirstProjectWithASequence",
             "<fcpxml><project name='empty'/><project><x><sequence tcStart='5s'><spine/></sequence></x>"
             "<sequence tcStart='3s'><spine><c offset='4s'/></spine></sequence></project>"
             "<project><sequence tcStart='7s'><spine/></sequence></project></fcpxml>",
             "<fcpxml><project name=\"empty\" /><project><x><sequence tcStart=\"5s\"><spine /></sequence></x>"
             "<sequence tcStart=\"0s\"><spine><c offset=\"1/1s\" /></spine></sequence></project>"
             "<project><sequence tcStart=\"7s\"><spine /></sequence></project></fcpxml>",
             3, 1},
        Case{"ProjectSequenceWithoutSpine",
             "<fcpxml><media><sequence><spine/></sequence></media><project><sequence/></project></fcpxml>",
             std::nullopt, 0, 0},
        Case{"InexactT0", fcpxml("<sequence tcStart='1/10s'><spine/></sequence>"),
             fcpxml("<sequence tcStart=\"0s\"><spine /></sequence>"), mpq_class(1, 10), 0},
        Case{"KeepsTextEscapesAndDropsProlog",
             "<?xml version=\"1.0\"?>\n<!DOCTYPE fcpxml>\n<!-- c --><fcpxml>\r\n<sequence><spine>"
             "<note>&lt;&amp;&gt;\"\xc3\xa9</note><clip offset='1s' name='&quot;a&#9;b&#10;'/></spine>"
             "</sequence>\n</fcpxml>\n<?pi after?>",
             "<fcpxml>\n<sequence><spine><note>&lt;&amp;&gt;\"\xc3\xa9</note>"
             "<clip offset=\"1/1s\" name=\"&quot;a&#09;b&#10;\" /></spine></sequence>\n</fcpxml>",
             0.0, 1},
        Case{"NoSequence", "<fcpxml><library/></fcpxml>", std::nullopt, 0, 0},
        Case{"RootIsTheOnlySequence", "<sequence><spine/></sequence>", std::nullopt, 0, 0},
        Case{"SpineNotDirectChild", fcpxml("<sequence><x><spine><clip offset='1s'/></spine></x></sequence>"),
             std::nullopt, 0, 0}),
    [](const auto& info) { return info.param.name; });

TEST(ZeroTc, FormatsSecondsWithThreeExactDecimals) {
    EXPECT_EQ(steps::fmt_seconds(3600), "3600.000");
    EXPECT_EQ(steps::fmt_seconds(0), "0.000");
    EXPECT_EQ(steps::fmt_seconds(mpq_class(-1, 2)), "-0.500");
    EXPECT_EQ(steps::fmt_seconds(mpq_class(2, 3)), "0.667");
    EXPECT_EQ(steps::fmt_seconds(mpq_class(1, 2000)), "0.001") << "half away from zero";
    // -9/2000 is -0.0045, a tie, so it moves away from zero to -0.005.
    EXPECT_EQ(steps::fmt_seconds(mpq_class(-9, 2000)), "-0.005");
    EXPECT_EQ(steps::fmt_seconds(mpq_class(18018, 5)), "3603.600");
    // Far beyond a double's range: still the exact digits, never "inf".
    const mpz_class huge = mpz_class(10) * mpz_class("1" + std::string(400, '0'));
    // The value is 10 times 10^400, that is a 1 followed by 401 zeros.
    EXPECT_EQ(steps::fmt_seconds(mpq_class(huge)), "1" + std::string(401, '0') + ".000");
}

TEST(ZeroTc, OutputMayBeTheInput) {
    ScratchDir dir;
    const std::string path = dir.write("a.fcpxml", fcpxml("<sequence tcStart='2s'><spine><c offset='3s'/></spine></sequence>"));
    // Works only if the input is read completely before the same file is replaced.
    ASSERT_TRUE(steps::zero_tc(path, path));
    EXPECT_EQ(slurp(path), DECLARATION + fcpxml("<sequence tcStart=\"0s\"><spine><c offset=\"1/1s\" /></spine></sequence>"));
}

TEST(ZeroTc, ReadsUtf16WithByteOrderMark) {
    ScratchDir dir;
    // The little-endian byte order mark. Each ASCII character then follows as its own byte and a
    // zero byte, and with no XML declaration the mark is what tells the encoding.
    std::string utf16 = "\xff\xfe";
    for (char c : fcpxml("<sequence tcStart='1s'><spine><c offset='2s'/></spine></sequence>"))
        utf16 += {c, '\0'};
    const auto result = steps::zero_tc(dir.write("in.fcpxml", utf16), dir.path("out.fcpxml"));
    ASSERT_TRUE(result);
    EXPECT_EQ(slurp(dir.path("out.fcpxml")),
              DECLARATION + fcpxml("<sequence tcStart=\"0s\"><spine><c offset=\"1/1s\" /></spine></sequence>"));
}

// Failures leave no output behind, and an existing output untouched.
TEST(ZeroTc, FailuresWriteNothing) {
    ScratchDir dir;
    const std::string out = dir.write("out.fcpxml", "old");
    // Replaces the input on each call but keeps the same output path, so one look at the output at
    // the end covers all the runs.
    auto run = [&](const std::string& input) {
        return steps::zero_tc(dir.write("in.fcpxml", input), out);
    };
    EXPECT_THROW(run(fcpxml("<sequence tcStart='1/0s'><spine/></sequence>")), convert::ZeroDivisionError);
    // The first offset is fine and the second fails, so nothing may be written until every offset
    // has been worked out.
    EXPECT_THROW(run(fcpxml("<sequence><spine><c offset='1s'/><c offset='1/0s'/></spine></sequence>")),
                 convert::ZeroDivisionError);
    // The explicit length keeps the two trailing zero bytes, which a plain C string would lose.
    EXPECT_THROW(run(std::string("\x89PNG\r\n\x1a\n\0\0", 10)), convert::XmlSyntaxError);
    EXPECT_THROW(run(fcpxml("<sequence><spine>") + "</fcpxml>"), convert::XmlSyntaxError);
    std::string deep = "<fcpxml><sequence><spine>";
    for (int i = 0; i < 100000; ++i)
        deep += "<e>";
    EXPECT_THROW(run(deep), convert::XmlSyntaxError);
    // Having no sequence is no error, yet it must leave the existing output alone as well.
    EXPECT_FALSE(run("<fcpxml/>"));
    EXPECT_THROW(steps::zero_tc(dir.path("missing.fcpxml"), out), convert::FileSystemError);
    EXPECT_EQ(slurp(out), "old");
    std::filesystem::create_directory(dir.path("dir.fcpxml"));
    // The input is valid here, so the failure can only come from writing to a path that is a
    // directory.
    dir.write("in.fcpxml", fcpxml("<sequence><spine/></sequence>"));
    EXPECT_THROW(steps::zero_tc(dir.path("in.fcpxml"), dir.path("dir.fcpxml")), convert::FileSystemError);
}

TEST(ZeroTc, SampleDocuments) {
    const std::filesystem::path samples = std::filesystem::path(CONVERT_SAMPLES_DIR) / "fcpxml";
    if (!std::filesystem::is_directory(samples))
        GTEST_SKIP() << "no samples at " << samples;
    ScratchDir dir;
    for (const auto& entry : std::filesystem::directory_iterator(samples)) {
        SCOPED_TRACE(entry.path().string());
        const auto result = steps::zero_tc(entry.path().string(), dir.path("out.fcpxml"));
        // Without a result, out.fcpxml may still be the one from an earlier sample, so the checks
        // below would look at the wrong document.
        if (!result)
            continue;
        EXPECT_GE(result->shifted, 0);
        // The project the editor imports starts at zero.
        pugi::xml_document doc;
        xml::parse_file(dir.path("out.fcpxml"), doc);
        const pugi::xml_node project_sequence = doc.select_node("//project/sequence").node();
        if (project_sequence) {
            // A missing tcStart passes through the default, because the step does not add the
            // attribute where there was none.
            EXPECT_STREQ(project_sequence.attribute("tcStart").as_string("0s"), "0s");
        }
        // A second run finds nothing left to move.
        const auto again = steps::zero_tc(dir.path("out.fcpxml"), dir.path("again.fcpxml"));
        ASSERT_TRUE(again);
        EXPECT_EQ(again->t0, 0);
        // Offsets that were read are counted, not offsets that changed, so subtracting zero gives
        // the same count.
        EXPECT_EQ(again->shifted, result->shifted);
        EXPECT_EQ(slurp(dir.path("again.fcpxml")), slurp(dir.path("out.fcpxml")));
    }
}

} // namespace
