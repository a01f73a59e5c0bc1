// The command-line parser: options, abbreviations, attached values, repeats,
// usage errors and help.
#include "convert/cli.h"
#include "convert/errors.h"
#include "convert/handlers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using convert::parse_command_line;

// One command line that must parse, with the record expected from it. The rows fill it by
// position, so a member moved here changes the meaning of the rows below.
struct Accepted {
    std::string name;
    // Holds no program name. The program and one of its subcommands are both called convert, so a
    // leading "convert" here is the subcommand.
    std::vector<std::string> argv;
    std::string cmd, input, output, event_name;
    // Rows that give no switch expect json false and keep_raw true: the .raw draft is kept unless
    // --no-keep-raw says otherwise.
    bool json, keep_raw;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Accepted. Without it a failure would show the parameter as a dump of its bytes.
void PrintTo(const Accepted& c, std::ostream* os) { *os << c.name; }

class ParserAccepts : public ::testing::TestWithParam<Accepted> {};

TEST_P(ParserAccepts, FillsTheRecord) {
    const Accepted& c = GetParam();
    convert::ParseOutcome parsed = parse_command_line(c.argv);
    // Has to be an ASSERT: the lines below dereference args, which is empty when the parser
    // refused the line. The refusal text is then shown as the failure message.
    ASSERT_TRUE(parsed.args) << parsed.err;
    EXPECT_EQ(parsed.err, "");
    EXPECT_EQ(parsed.args->cmd, c.cmd);
    EXPECT_EQ(parsed.args->input, c.input);
    EXPECT_EQ(parsed.args->output, c.output);
    EXPECT_EQ(parsed.args->event_name, c.event_name);
    EXPECT_EQ(parsed.args->json, c.json);
    EXPECT_EQ(parsed.args->keep_raw, c.keep_raw);
}

// An attached value starts after the first '=', so --output=b=c.fcpxml yields b=c.fcpxml, and it
// is complete even with nothing behind the '=', so -o after --input= is still an option. Short and
// long spellings fill the same field and the last one wins: -i a -i c --input=d gives d. A
// separate value is the next word whatever it looks like, so --output --json sets output to --json
// and leaves json false. The lambda puts the row's name into the test name, hence names without
// blanks.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParserAccepts,
    ::testing::Values(
        Accepted{"SeparateValues", {"convert", "-i", "a.xml", "-o", "b.fcpxml"}, "convert", "a.xml", "b.fcpxml", "", false, true},
        Accepted{"AttachedShort", {"convert", "-ia.xml", "-ob.fcpxml"}, "convert", "a.xml", "b.fcpxml", "", false, true},
        Accepted{"AttachedLong", {"convert", "--input=a.xml", "--output=b=c.fcpxml"}, "convert", "a.xml", "b=c.fcpxml", "", false, true},
        Accepted{"LongSeparate", {"convert", "--input", "a.xml", "--output", "b"}, "convert", "a.xml", "b", "", false, true},
        Accepted{"Prefixes", {"convert", "--in", "a", "--out=b", "--ev", "E", "--j", "--no"}, "convert", "a", "b", "E", true, false},
        Accepted{"KeepPrefix", {"convert", "--no-keep-raw", "--keep", "-i", "a", "-o", "b"}, "convert", "a", "b", "", false, true},
        Accepted{"NoKeepRawLast", {"convert", "--keep-raw", "-i", "a", "--no-keep-raw", "-o", "b"}, "convert", "a", "b", "", false, false},
        Accepted{"LastValueWins", {"convert", "-i", "a", "-i", "c", "--input=d", "-o", "b", "-o", "e"}, "convert", "d", "e", "", false, true},
        Accepted{"EmptyValues", {"convert", "-i", "", "--output=", "--event-name="}, "convert", "", "", "", false, true},
        Accepted{"EmptyAttachedDoesNotEatNext", {"convert", "--input=", "-o", "b"}, "convert", "", "b", "", false, true},
        Accepted{"DashValue", {"convert", "-i", "-weird.xml", "--output", "--json"}, "convert", "-weird.xml", "--json", "", false, true},
        Accepted{"ValueLooksLikePrefix", {"convert", "-i", "--no", "-o", "--keep"}, "convert", "--no", "--keep", "", false, true},
        Accepted{"EventNameWithSpaces", {"xml2fcpxml", "-i", "a b.xml", "-o", "o", "--event-name", "My Event"}, "xml2fcpxml", "a b.xml", "o", "My Event", false, true},
        Accepted{"Aaf", {"aaf2fcpxml", "-o", "o", "-i", "x.aaf"}, "aaf2fcpxml", "x.aaf", "o", "", false, true},
        Accepted{"ZeroTc", {"zero-tc", "-i", "in.fcpxml", "-o", "out.fcpxml"}, "zero-tc", "in.fcpxml", "out.fcpxml", "", false, true}),
    [](const ::testing::TestParamInfo<Accepted>& info) { return info.param.name; });

