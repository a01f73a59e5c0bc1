// --report and --mark-losses through the built program: the report names each
// loss with its place, is written on failures too, and leaves the host's JSON
// line as it was; text-mode warnings name the first items they count.
#include "support/scratch_test.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using support::Outcome;
using support::slurp;
using nlohmann::json;

namespace {

// Shared input of most tests here. Its primary timeline "Main" holds one clip and five generators,
// and a second timeline "Short" is left out, so a single expected list serves every test that
// reads it.
const fs::path TITLES = fs::path(CONVERT_TEST_DATA_DIR) / "titles.xml";

class Report : public support::ScratchTest {
protected:
    // Parses the file afresh on each call, so after a second run it shows the new report and not a
    // cached one. The tests pass "r.json" as a relative path and look for it in `dir`, which
    // relies on the program running with `dir` as its working directory. Malformed JSON throws and
    // fails the test.
    json report(const std::string& name = "r.json") const { return json::parse(slurp(dir / name)); }
};

// kind, name, track, seconds, timecode, what, counter of each item.
json brief(const json& items) {
    // Starts as an array and not as null, so that an empty item list compares equal to `[]`.
    json out = json::array();
    // `item` is const, and `operator[]` on a const object requires the key to exist: an item
    // without a place must still carry its keys, holding null or "". Only `counter` may be absent,
    // and then reads as "".
    for (const json& item : items)
        out.push_back({item["kind"], item["name"], item["track"], item["seconds"], item["timecode"], item["what"],
                       item.value("counter", "")});
    return out;
}

// `seconds` count from the start of the timeline, while `timecode` includes its start of
// 01:00:00:00. At 25 fps, 9.2 s is 9 s and 0.2 * 25 = 5 frames, hence 01:00:09:05. A skipped
// timeline has no place, so both are null. JSON numbers compare by value, so 1 also matches 1.0.
const json TITLE_ITEMS = json::parse(R"([
    ["timeline", "Short", "", null, null, "skipped", "skipped_timelines"],
    ["generator", "Title 1", "V2", 1, "01:00:01:00", "replaced by a gap", "dropped_generators"],
    ["generator", "Title 2", "V2", 4, "01:00:04:00", "replaced by a gap", "dropped_generators"],
    ["generator", "Title 3", "V2", 6, "01:00:06:00", "replaced by a gap", "dropped_generators"],
    ["generator", "Title 4", "V2", 8, "01:00:08:00", "replaced by a gap", "dropped_generators"],
    ["generator", "Title 5", "V2", 9.2, "01:00:09:05", "replaced by a gap", "dropped_generators"]
])");

TEST_F(Report, NamesEachLossAndLeavesTheJsonLineAsItWas) {
    const std::string out = (dir / "out.fcpxml").string();
    // Both runs write to the same output path, because the JSON line is compared character for
    // character and a different path could make the two lines differ for a reason other than the
    // report.
    const Outcome plain = run({"convert", "--json", "-i", TITLES.string(), "-o", out});
    const Outcome reported = run({"convert", "--json", "--report", "r.json", "-i", TITLES.string(), "-o", out});
    ASSERT_EQ(reported.status, 0) << reported.err;
    EXPECT_EQ(reported.out, plain.out);

    const json r = report();
    EXPECT_EQ(r["success"], true);
    EXPECT_EQ(r["input_type"], "xmeml");
    EXPECT_EQ(r["output"], out);
    // Without a failure the key is present and null; `r` is const, so a missing key would not be a
    // valid lookup here.
    EXPECT_EQ(r["error_code"], nullptr);
    EXPECT_EQ(r["timeline"], "Main");
    EXPECT_EQ(r["skipped_timelines"], json::array({"Short"}));
    EXPECT_EQ(r["source_rate"], 25);
    EXPECT_EQ(r["output_rate"], 25);
    EXPECT_EQ(brief(r["items"]), TITLE_ITEMS);
    // `brief` leaves the reason out, so here it only has to be present as text;
    // NamesEffectsThatDoNotArrive checks the exact wording.
    for (const json& item : r["items"]) EXPECT_FALSE(item["why"].get<std::string>().empty());
    // Each expected summary adds up: arrived + missing = in_source, here 0 + 5 = 5, and 1 + 1 = 2
    // for the timelines, of which "Short" is the missing one.
    EXPECT_EQ(r["summary"]["generator"], json::parse(R"({"in_source": 5, "arrived": 0, "missing": 5, "changed": 0})"));
    EXPECT_EQ(r["summary"]["timeline"], json::parse(R"({"in_source": 2, "arrived": 1, "missing": 1, "changed": 0})"));
    EXPECT_EQ(r["summary"]["clip"], json::parse(R"({"in_source": 1, "arrived": 1, "missing": 0, "changed": 0})"));
}

