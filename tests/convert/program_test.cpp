// The built program end to end: exit statuses, what goes to which stream, and
// the result contract's JSON and text lines byte for byte.
#include "support/scratch_test.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using namespace convert_test;
using support::Outcome;
using support::slurp;

// Each test puts its inputs into the scratch directory with file(), starts the program there with
// run(), and compares the exit status and both output streams of the returned Outcome. The static
// helpers build the two expected JSON lines, and the tests also check that no output file or
// directory appears when nothing should be written. ProgramFails feeds the same fixture from a
// table, running each row once in JSON mode and once in text mode. A conversion that fails under
// convert ends with 1, while usage errors and an unwritable standard output end with 2.
class Program : public support::ScratchTest {
protected:
    // The lexical absolute path of a file in the scratch directory as the
    // program, running there, sees it.
    std::string abs(const std::string& name) const { return (fs::canonical(dir) / name).string(); }

    // `type` goes in as raw JSON, so the caller passes null bare and would have to bring the
    // quotes for a string. `message` must already be escaped for JSON. The comparison is on text,
    // so spacing and key order count.
    static std::string failure_json(const std::string& type, const std::string& code, const std::string& message) {
        return "{\"success\": false, \"input_type\": " + type + ", \"action\": null, \"error_code\": \"" + code +
               "\", \"message\": \"" + message + "\", \"output_fcpxml\": null}\n";
    }
    // Here output_fcpxml comes before message and there is no error_code, unlike the failure line.
    // The path is inserted without escaping, so it suits only names that JSON leaves as they are.
    static std::string passthrough_json(const std::string& path) {
        return "{\"success\": true, \"input_type\": \"fcpxml\", \"action\": \"passthrough\", \"output_fcpxml\": \"" +
               path + "\", \"message\": \"already an importable FCPXML; no conversion needed, ready to import\"}\n";
    }
};

TEST_F(Program, UsageErrorsWriteNothingToStandardOutput) {
    // In order: no subcommand, a missing -o, an unknown option, and an unknown subcommand. The
    // third asks for --json and still gets no JSON line, because a usage error is reported on
    // standard error only.
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {}, {"convert", "-i", "a.xml"}, {"convert", "--json", "-i", "a.xml", "--bogus", "-o", "b"}, {"nope"}}) {
        Outcome r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("convert: error: "), std::string::npos) << r.err;
    }
    // "b" is the output named in the --bogus case; the bad option must stop the run before
    // anything is written.
    EXPECT_FALSE(fs::exists(dir / "b"));
}

TEST_F(Program, HelpEndsWithZero) {
    Outcome r = run({"convert", "--help"});
    EXPECT_EQ(r.status, 0);
    // Help that was asked for belongs on standard output, and finding one late option is enough
    // here, so the wording can change freely.
    EXPECT_NE(r.out.find("--no-keep-raw"), std::string::npos);
    EXPECT_EQ(r.err, "");
}

TEST_F(Program, PassthroughJsonAndText) {
    file("in.fcpxml", FCPXML_DOC);
    // The directory has to exist, because the system resolves "sub/.." step by step when the input
    // is opened through that path.
    fs::create_directory(dir / "sub");
    Outcome r = run({"convert", "--json", "-i", "./sub/..//in.fcpxml", "-o", "out/x.fcpxml", "--event-name", "E"});
    EXPECT_EQ(r.status, 0);
    // The reported output is the input itself in normalized absolute form, "./sub/..//in.fcpxml"
    // becoming <dir>/in.fcpxml, and not the path given to -o.
    EXPECT_EQ(r.out, passthrough_json(abs("in.fcpxml")));
    EXPECT_EQ(r.err, "");
    // Passthrough must not even create the parent directory of -o, and the next check holds the
    // input to its original bytes.
    EXPECT_FALSE(fs::exists(dir / "out"));
    EXPECT_EQ(slurp(dir / "in.fcpxml"), FCPXML_DOC);

    // An .xml name with an fcpxml root also passes through, so the root element decides here and
    // not the extension.
    file("root.xml", "<fcpxml version=\"1.8\"/>");
    r = run({"convert", "-i", "root.xml", "-o", "o.fcpxml"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "[convert] passthrough (already an importable FCPXML, no conversion needed) -> " +
                         abs("root.xml") + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fs::exists(dir / "o.fcpxml"));
}

TEST_F(Program, AResultThatCannotBeWrittenIsAnErrorNotASuccess) {
    // Every write to this Linux device fails with "No space left on device", which makes it a full
    // disk on demand; systems without it skip the test.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    file("in.fcpxml", "<fcpxml version=\"1.8\"><sequence><spine/></sequence></fcpxml>");
    // A JSON success, a JSON failure, a text success and a zero-tc success. The missing input
    // would normally end with 1, but losing the result line takes precedence and gives 2.
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"convert", "--json", "-i", "in.fcpxml", "-o", "o"}, {"convert", "-i", "missing.xml", "-o", "o", "--json"},
             {"convert", "-i", "in.fcpxml", "-o", "o"}, {"zero-tc", "-i", "in.fcpxml", "-o", "o"}}) {
        Outcome r = run(args, "/dev/full");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "[error] FileSystemError: cannot write to standard output: No space left on device\n");
    }
}

