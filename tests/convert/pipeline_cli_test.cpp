// The conversion through the built program, as the host and users run it.
#include "support/scratch_test.h"
#include "xml/load.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <sstream>

#include <sys/stat.h>

namespace fs = std::filesystem;
using support::Outcome;
using support::slurp;

namespace {

// Climbs three levels from the test data directory: /r/a/b/c gives /r/examples/interview_edit.xml.
// The dots are folded as text, without looking at the disk.
const fs::path EXAMPLE =
    (fs::path(CONVERT_TEST_DATA_DIR) / ".." / ".." / ".." / "examples" / "interview_edit.xml").lexically_normal();

// A final line feed adds no empty line, so a text with it and one without it give the same count;
// run_json therefore checks the line feed on its own.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

class Program : public support::ScratchTest {
protected:
    // `convert --json`: exactly one line on stdout, parsed.
    nlohmann::json run_json(std::vector<std::string> args, int expected_status) {
        args.insert(args.begin(), {"convert", "--json"});
        Outcome r = run(args);
        // EXPECT, not ASSERT: a fatal assertion returns without a value and so does not compile in
        // a function that returns one. Output that is no JSON makes parse throw below, which ends
        // the test there.
        EXPECT_EQ(r.status, expected_status) << r.err;
        EXPECT_EQ(lines(r.out).size(), 1u) << r.out;
        EXPECT_TRUE(!r.out.empty() && r.out.back() == '\n');
        return nlohmann::json::parse(r.out);
    }
};

TEST_F(Program, ConvertJsonOnTheBundledExample) {
    // Neither deep nor er exists yet, so the program has to make both.
    const fs::path out = dir / "deep" / "er" / "Interview.fcpxml";
    auto j = run_json({"-i", EXAMPLE.string(), "-o", out.string()}, 0);
    EXPECT_EQ(j["success"], true);
    EXPECT_EQ(j["input_type"], "xmeml");
    EXPECT_EQ(j["action"], "converted");
    EXPECT_EQ(j["output_fcpxml"], out.string());
    // Just the counters: the warnings and the output path stand beside stats, not in it.
    ASSERT_EQ(j["stats"].size(), 11u);
    EXPECT_EQ(j["stats"]["wrapped_projects"], 1);
    EXPECT_TRUE(j["warnings"].is_array());
    EXPECT_TRUE(fs::is_regular_file(out.string() + ".raw"));

    pugi::xml_document doc;
    xml::parse_file(out.string(), doc);
    auto event = doc.child("fcpxml").child("library").child("event");
    EXPECT_STREQ(event.attribute("name").value(), "Interview Edit");
    bool found = false;
    for (auto asset : doc.child("fcpxml").child("resources").children("asset"))
        if (std::string(asset.attribute("src").value()) == "file:///Volumes/Media/Interview/Camera A.mov") found = true;
    EXPECT_TRUE(found) << "the camera A asset with its decoded URL";
    // rfind with position 0 is a starts-with test. It works on the bytes because the parsed
    // document would not show the quotes of the declaration or the line feed after it.
    EXPECT_EQ(slurp(out).rfind("<?xml version='1.0' encoding='UTF-8'?>\n<fcpxml", 0), 0u);
}

TEST_F(Program, NoKeepRawDeletesTheRawDocumentAndTheLastSwitchWins) {
    const fs::path out = dir / "out.fcpxml";
    run_json({"-i", EXAMPLE.string(), "-o", out.string(), "--no-keep-raw"}, 0);
    EXPECT_TRUE(fs::is_regular_file(out));
    EXPECT_FALSE(fs::exists(out.string() + ".raw"));
    // The first run has left no raw document, so the one found now can only come from this run.
    run_json({"-i", EXAMPLE.string(), "-o", out.string(), "--no-keep-raw", "--keep-raw"}, 0);
    EXPECT_TRUE(fs::is_regular_file(out.string() + ".raw"));
}

TEST_F(Program, EveryFailureIsOneJsonLine) {
    file("broken.xml", "<xmeml><sequence>");
    fs::create_directory(dir / "taken.fcpxml");

    // The type is detected although the document is cut short, and reading fails before the
    // output's directory is made.
    auto read = run_json({"-i", (dir / "broken.xml").string(), "-o", (dir / "new" / "o.fcpxml").string()}, 1);
    EXPECT_EQ(read["error_code"], "READ_FAILED");
    EXPECT_EQ(read["input_type"], "xmeml");
    EXPECT_EQ(read["output_fcpxml"], nullptr);
    EXPECT_FALSE(fs::exists(dir / "new"));

    // A directory stands at the output path, so the failure comes after the raw document is
    // written; that document stays in spite of --no-keep-raw.
    auto write = run_json({"-i", EXAMPLE.string(), "-o", (dir / "taken.fcpxml").string(), "--no-keep-raw"}, 1);
    EXPECT_EQ(write["error_code"], "WRITE_FAILED");
    EXPECT_TRUE(fs::is_regular_file(dir / "taken.fcpxml.raw"));

    auto missing = run_json({"-i", (dir / "nothing.xml").string(), "-o", (dir / "o.fcpxml").string()}, 1);
    EXPECT_EQ(missing["error_code"], "READ_FAILED");
    EXPECT_EQ(missing["message"], "input file does not exist: " + (dir / "nothing.xml").string());
}

TEST_F(Program, Xml2fcpxmlPrintsTheCounterLines) {
    const fs::path out = dir / "x.fcpxml";
    Outcome r = run({"xml2fcpxml", "-i", EXAMPLE.string(), "-o", out.string(), "--event-name", "Event"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto l = lines(r.out);
    ASSERT_EQ(l.size(), 2u) << r.out;
    EXPECT_EQ(l[0].rfind("[xml2fcpxml] skipped_timelines=0 resolved_missing_mob_clips=0 dropped_generators=", 0), 0u)
        << l[0];
    EXPECT_NE(l[0].find(" wrapped_projects=1 fixed_src="), std::string::npos) << l[0];
    EXPECT_EQ(l[1], "[xml2fcpxml] -> " + out.string());
    EXPECT_TRUE(fs::is_regular_file(out.string() + ".raw"));
    pugi::xml_document doc;
    xml::parse_file(out.string(), doc);
    EXPECT_STREQ(doc.child("fcpxml").child("library").child("event").attribute("name").value(), "Event");
}

// The manual subcommands exit with 2 and one text line on standard error, where convert exits with
// 1 and a JSON line on standard output.
TEST_F(Program, ManualSubcommandFailuresAreOneErrorLine) {
    Outcome aaf = run({"aaf2fcpxml", "-i", (dir / "missing.aaf").string(), "-o", (dir / "o.fcpxml").string()});
    EXPECT_EQ(aaf.status, 2);
    EXPECT_EQ(aaf.out, "");
    ASSERT_EQ(lines(aaf.err).size(), 1u) << aaf.err;
    EXPECT_EQ(aaf.err.rfind("[error] ", 0), 0u);

    file("broken.xml", "<xmeml>");
    Outcome xml = run({"xml2fcpxml", "-i", (dir / "broken.xml").string(), "-o", (dir / "o.fcpxml").string()});
    EXPECT_EQ(xml.status, 2);
    EXPECT_EQ(xml.out, "");
    EXPECT_EQ(xml.err.rfind("[error] XMLSyntaxError: ", 0), 0u) << xml.err;
}

// What a directory holds: each entry's name with its type, and a regular file's bytes.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> entries;
    for (const auto& e : fs::directory_iterator(dir)) {
        // symlink_status does not follow links, so a link is recorded as a link, dangling or not.
        // It also keeps slurp to regular files: opening a FIFO for reading would block until a
        // writer came.
        const auto status = e.symlink_status();
        entries[e.path().filename().string()] =
            std::to_string(static_cast<int>(status.type())) + (fs::is_regular_file(status) ? slurp(e.path()) : "");
    }
    return entries;
}

// Outputs that must not be replaced are refused before anything is written:
// the editor's own input (by its name, a symbolic link or a hard link) and
// paths that are no regular files, for the output and for its raw document.
TEST_F(Program, OutputsThatMustNotBeReplacedAreRefusedBeforeAnythingIsWritten) {
    const fs::path input = dir / "in" / "edit.xml";
    fs::create_directories(input.parent_path());
    fs::copy_file(EXAMPLE, input);
    fs::create_symlink(input, dir / "in" / "link.fcpxml");
    fs::create_hard_link(input, dir / "in" / "hard.fcpxml");
    ASSERT_EQ(::mkfifo((dir / "in" / "fifo.fcpxml").c_str(), 0644), 0);
    // Here the raw name is the one taken; rawfifo.fcpxml itself does not exist, so the check has
    // to cover the raw path too.
    ASSERT_EQ(::mkfifo((dir / "in" / "rawfifo.fcpxml.raw").c_str(), 0644), 0);
    fs::create_symlink(dir / "in" / "nowhere" / "x.fcpxml", dir / "in" / "dangling.fcpxml");
    // Outputs are relative to the in directory, and a reason is compared as the start of the
    // message, so those without a path match whatever path follows. edit.xml/../edit.xml does not
    // resolve on disk, since edit.xml is no directory; it equals the input only once the dots are
    // folded as text.
    const struct {
        std::string output;
        std::string reason;
    } cases[] = {
        {"edit.xml", "refusing to write over the input file: '" + input.string() + "'"},
        {"link.fcpxml", "refusing to write over the input file"},
        {"hard.fcpxml", "refusing to write over the input file"},
        {"edit.xml/../edit.xml", "refusing to write over the input file"},
        {"fifo.fcpxml", "output path is a FIFO, not a regular file"},
        {"rawfifo.fcpxml", "output path is a FIFO, not a regular file: '" + (dir / "in").string() +
                               "/rawfifo.fcpxml.raw'"},
        {"dangling.fcpxml", "output path is a symbolic link to nothing"},
    };
    // Taken once, after the set-up, and compared after both runs of each case, so it shows a
    // change made by either, such as a raw document left behind.
    const auto before = snapshot(dir / "in");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const std::string output = (dir / "in" / c.output).string();
        auto j = run_json({"-i", input.string(), "-o", output}, 1);
        EXPECT_EQ(j["error_code"], "WRITE_FAILED");
        EXPECT_EQ(j["message"].get<std::string>().rfind("FileSystemError: " + c.reason, 0), 0u) << j["message"];
        Outcome manual = run({"xml2fcpxml", "-i", input.string(), "-o", output});
        EXPECT_EQ(manual.status, 2);
        EXPECT_EQ(manual.err.rfind("[error] FileSystemError: " + c.reason, 0), 0u) << manual.err;
        EXPECT_EQ(snapshot(dir / "in"), before);
    }
}

TEST_F(Program, AnEmptyOutputPathIsNamedAsSuch) {
    // zero-tc gets a minimal FCPXML document as its input, so that the empty output path is what
    // it reports.
    const fs::path fcpxml = file("in.fcpxml", "<fcpxml><project><sequence><spine/></sequence></project></fcpxml>");
    auto j = run_json({"-i", EXAMPLE.string(), "-o", ""}, 1);
    EXPECT_EQ(j["error_code"], "WRITE_FAILED");
    EXPECT_EQ(j["message"], "FileSystemError: output path is empty");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"xml2fcpxml", "-i", EXAMPLE.string(), "-o", ""}, {"zero-tc", "-i", fcpxml.string(), "-o", ""}}) {
        Outcome r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "[error] FileSystemError: output path is empty\n");
    }
}

} // namespace