// A transition the import has no kind for stands in as a cross dissolve of its length, and the report says so;
// a fade from or to the empty space at the storyline's edges or a gap is that dissolve, and is not named.
TEST_F(Report, NamesATransitionWrittenAsADissolve) {
    // Lasts ten frames, 0.4 s at 25 fps, and uses the effect's id as its name too, so the name in
    // the report tells which transition was meant.
    const auto transition = [](int start, const char* effect_id, const char* alignment = "center") {
        return fmt::format(
            "<transitionitem><start>{}</start><end>{}</end><alignment>{}</alignment><effect><name>{}"
            "</name><effectid>{}</effectid></effect></transitionitem>",
            start, start + 10, alignment, effect_id, effect_id);
    };
    // A `start` or `end` of -1 is xmeml's way of saying that the neighbouring transition sets that
    // edge.
    const auto clip = [](const char* id, int start, int end) {
        return fmt::format(
            "<clipitem id=\"{0}\"><name>{0}</name><start>{1}</start><end>{2}</end><in>20</in>"
            "<file id=\"f\"><name>m.mov</name><pathurl>file:///m.mov</pathurl><rate><timebase>25"
            "</timebase></rate><duration>500</duration></file></clipitem>",
            id, start, end);
    };
    const char* fade = "Fade In Fade Out Dissolve";
    // In frames: a fade in at 0, clips a to d joined by transitions at 45, 95 and 145, empty space
    // from 200 to 250, clip e fading out at 290 into a gap that lasts until 400, and clip g fading
    // out at 440. The same fade effect thus occurs at the edges, before a gap and, at 145, between
    // two clips.
    const std::string document = fmt::format(
        "<xmeml version=\"4\"><sequence id=\"s\"><name>Main</name><rate><timebase>25</timebase></rate><media><video>"
        "<track>{}{}{}{}{}{}{}{}{}{}{}{}</track></video></media></sequence></xmeml>",
        transition(0, fade, "start-black"), clip("a", -1, -1), transition(45, "Cross Dissolve"), clip("b", -1, -1),
        transition(95, "Dip to Color Dissolve"), clip("c", -1, -1), transition(145, fade), clip("d", -1, 200),
        clip("e", 250, -1), transition(290, fade, "end-black"), clip("g", 400, -1), transition(440, fade, "end-black"));
    const std::string out = (dir / "out.fcpxml").string();
    const Outcome converted =
        run({"convert", "--json", "--report", "r.json", "-i", file("in.xml", document).string(), "-o", out});
    ASSERT_EQ(converted.status, 0) << converted.err << converted.out;
    const json r = report();
    // Frame 95 is 95 / 25 = 3.8 s, or 3 s and 20 frames; frame 145 is 5.8 s. The fade at 145 is
    // named because it joins two clips, while the same effect at 0, 290 and 440 is not.
    EXPECT_EQ(brief(r["items"]), json::parse(R"([["transition", "Dip to Color Dissolve", "V1", 3.8, "00:00:03:20", "replaced", ""],
                                                  ["transition", "Fade In Fade Out Dissolve", "V1", 5.8, "00:00:05:20", "replaced", ""]])"));
    // The ordinary cross dissolve and the three fades at empty space make up the 4 that arrived.
    // The two replaced ones count as missing, not as changed.
    EXPECT_EQ(r["summary"]["transition"], json::parse(R"({"in_source": 6, "arrived": 4, "missing": 2, "changed": 0})"));
    pugi::xml_document raw;
    ASSERT_TRUE(raw.load_file((out + ".raw").c_str()));
    // All six are in the written document, including the two the summary counts as missing: those
    // lost their kind, not their place.
    EXPECT_EQ(raw.select_nodes("//transition[@name='Cross Dissolve']").size(), 6u);
}