// One row of the failure table. `message_json` is the message as it stands inside the JSON string,
// with escapes applied, while `code` is also looked for in the text line.
struct Failure {
    // Used as the test name suffix, so it must be unique and hold only letters, digits and
    // underscores, as GoogleTest requires.
    std::string name;
    std::string input;         // argument given to -i
    std::string file_content;  // written at `input` unless empty
    std::string code, message_json;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name instead of
// a dump of its bytes.
void PrintTo(const Failure& c, std::ostream* os) { *os << c.name; }

class ProgramFails : public Program, public ::testing::WithParamInterface<Failure> {};

TEST_P(ProgramFails, WithOneJsonLineOrOneTextLine) {
    const Failure& c = GetParam();
    if (!c.file_content.empty()) file(c.input, c.file_content);
    // Made for every row, though only the Directory row uses it, to show that a directory counts
    // as a missing input file.
    fs::create_directory(dir / "folder.xml");
    Outcome r = run({"convert", "--json", "-i", c.input, "-o", "out.fcpxml"});
    EXPECT_EQ(r.status, 1);
    // The type is null in all these rows, since either no file could be read or its kind was not
    // recognized.
    EXPECT_EQ(r.out, failure_json("null", c.code, c.message_json));
    EXPECT_EQ(r.err, "");

    Outcome text = run({"convert", "-i", c.input, "-o", "out.fcpxml"});
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.out, "");
    // rfind with position 0 can match only at the start, so this is a prefix test; the message
    // text after the code is left open.
    EXPECT_EQ(text.err.rfind("[convert] FAILED [" + c.code + "] ", 0), 0u) << text.err;
    EXPECT_FALSE(fs::exists(dir / "out.fcpxml"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramFails,
    ::testing::Values(
        Failure{"Missing", "missing.xml", "", "READ_FAILED", "input file does not exist: missing.xml"},
        Failure{"EmptyPath", "", "", "READ_FAILED", "input file does not exist: "},
        Failure{"Directory", "folder.xml", "", "READ_FAILED", "input file does not exist: folder.xml"},
        Failure{"MissingWithEscapes", "a\\b\"c\td\n\x01.xml", "", "READ_FAILED",
                "input file does not exist: a\\\\b\\\"c\\td\\n\\u0001.xml"},
        Failure{"OtherExtension", "notes.txt", "<fcpxml/>", "UNSUPPORTED_FORMAT",
                "unsupported input format (neither aaf/xmeml nor fcpxml): notes.txt"},
        Failure{"OtherRoot", "other.xml", "<project/>", "UNSUPPORTED_FORMAT",
                "unsupported input format (neither aaf/xmeml nor fcpxml): other.xml"},
        Failure{"CapitalRoot", "capital.xml", "<XMEML version=\"5\"/>", "UNSUPPORTED_FORMAT",
                "unsupported input format (neither aaf/xmeml nor fcpxml): capital.xml"},
        Failure{"NonAsciiMissing", "d\xC3\xA9j\xC3\xA0 vu.aaf", "", "READ_FAILED",
                "input file does not exist: d\xC3\xA9j\xC3\xA0 vu.aaf"},
        Failure{"UndecodableByte", "bad\xFFname.xml", "", "READ_FAILED", "input file does not exist: bad?name.xml"}),
    [](const ::testing::TestParamInfo<Failure>& info) { return info.param.name; });

TEST_F(Program, ReaderFailuresReportTheDetectedType) {
    // Damaged inputs of both converted kinds: a classified failure with the
    // freshly detected type, and exactly one line on standard output.
    file("damaged.aaf", "this is not a compound file");
    // The xmeml root is complete enough to be recognized, but the document breaks off inside a
    // tag, so detection succeeds and reading fails.
    file("broken.xml", "<xmeml version=\"5\"><sequence><");
    for (auto [input, type] : {std::pair{"damaged.aaf", "aaf"}, std::pair{"broken.xml", "xmeml"}}) {
        Outcome r = run({"convert", "--json", "-i", input, "-o", "out/o.fcpxml"});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        // Fatal on purpose: the parse below accepts a single JSON value and would throw on a
        // second line.
        ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        nlohmann::json j = nlohmann::json::parse(r.out);
        EXPECT_EQ(j["success"], false);
        EXPECT_EQ(j["input_type"], type);
        EXPECT_EQ(j["error_code"], "READ_FAILED");
        EXPECT_TRUE(j["action"].is_null());
        EXPECT_TRUE(j["output_fcpxml"].is_null());
        EXPECT_FALSE(fs::exists(dir / "out"));
    }
}

TEST_F(Program, PathsWithSpacesNonAsciiAndUndecodableBytes) {
    // Each pair is the name on disk and the name as printed. Every undecodable byte gets its own
    // "?", so two bad bytes give two. The last name begins with a dash and must be taken as the
    // value of -i, not as an option.
    for (auto [name, shown] : {std::pair<std::string, std::string>{"my project \xC3\xA9\xE6\x97\xA5.fcpxml",
                                                                   "my project \xC3\xA9\xE6\x97\xA5.fcpxml"},
                               {"bad\xFF\xFE.fcpxml", "bad??.fcpxml"},
                               {"-weird.fcpxml", "-weird.fcpxml"}}) {
        file(name, FCPXML_DOC);
        Outcome r = run({"convert", "--json", "-i", name, "-o", "o"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, passthrough_json(abs(shown)));
        r = run({"convert", "-i", name, "-o", "o"});
        EXPECT_EQ(r.out, "[convert] passthrough (already an importable FCPXML, no conversion needed) -> " + abs(shown) + "\n");
    }
}

TEST_F(Program, ManualSubcommandFailureIsOneErrorLine) {
    // These subcommands end with 2 and an "[error] " line where convert ends with 1 and "[convert]
    // FAILED".
    for (const char* sub : {"aaf2fcpxml", "xml2fcpxml"}) {
        Outcome r = run({sub, "-i", "missing input", "-o", "out.fcpxml"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("[error] ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(": "), std::string::npos);
    }
}

TEST_F(Program, ZeroTcPrintsTheOutputPathAsTyped) {
    // The offsets are 3600, 3603.6 and 3610 seconds, written whole, as a fraction and over one.
    // All three spine children count as shifted, the gap included.
    file("in.fcpxml",
         "<fcpxml version=\"1.8\"><library><event><project><sequence tcStart=\"3600s\"><spine>"
         "<clip offset=\"3600s\"/><gap offset=\"18018/5s\"/><clip offset=\"3610/1s\"/></spine></sequence>"
         "</project></event></library></fcpxml>");
    Outcome r = run({"zero-tc", "-i", "in.fcpxml", "-o", "./out.fcpxml"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The "./" survives here, whereas a convert passthrough prints an absolute path.
    EXPECT_EQ(r.out, "[zero-tc] t0=3600.000s shifted_top_items=3 -> ./out.fcpxml\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::exists(dir / "out.fcpxml"));
}

TEST_F(Program, ZeroTcPrintsAFiniteStartBeyondADoublesRange) {
    // This is 10 to the power 400, while a double ends near 1.8e308. The start must therefore be
    // printed from exact arithmetic, with all its digits and three decimals.
    const std::string huge = "1" + std::string(400, '0');
    file("in.fcpxml", "<fcpxml><project><sequence tcStart=\"" + huge + "s\"><spine><c offset=\"" + huge +
                          "s\"/></spine></sequence></project></fcpxml>");
    Outcome r = run({"zero-tc", "-i", "in.fcpxml", "-o", "out.fcpxml"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "[zero-tc] t0=" + huge + ".000s shifted_top_items=1 -> out.fcpxml\n");
}

TEST_F(Program, ZeroTcWithoutSequenceOrWithBadInput) {
    file("none.fcpxml", "<fcpxml version=\"1.8\"><resources/></fcpxml>");
    Outcome r = run({"zero-tc", "-i", "none.fcpxml", "-o", "out.fcpxml"});
    // A readable document with nothing to shift ends with 1 and its own message; the errors below
    // end with 2.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "[zero-tc] no <sequence>/<spine> found\n");
    EXPECT_FALSE(fs::exists(dir / "out.fcpxml"));

    file("bad.fcpxml", "<fcpxml><sequence>");
    file("zero.fcpxml", "<fcpxml><sequence tcStart=\"1/0s\"><spine/></sequence></fcpxml>");
    file("good.fcpxml", "<fcpxml><sequence><spine/></sequence></fcpxml>");
    fs::create_directory(dir / "folder");
    // Malformed XML, a missing input, a start with a zero denominator, and a good input whose
    // output path is a directory.
    for (auto [input, output] : {std::pair{"bad.fcpxml", "out.fcpxml"}, std::pair{"missing.fcpxml", "out.fcpxml"},
                                 std::pair{"zero.fcpxml", "out.fcpxml"}, std::pair{"good.fcpxml", "folder"}}) {
        r = run({"zero-tc", "-i", input, "-o", output});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("[error] ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(fs::exists(dir / "out.fcpxml"));
    }
}

} // namespace