struct Rejected {
    std::string name;
    std::vector<std::string> argv;
    std::string problem;  // part of the error line
    std::string help_of;  // the command whose --help the last line points to
};

void PrintTo(const Rejected& c, std::ostream* os) { *os << c.name; }

class ParserRejects : public ::testing::TestWithParam<Rejected> {};

TEST_P(ParserRejects, WithUsageAndOneErrorLine) {
    const Rejected& c = GetParam();
    convert::ParseOutcome parsed = parse_command_line(c.argv);
    EXPECT_FALSE(parsed.args);
    // A refused line gives no record, status 2 and its text on err alone, so nothing of the usage
    // text reaches standard output.
    EXPECT_EQ(parsed.exit_status, 2);
    EXPECT_EQ(parsed.out, "");
    EXPECT_NE(parsed.err.find("Usage:"), std::string::npos) << parsed.err;
    EXPECT_NE(parsed.err.find("convert: error: "), std::string::npos) << parsed.err;
    EXPECT_NE(parsed.err.find(c.problem), std::string::npos) << parsed.err;
    // For help_of "convert zero-tc" this is "Run 'convert zero-tc --help' for usage." between two
    // newlines, so the hint must be a line of its own.
    const std::string hint = "\nRun '" + c.help_of + " --help' for usage.\n";
    // Guards the subtraction in the next line: with an err shorter than the hint the unsigned
    // difference would wrap to a huge position and substr would throw std::out_of_range.
    ASSERT_GE(parsed.err.size(), hint.size()) << parsed.err;
    EXPECT_EQ(parsed.err.substr(parsed.err.size() - hint.size()), hint) << parsed.err;
}

// An option is known only to the subcommands that define it: --json is refused after zero-tc,
// --version after xml2fcpxml. With "-i a convert -o b" the hint still points to convert convert,
// so the subcommand is recognised even behind a misplaced option.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParserRejects,
    ::testing::Values(Rejected{"NoArguments", {}, "subcommand", "convert"},
                      Rejected{"UnknownSubcommand", {"frobnicate", "-i", "a", "-o", "b"}, "frobnicate", "convert"},
                      Rejected{"MissingOutput", {"convert", "-i", "a"}, "--output", "convert convert"},
                      Rejected{"MissingInput", {"zero-tc", "-o", "a"}, "--input", "convert zero-tc"},
                      Rejected{"ValueMissingAtEnd", {"convert", "-o", "b", "-i"}, "input", "convert convert"},
                      Rejected{"UnknownOption", {"convert", "-i", "a", "-o", "b", "--frob"}, "--frob", "convert convert"},
                      Rejected{"OptionOfAnotherSubcommand", {"zero-tc", "-i", "a", "-o", "b", "--json"}, "--json", "convert zero-tc"},
                      Rejected{"OptionBeforeSubcommand", {"-i", "a", "convert", "-o", "b"}, "", "convert convert"},
                      Rejected{"SwitchWithValue", {"convert", "-i", "a", "-o", "b", "--json=yes"}, "--json", "convert convert"},
                      Rejected{"AfterDoubleDash", {"convert", "-i", "a", "-o", "b", "--", "--json"}, "--json", "convert convert"},
                      Rejected{"TwoSubcommands", {"convert", "-i", "a", "-o", "b", "zero-tc"}, "zero-tc", "convert convert"},
                      Rejected{"VersionAfterSubcommand", {"xml2fcpxml", "-i", "a", "-o", "b", "--version"}, "--version", "convert xml2fcpxml"}),
    [](const ::testing::TestParamInfo<Rejected>& info) { return info.param.name; });

