/*
 * Runs the conversion in process and checks the counters it returns, the files it leaves and the
 * errors it throws. Timelines built in memory go to timeline_to_fcpxml, which writes a raw
 * document, post-fixes it into the output and then keeps or drops the raw one. convert_read_result
 * and convert_detected sort failures into codes, the latter starting from a file on disk. The
 * tests work in the fixture's scratch directory; two of them watch it with inotify, where the
 * watch must be added before the conversion and its events read afterwards.
 */
#include "convert/pipeline.h"

#include "convert/errors.h"
#include "convert/report_facts.h"
#include "steps/postfix.h"
#include "support/scratch_test.h"
#include "support/timeline_builder.h"
#include "xml/load.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>

#include <sys/inotify.h>
#include <unistd.h>

namespace fs = std::filesystem;
using convert::ConversionStats;
using convert::ConvertError;

namespace {

// One 4-second clip of existing-nowhere media on one video track.
otio::Retainer<otio::Timeline> small_timeline(const std::string& name = "Edit") {
    auto timeline = std::make_shared<otio::Timeline>(name);
    auto track = std::make_shared<otio::Track>("V1");
    // The media need not exist for the conversion. The %20 gives the post-fix one URL to decode,
    // which the expected fixed_src of 1 relies on.
    auto media = std::make_shared<otio::ExternalReference>(
        "file:///nonexistent/media/My%20Clip.mov",
        otio::TimeRange(otio::RationalTime(0, 25), otio::RationalTime(250, 25)));
    // Starts at frame 10 of the 250 available and lasts 100 frames, which at 25 per second are the
    // 4 seconds.
    track->append_child(std::make_shared<otio::Clip>(
        "clip one", media, otio::TimeRange(otio::RationalTime(10, 25), otio::RationalTime(100, 25))));
    timeline->tracks()->append_child(track);
    return timeline;
}

using Pipeline = support::ScratchTest;

TEST_F(Pipeline, OutputWithoutAClipOfASourceWithClipsIsWarnedAbout) {
    // Its one clip is a generator, which clean-up replaces by a gap.
    auto timeline = std::make_shared<otio::Timeline>("Edit");
    auto track = std::make_shared<otio::Track>("V1");
    track->append_child(std::make_shared<otio::Clip>(
        "title", std::make_shared<otio::GeneratorReference>("Text", "Text"),
        otio::TimeRange(otio::RationalTime(0, 25), otio::RationalTime(100, 25))));
    timeline->tracks()->append_child(track);
    // The reader's warnings are handed in and come first; the conversion adds its own after them.
    // The source's clip is counted although no clip is left in the output.
    const ConversionStats stats = convert::timeline_to_fcpxml(timeline, (dir / "out.fcpxml").string(), "", true,
                                                               {"a warning of the reader"});
    EXPECT_EQ(stats.warnings, (std::vector<std::string>{"a warning of the reader",
                                                        "the converted timeline holds no clip, while the source "
                                                        "timeline holds 1"}));
    // The counterpart: a clip whose media is missing is still a clip, so no warning is due.
    EXPECT_TRUE(convert::timeline_to_fcpxml(small_timeline(), (dir / "b.fcpxml").string()).warnings.empty());
}

TEST_F(Pipeline, WritesRawAndOutputIntoNewDirectories) {
    const fs::path out = dir / "a" / "b" / "out.fcpxml";
    ConversionStats stats = convert::timeline_to_fcpxml(small_timeline(), out.string(), "My Event");
    EXPECT_EQ(stats.out_fcpxml, out.string());
    EXPECT_EQ(stats.raw_fcpxml, out.string() + ".raw");
    ASSERT_TRUE(fs::is_regular_file(out));
    ASSERT_TRUE(fs::is_regular_file(out.string() + ".raw"));

    pugi::xml_document doc;
    xml::parse_file(out.string(), doc);
    auto event = doc.child("fcpxml").child("library").child("event");
    EXPECT_STREQ(event.attribute("name").value(), "My Event");
    EXPECT_TRUE(event.child("project"));
    // The raw document has its project right under fcpxml; the output has it inside library and
    // event, and this counts the wrapping.
    EXPECT_EQ(stats.wrapped_projects, 1);
    EXPECT_EQ(stats.fixed_src, 1);  // the %20 is decoded
    EXPECT_EQ(stats.skipped_timelines, 0);
}

TEST_F(Pipeline, RelativeOutputBecomesLexicallyAbsolute) {
    const fs::path cwd = fs::current_path();
    fs::current_path(dir);
    ConversionStats stats;
    // x/../y//./out.fcpxml folds to y/out.fcpxml as text, so x is neither needed nor made.
    // EXPECT_NO_THROW holds a failure here; otherwise it would leave the test before the working
    // directory, which belongs to the whole process, is restored.
    EXPECT_NO_THROW(stats = convert::timeline_to_fcpxml(small_timeline(), "x/../y//./out.fcpxml", "", false));
    fs::current_path(cwd);
    EXPECT_EQ(stats.out_fcpxml, (dir / "y" / "out.fcpxml").string());
    EXPECT_EQ(stats.raw_fcpxml, std::nullopt);
    EXPECT_TRUE(fs::is_regular_file(dir / "y" / "out.fcpxml"));
    EXPECT_FALSE(fs::exists(dir / "y" / "out.fcpxml.raw"));
    EXPECT_FALSE(fs::exists(dir / "x"));
}

TEST_F(Pipeline, ConvertingTwiceOverwritesBothFiles) {
    const fs::path out = dir / "out.fcpxml";
    convert::timeline_to_fcpxml(small_timeline("First"), out.string());
    // No event name is given, so the event takes the timeline's name, which tells the two runs
    // apart.
    convert::timeline_to_fcpxml(small_timeline("Second"), out.string());
    pugi::xml_document doc;
    xml::parse_file(out.string(), doc);
    EXPECT_STREQ(doc.child("fcpxml").child("library").child("event").attribute("name").value(), "Second");
    xml::parse_file(out.string() + ".raw", doc);
    EXPECT_STREQ(doc.child("fcpxml").child("project").attribute("name").value(), "Second");
}

// Concurrent runs to one output share the raw document's name: each must read
// back only its own document, so the name is given once the post-fix is done.
TEST_F(Pipeline, RawDocumentIsReadBackUnderAPrivateName) {
    const fs::path out = dir / "out.fcpxml";
    const std::string raw_name = "out.fcpxml.raw";
    // Non-blocking, so that read fails once the queue is empty and ends the loop below instead of
    // waiting for more events.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Added before the conversion: the kernel queues the events from here on, and they can be read
    // when it is over.
    ASSERT_GE(::inotify_add_watch(watch, dir.c_str(), IN_OPEN | IN_CREATE | IN_MOVED_TO), 0);
    convert::timeline_to_fcpxml(small_timeline(), out.string());
    std::set<std::string> opened, arrived;
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (char* p = buffer; p < buffer + n;) {
            // A record is a header followed by len bytes of name, padded with nulls, so the next
            // one begins at header size plus len. Events about the directory itself carry no name
            // and have len 0.
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            const std::string name = event->len ? event->name : "";
            // A rename into place raises IN_MOVED_TO and neither of the other two, which is how a
            // document finished under another name shows.
            if (event->mask & (IN_OPEN | IN_CREATE)) opened.insert(name);
            if (event->mask & IN_MOVED_TO) arrived.insert(name);
            p += sizeof(inotify_event) + event->len;
        }
    ::close(watch);
    EXPECT_EQ(opened.count(raw_name), 0u) << "the raw document was opened under its public name";
    EXPECT_EQ(arrived.count(raw_name), 1u);
    EXPECT_TRUE(fs::is_regular_file(dir / raw_name));

    // Without keep_raw no raw document remains, not even an earlier run's,
    // and no private file is left behind.
    file(raw_name, "an earlier run's document");
    convert::timeline_to_fcpxml(small_timeline(), out.string(), "", false);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"out.fcpxml"});
}