// Effects that reach the host in no form are named, each once; filters at
// settings that change nothing, switched off or carried as adjustments are not
// (a crop is one where the media's frame size is known).
TEST_F(Report, NamesEffectsThatDoNotArrive) {
    // The `enabled` element is written only to switch a filter off; a filter without it counts as
    // on.
    const auto filter = [](const char* id, const std::string& parameters, bool on = true) {
        return fmt::format("<filter>{}<effect><name>{}</name><effectid>{}</effectid>{}</effect></filter>",
                           on ? "" : "<enabled>FALSE</enabled>", id, id, parameters);
    };
    const auto parameter = [](const char* id, const char* value) {
        return fmt::format("<parameter><parameterid>{}</parameterid><value>{}</value></parameter>", id, value);
    };
    // Each clip lasts 50 frames, 2 s. Its media gives two audio channels but no frame size, and
    // both matter below: the crop cannot be turned into a trim, and the pan meets a clip of
    // several channels.
    const auto clip = [](const char* id, int start, const char* file, const std::string& filters) {
        return fmt::format(
            "<clipitem id=\"{0}\"><name>{0}</name><start>{1}</start><end>{2}</end><in>20</in>"
            "<file id=\"{3}\"><name>{3}.mov</name><pathurl>file:///{3}.mov</pathurl><rate><timebase>25</timebase>"
            "</rate><duration>500</duration><media><audio><channelcount>2</channelcount></audio></media></file>{4}"
            "</clipitem>",
            id, start, start + 50, file, filters);
    };
    const std::string crop = filter("crop", parameter("left", "0") + parameter("right", "30"));
    // A nested sequence of two 50-frame clips, placed at frames 100 to 200 of the outer one. The
    // crop sits on the nest itself, not on the clips inside, to show where the report puts such a
    // loss and that it counts it once.
    const std::string nest = fmt::format(
        "<clipitem id=\"n\"><name>nest</name><start>100</start><end>200</end><in>0</in><out>100</out><sequence id=\"ns\">"
        "<name>Nest</name><rate><timebase>25</timebase></rate><media><video><track>{}{}</track></video></media>"
        "</sequence>{}</clipitem>",
        clip("n1", 0, "m", ""), clip("n2", 50, "m", ""), crop);
    // Nine filters in all: five on "a", and one each on "b", the nest, "panned" and "stereo". On
    // "a" only the crop should be named: a blur of radius 0 and a speed of 100 change nothing, the
    // opacity is carried and Desaturate is off.
    const std::string document = fmt::format(
        "<xmeml version=\"4\"><sequence id=\"s\"><name>Main</name><rate><timebase>25</timebase></rate><media>"
        "<video><track>{}{}{}</track></video><audio><track>{}{}</track></audio></media></sequence></xmeml>",
        clip("a", 0, "m",
             crop + filter("Gaussian Blur", parameter("radius", "0")) + filter("timeremap", parameter("speed", "100")) +
                 filter("opacity", parameter("opacity", "50")) + filter("Desaturate", parameter("amount", "100"), false)),
        clip("b", 50, "m", filter("Color Corrector 3-way", parameter("blacklevel", "0.2"))), nest,
        clip("panned", 0, "m", filter("audiopan", parameter("pan", "0.5"))),
        clip("stereo", 50, "m", filter("audiopan", parameter("pan", "-1"))));
    const Outcome converted =
        run({"convert", "--json", "--report", "r.json", "-i", file("in.xml", document).string(), "-o", "out.fcpxml"});
    ASSERT_EQ(converted.status, 0) << converted.err << converted.out;
    const json r = report();
    // Items carry the clip's name, not the effect's. The nest's crop appears under its first clip,
    // "n1", at 100 / 25 = 4 s on the outer timeline, and not again for "n2". The pan of 0.5 is
    // named, the pan of -1 on "stereo" is not.
    EXPECT_EQ(brief(r["items"]), json::parse(R"([["effect", "a", "V1", 0, "00:00:00:00", "dropped", ""],
                                                  ["effect", "b", "V1", 2, "00:00:02:00", "dropped", ""],
                                                  ["effect", "n1", "V1", 4, "00:00:04:00", "dropped", ""],
                                                  ["effect", "panned", "A1", 0, "00:00:00:00", "dropped", ""]])"))
        << r["items"].dump(1);
    std::vector<std::string> why;
    for (const json& item : r["items"]) why.push_back(item["why"]);
    EXPECT_EQ(why, (std::vector<std::string>{
                       "its frame size is not known, so its crop cannot be given as a trim",
                       "FCPXML has no adjustment for the effect 'Color Corrector 3-way', so the clip plays without it",
                       "its frame size is not known, so its crop cannot be given as a trim",
                       "it pans a clip of several channels, which keeps their layout"}));
    // The 4 missing are the items above; the other 5 of the 9 count as arrived, even the filter
    // that is switched off.
    EXPECT_EQ(r["summary"]["effect"], json::parse(R"({"in_source": 9, "arrived": 5, "missing": 4, "changed": 0})"));
}