TEST(Parser, HelpAtEitherLevelPrintsToStandardOutputAndEndsWithZero) {
    // The last line lacks the required --output and shortens the option to --h, yet it must print
    // help: a help request comes before the check for required options.
    for (std::vector<std::string> argv : std::vector<std::vector<std::string>>{
             {"-h"}, {"--help"}, {"--he"}, {"convert", "--help"}, {"zero-tc", "-h"}, {"convert", "-i", "a", "--h"}}) {
        convert::ParseOutcome parsed = parse_command_line(argv);
        // args is empty here as it is after an error, so a caller has to tell the two apart by
        // exit_status, 0 against 2.
        EXPECT_FALSE(parsed.args);
        EXPECT_EQ(parsed.exit_status, 0);
        EXPECT_EQ(parsed.err, "");
        EXPECT_NE(parsed.out.find("--help"), std::string::npos);
    }
    std::string top = parse_command_line({"--help"}).out;
    size_t c = top.find("convert an AAF or FCP7 XML project into FCPXML (input type detected)");
    size_t a = top.find("convert an AAF file into FCPXML");
    size_t x = top.find("convert an FCP7 XML file (Premiere's or Resolve's .xml) into FCPXML");
    size_t z = top.find("move an FCPXML timeline to start at timecode zero");
    // npos is the largest size_t, so a z that was not found would satisfy x < z. Once z is known
    // to be found, the strict chain below also proves that c, a and x were found.
    ASSERT_NE(z, std::string::npos) << top;
    EXPECT_TRUE(c < a && a < x && x < z) << top;
    EXPECT_NE(top.find("Run 'convert SUBCOMMAND --help' for the options of a subcommand."), std::string::npos) << top;
    std::string sub = parse_command_line({"convert", "-h"}).out;
    // Compared with the column padding included, so a change of wording or alignment in the help
    // has to be repeated here.
    for (const char* help : {"-i,--input FILE REQUIRED    the project: an AAF, FCP7 XML or FCPXML file",
                             "-o,--output FILE REQUIRED   the FCPXML file to write",
                             "--event-name NAME           the library event's name (default: the project's name)",
                             "--json                      print the outcome as one line of JSON, for programs",
                             "--keep-raw                  keep <output>.raw, the draft before the import fixes (the default)",
                             "--no-keep-raw               do not keep the .raw draft",
                             "--report FILE               write a JSON report of what did not arrive as cut to FILE"})
        EXPECT_NE(sub.find(help), std::string::npos) << help;
}

// Every subcommand's help names paths FILE and ends with an example of its use.
TEST(Parser, SubcommandHelpShowsFileValuesAndEndsWithAnExample) {
    for (const auto& [subcommand, example] : std::vector<std::pair<std::string, std::string>>{
             {"convert", "convert convert -i edit.xml -o edit.fcpxml"},
             {"aaf2fcpxml", "convert aaf2fcpxml -i edit.aaf -o edit.fcpxml"},
             {"xml2fcpxml", "convert xml2fcpxml -i edit.xml -o edit.fcpxml"},
             {"zero-tc", "convert zero-tc -i timeline.fcpxml -o timeline-at-zero.fcpxml"}}) {
        std::string help = parse_command_line({subcommand, "--help"}).out;
        EXPECT_NE(help.find("-i,--input FILE REQUIRED"), std::string::npos) << help;
        EXPECT_NE(help.find("-o,--output FILE REQUIRED"), std::string::npos) << help;
        EXPECT_EQ(help.find("TEXT"), std::string::npos) << help;
        const std::string ending = "\nExample:\n  " + example + "\n";
        ASSERT_GE(help.size(), ending.size()) << help;
        EXPECT_EQ(help.substr(help.size() - ending.size()), ending) << help;
    }
}

TEST(Parser, VersionAtTheTopLevelPrintsTheVersionTextAndEndsWithZero) {
    for (std::vector<std::string> argv : std::vector<std::vector<std::string>>{{"--version"}, {"--vers"}}) {
        convert::ParseOutcome parsed = parse_command_line(argv);
        EXPECT_FALSE(parsed.args);
        EXPECT_EQ(parsed.exit_status, 0);
        EXPECT_EQ(parsed.out, "0.1.0\n");
        EXPECT_EQ(parsed.err, "");
    }
}

// Compares the bound function pointers and runs no handler, so the files a and b need not exist.
TEST(Parser, BindsTheSubcommandsHandler) {
    EXPECT_EQ(parse_command_line({"convert", "-i", "a", "-o", "b"}).args->func, &convert::cmd_convert);
    EXPECT_EQ(parse_command_line({"aaf2fcpxml", "-i", "a", "-o", "b"}).args->func, &convert::cmd_aaf2fcpxml);
    EXPECT_EQ(parse_command_line({"xml2fcpxml", "-i", "a", "-o", "b"}).args->func, &convert::cmd_xml2fcpxml);
    EXPECT_EQ(parse_command_line({"zero-tc", "-i", "a", "-o", "b"}).args->func, &convert::cmd_zero_tc);
}

// Three outcomes: a match returns the full name, no match returns nullopt, and several matches
// throw. --ke fits --keep and --keep-raw, and --k fits --kind as well, so both throw, while --keep
// equals a name and is taken although it also begins --keep-raw.
TEST(ExpandLongOption, ExactNameThenUniquePrefix) {
    std::vector<std::string> names = {"--help", "--keep", "--keep-raw", "--kind", "--no-keep-raw"};
    EXPECT_EQ(convert::expand_long_option("--keep", names), "--keep");  // exact beats prefix
    EXPECT_EQ(convert::expand_long_option("--keep-", names), "--keep-raw");
    EXPECT_EQ(convert::expand_long_option("--n", names), "--no-keep-raw");
    EXPECT_EQ(convert::expand_long_option("--x", names), std::nullopt);
    EXPECT_THROW(convert::expand_long_option("--k", names), convert::ValueError);
    EXPECT_THROW(convert::expand_long_option("--ke", names), convert::ValueError);
}

} // namespace