// Whether a file whose name starts with `prefix` was opened only to be read
// in the watched directory; ends the watch.
bool was_read(int watch, const std::string& prefix) {
    // Looks at names alone: the caller must have set the watch for just IN_CLOSE_NOWRITE, the
    // event raised when a file not opened for writing is closed. The loop ends when the
    // non-blocking descriptor has nothing more to give.
    bool read = false;
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (char* p = buffer; p < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            if (event->len && std::string(event->name).rfind(prefix, 0) == 0) read = true;
            p += sizeof(inotify_event) + event->len;
        }
    ::close(watch);
    return read;
}

// The post-fix works on the writer's tree without reading the raw document
// back, unless the text would not read back as that tree: names an editor (or
// a damaged AAF file) may hold must give what reading back gives, down to the
// failure. Raw tabs and line feeds in FCP7 text, and their character
// references, arrive as the characters; a raw carriage return arrives as a
// line feed, a referenced one as itself.
TEST_F(Pipeline, PostFixInMemoryGivesWhatReadingBackGives) {
    struct Case {
        const char* label;
        std::string name;
        bool read_back;
    };
    // Tab, line feed, carriage return and U+0085 are legal in XML 1.0; U+0001 and U+FFFE are not,
    // even as references. The split literals need their split: a hex escape takes all the hex
    // digits after it, so \x01c would be read as the one character 0x1c.
    const Case cases[] = {
        {"plain", "Interview 2", false},
        {"tab", "tab\tname", false},
        {"line feed", "line\nfeed", false},
        {"carriage return", "carriage\rreturn\r\n", false},
        {"C1 control", "c1\u0085control", false},
        {"markup characters", "<&\"'>]]>", false},
        {"beyond the basic plane", "caf\u00e9 \U0001f3ac", false},
        {"C0 control", "c0\x01" "control", true},
        {"bytes that are not UTF-8", "bad\xff\xfe" "bytes", true},
        {"U+FFFE", "\xef\xbf\xbe", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto clip = support::clip("take", 4);
        // The same name goes into the clip, twice into its marker, into the still and into the
        // timeline, so it is tried in each of these places.
        clip->set_name(c.name);
        clip->markers().push_back(std::make_shared<otio::Marker>(c.name, support::seconds(1, 0), "RED",
                                                                 otio::AnyDictionary{}, c.name));
        auto still = std::make_shared<otio::Clip>(
            c.name, std::make_shared<otio::ExternalReference>("file:///nonexistent/Still%20One.JPG"),
            support::seconds(3600, 2));
        auto timeline = support::timeline(c.name, {support::video({clip, still})});

        const fs::path case_dir = dir / c.label;
        fs::create_directory(case_dir);
        const std::string out = (case_dir / "out.fcpxml").string(), raw = out + ".raw";
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, case_dir.c_str(), IN_CLOSE_NOWRITE), 0);
        convert::ReportFacts facts;
        // A syntax error leaves stats empty and its text in failure; an exception of another type
        // would end the test.
        std::optional<ConversionStats> stats;
        std::string failure;
        try {
            stats = convert::timeline_to_fcpxml(timeline, out, "", true, {}, &facts);
        } catch (const convert::XmlSyntaxError& e) {
            failure = e.what();
        }
        // Asked before the round trip reads the raw document. The prefix with .tmp belongs to the
        // private name, so a read under the public name would not count.
        EXPECT_EQ(was_read(watch, "out.fcpxml.raw.tmp"), c.read_back);

        // The round trip: the kept raw document read back and post-fixed.
        ASSERT_TRUE(fs::is_regular_file(raw));
        EXPECT_EQ(facts.output_frame_duration, convert::sequence_frame_duration(raw));
        const std::string expected = (case_dir / "expected.fcpxml").string();
        try {
            // A syntax error thrown here goes to the catch below, where the conversion must have
            // failed with the same text and left no output.
            const steps::PostfixResult fixed = steps::postfix(raw, expected, "");
            ASSERT_TRUE(stats) << failure;
            EXPECT_EQ(support::slurp(out), support::slurp(expected));
            // Starts from the conversion's own counters and overwrites just the post-fix part with
            // the round trip's, so the other counters compare equal by construction and a
            // difference points to the post-fix.
            convert::ConversionCounts counts = *stats;
            static_cast<steps::PostfixResult&>(counts) = fixed;
            for (const convert::Counter& counter : convert::COUNTERS)
                EXPECT_EQ((*stats).*counter.member, counts.*counter.member) << counter.name;
        } catch (const convert::XmlSyntaxError& e) {
            EXPECT_FALSE(stats);
            EXPECT_EQ(failure, e.what());
            EXPECT_FALSE(fs::exists(out));
        }
    }
}