TEST_F(Report, WrittenByTheManualSubcommandsToo) {
    const Outcome r = run({"xml2fcpxml", "--report", "r.json", "-i", TITLES.string(), "-o", "out.fcpxml"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(brief(report()["items"]), TITLE_ITEMS);
    EXPECT_EQ(report()["input_type"], "xmeml");
}

TEST_F(Report, OnAFailureHoldsWhatWasKnown) {
    fs::create_directory(dir / "taken.fcpxml");  // the output path is a directory: writing fails after the clean-up
    const Outcome failed = run({"convert", "--json", "--report", "r.json", "-i", TITLES.string(), "-o", "taken.fcpxml"});
    EXPECT_EQ(failed.status, 1);
    const json r = report();
    EXPECT_EQ(r["success"], false);
    EXPECT_EQ(r["error_code"], "WRITE_FAILED");
    // The report and the JSON line on standard output must give the same message for the same
    // failure.
    EXPECT_EQ(r["message"], json::parse(failed.out)["message"]);
    // The losses were found before the write failed, so the report still lists them in full.
    EXPECT_EQ(brief(r["items"]), TITLE_ITEMS);

    // The `sequence` element is never closed, so reading fails before there is a timeline:
    // `timeline` is null and `items` is empty. The report replaces the one from the failed write,
    // which the changed error code proves.
    const fs::path broken = file("broken.xml", "<?xml version=\"1.0\"?>\n<xmeml version=\"5\"><sequence>");
    EXPECT_EQ(run({"convert", "--report", "r.json", "-i", broken.string(), "-o", "out.fcpxml"}).status, 1);
    EXPECT_EQ(report()["error_code"], "READ_FAILED");
    EXPECT_EQ(report()["timeline"], nullptr);
    EXPECT_EQ(report()["items"], json::array());

    // The manual subcommand exits with 2 where `convert` exits with 1, and its report has no error
    // code. The null also shows that the report is new, since the previous one held READ_FAILED.
    EXPECT_EQ(run({"xml2fcpxml", "--report", "r.json", "-i", broken.string(), "-o", "out.fcpxml"}).status, 2);
    EXPECT_EQ(report()["success"], false);
    EXPECT_EQ(report()["error_code"], nullptr);
}

TEST_F(Report, AReportThatCannotBeWrittenFailsTheConversion) {
    // The folders "no/such" do not exist, and the program is expected to fail instead of creating
    // them. The input itself converts, so the report is the only cause of the failure.
    const Outcome r = run({"convert", "--json", "--report", (dir / "no" / "such" / "r.json").string(), "-i",
                           TITLES.string(), "-o", "out.fcpxml"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(json::parse(r.out)["error_code"], "WRITE_FAILED");
}

TEST_F(Report, TextWarningsNameTheFirstItemsTheyCount) {
    const Outcome r = run({"convert", "-i", TITLES.string(), "-o", "out.fcpxml"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Three items are named for each warning and the rest are counted: 5 - 3 = 2 more. The text is
    // sought as one block, so the order of the lines counts, but other output may stand before or
    // after it.
    EXPECT_NE(r.err.find("[convert] WARNING: selected one primary timeline and skipped 1 additional timelines\n"
                         "[convert]   timeline 'Short'\n"
                         "[convert] WARNING: replaced 5 unsupported generated graphic clips with gaps\n"
                         "[convert]   generator 'Title 1' on V2 at 01:00:01:00\n"
                         "[convert]   generator 'Title 2' on V2 at 01:00:04:00\n"
                         "[convert]   generator 'Title 3' on V2 at 01:00:06:00\n"
                         "[convert]   ... and 2 more, see --report\n"),
              std::string::npos)
        << r.err;
    const Outcome quiet = run({"convert", "--json", "-i", TITLES.string(), "-o", "out.fcpxml"});
    // The two spaces after the prefix match only the indented item lines; a "[convert] WARNING"
    // line has one space and would not be found.
    EXPECT_EQ(quiet.err.find("[convert]   "), std::string::npos) << "JSON mode adds nothing to standard error";
}

// "1001/30000s" as seconds.
double seconds(const std::string& text) {
    // `std::stod` stops at the first character that is not part of a number, so the trailing "s"
    // needs no removal: "1001/30000s" gives 1001 / 30000, "4s" gives 4. Empty text throws, so a
    // missing `offset` fails the test.
    const auto slash = text.find('/');
    if (slash == std::string::npos) return std::stod(text);
    return std::stod(text.substr(0, slash)) / std::stod(text.substr(slash + 1));
}

TEST_F(Report, MarkLossesPutsAMarkerAtEachPlaceOnTheTimeline) {
    const Outcome r = run({"convert", "--mark-losses", "-i", TITLES.string(), "-o", "out.fcpxml"});
    ASSERT_EQ(r.status, 0) << r.err;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((dir / "out.fcpxml.raw").c_str()));
    std::vector<std::pair<std::string, double>> marks;  // value and place on the timeline
    // A marker's `start` is in its element's own time, so its place is the element's offset plus
    // the marker's start less the element's start. With offset 4 s, element start 10 s and marker
    // start 12 s, that is 6 s. An element without `start` begins at 0, hence the default "0s".
    for (const pugi::xpath_node& found : doc.select_nodes("//spine/*/marker")) {
        const pugi::xml_node element = found.node().parent();
        marks.emplace_back(found.node().attribute("value").value(),
                           seconds(element.attribute("offset").value()) +
                               seconds(found.node().attribute("start").value()) -
                               seconds(element.attribute("start").as_string("0s")));
    }
    // There are five markers for six losses: the skipped timeline "Short" has no place and gets
    // none.
    const std::vector<std::pair<std::string, double>> expected = {
        {"generator 'Title 1' replaced by a gap", 1.0}, {"generator 'Title 2' replaced by a gap", 4.0},
        {"generator 'Title 3' replaced by a gap", 6.0}, {"generator 'Title 4' replaced by a gap", 8.0},
        {"generator 'Title 5' replaced by a gap", 9.2}};
    // Must stop the test on a mismatch, because the loop indexes both lists by the same `i`. The
    // order of the markers is checked along with their text.
    ASSERT_EQ(marks.size(), expected.size());
    for (std::size_t i = 0; i < marks.size(); ++i) {
        EXPECT_EQ(marks[i].first, expected[i].first);
        EXPECT_NEAR(marks[i].second, expected[i].second, 1e-9) << marks[i].first;
    }

    const fs::path dtd = fs::path(CONVERT_SAMPLES_DIR) / "dtd" / "FCPXMLv1_8.dtd";
    // Skips only the DTD check; the marker checks above have already run, and a failure among them
    // still counts.
    if (!fs::exists(dtd) || std::system("command -v xmllint >/dev/null") != 0) GTEST_SKIP() << "no DTD or xmllint";
    const std::string check = "xmllint --noout --dtdvalid '" + dtd.string() + "' '" + (dir / "out.fcpxml.raw").string() + "'";
    EXPECT_EQ(std::system(check.c_str()), 0) << "the marked raw document is DTD-valid";
}

} // namespace