TEST_F(Pipeline, PicksTheLongestTimelineOfACollection) {
    auto shorter = small_timeline("Short");
    auto longer = small_timeline("Long");
    auto track = std::dynamic_pointer_cast<otio::Track>(longer->tracks()->children().front());
    // Both timelines start with 4 seconds; 50 frames at 25 per second make this one 6. It is also
    // second in the collection, so taking the first timeline would not pass.
    track->append_child(std::make_shared<otio::Gap>(otio::RationalTime(50, 25)));
    auto collection = std::make_shared<otio::SerializableCollection>(
        "Sequences", std::vector<otio::Retainer<otio::SerializableObject>>{shorter, longer});
    ConversionStats stats = convert::timeline_to_fcpxml(collection, (dir / "out.fcpxml").string());
    EXPECT_EQ(stats.skipped_timelines, 1);
    pugi::xml_document doc;
    xml::parse_file((dir / "out.fcpxml").string(), doc);
    EXPECT_STREQ(doc.child("fcpxml").child("library").child("event").attribute("name").value(), "Long");
}

// What each failing outcome reports and leaves on disk.
TEST_F(Pipeline, FailuresAreClassifiedAndLeaveTheDocumentedFiles) {
    // A clean-up step rejects the result: the directory exists, nothing is written.
    auto empty = std::make_shared<otio::SerializableCollection>("Sequences");
    const fs::path out1 = dir / "new" / "out.fcpxml";
    try {
        convert::convert_read_result(empty, out1.string(), "", true);
        // Reached when nothing was thrown; without it the test would go on with its catch never
        // run.
        ADD_FAILURE() << "no failure";
    } catch (const ConvertError& e) {
        EXPECT_EQ(e.code(), convert::CONVERT_FAILED);
        EXPECT_EQ(e.message(), "ValueError: adapter result contains no Timeline");
    }
    EXPECT_TRUE(fs::is_directory(dir / "new"));
    EXPECT_FALSE(fs::exists(out1.string() + ".raw"));
    EXPECT_FALSE(fs::exists(out1));

    // The output path is a directory: the raw document stays, keep_raw or not.
    const fs::path out2 = dir / "taken.fcpxml";
    fs::create_directory(out2);
    try {
        convert::convert_read_result(small_timeline(), out2.string(), "", false);
        ADD_FAILURE() << "no failure";
    } catch (const ConvertError& e) {
        EXPECT_EQ(e.code(), convert::WRITE_FAILED);
        EXPECT_EQ(e.message().rfind("FileSystemError: ", 0), 0u) << e.message();
    }
    EXPECT_TRUE(fs::is_regular_file(out2.string() + ".raw"));
    EXPECT_TRUE(fs::is_directory(out2));

    // The output directory cannot be made: a regular file stands in its way.
    file("file", "x");
    try {
        convert::convert_read_result(small_timeline(), (dir / "file" / "sub" / "out.fcpxml").string(), "", true);
        ADD_FAILURE() << "no failure";
    } catch (const ConvertError& e) {
        EXPECT_EQ(e.code(), convert::WRITE_FAILED);
    }
}

TEST_F(Pipeline, ReadFailuresCreateNothing) {
    file("broken.xml", "<xmeml><sequence>");
    file("empty.xml", "<xmeml version=\"5\"/>");
    // A document cut short, a well-formed one without a sequence and a path with no file: all
    // three must come out under one code.
    for (const char* name : {"broken.xml", "empty.xml", "missing.xml"}) {
        try {
            convert::convert_detected("xmeml", (dir / name).string(), (dir / "never" / "out.fcpxml").string(), "",
                                      true);
            ADD_FAILURE() << name;
        } catch (const ConvertError& e) {
            EXPECT_EQ(e.code(), convert::READ_FAILED) << name;
            EXPECT_NE(e.message().find(": "), std::string::npos) << e.message();
        }
        EXPECT_FALSE(fs::exists(dir / "never")) << name;
    }
    // The manual entries pass the reader's failure on unclassified.
    EXPECT_THROW(convert::fcp7xml_to_fcpxml((dir / "broken.xml").string(), (dir / "o.fcpxml").string()),
                 convert::XmlSyntaxError);
    // empty.xml parses, so its failure is about the content and has another type than the syntax
    // error above.
    EXPECT_THROW(convert::fcp7xml_to_fcpxml((dir / "empty.xml").string(), (dir / "o.fcpxml").string()),
                 convert::ValueError);
}

TEST_F(Pipeline, DamagedAafIsAReadFailure) {
    // 4096 equal bytes under an AAF name. The reader's failure must still come out as a
    // ConvertError, since another type would pass the catch below and end the test.
    file("damaged.aaf", std::string(4096, '\x5a'));
    try {
        convert::convert_detected("aaf", (dir / "damaged.aaf").string(), (dir / "never" / "o.fcpxml").string(), "",
                                  true);
        ADD_FAILURE() << "no failure";
    } catch (const ConvertError& e) {
        EXPECT_EQ(e.code(), convert::READ_FAILED);
    }
    EXPECT_FALSE(fs::exists(dir / "never"));
}

} // namespace
