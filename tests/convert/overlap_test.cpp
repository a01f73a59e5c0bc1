// Items overlapping those before them on one track, through the built program:
// every clip lands at its own source frame, the spine stays sequential, the raw
// document follows the DTD, and the loss report names tracks as the source does.
#include "numeric/time_text.h"
#include "support/scratch_test.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace fs = std::filesystem;
using support::slurp;
using nlohmann::json;

namespace {

const fs::path OVERLAPS = fs::path(CONVERT_TEST_DATA_DIR) / "overlaps.xml";

mpq_class seconds(pugi::xml_node element, const char* attribute) {
    const char* text = element.attribute(attribute).value();
    return *text ? numeric::parse_time_text(text).value() : mpq_class(0);
}

// "start+duration" in frames at 25 fps of every clip element by name: a spine child
// stands at its offset, a connected clip at its parent's place plus its offset
// less the parent's start.
std::map<std::string, std::string> placements(const pugi::xml_document& doc) {
    std::map<std::string, std::string> out;
    auto frames = [](const mpq_class& s) { return mpq_class(s * 25).get_str(); };
    for (pugi::xml_node element : doc.select_node("//project/sequence/spine").node().children()) {
        const mpq_class at = seconds(element, "offset");
        if (std::string(element.name()) == "clip")
            out[element.attribute("name").value()] = frames(at) + "+" + frames(seconds(element, "duration"));
        for (pugi::xml_node child : element.children("clip"))
            out[child.attribute("name").value()] =
                frames(at + seconds(child, "offset") - seconds(element, "start")) + "+" +
                frames(seconds(child, "duration"));
    }
    return out;
}

using Overlaps = support::ScratchTest;

} // namespace

TEST_F(Overlaps, EveryClipKeepsItsSourceFrameInALaneOfItsOwn) {
    const fs::path out = dir / "out.fcpxml";
    const auto outcome = run({"convert", "--json", "--report", "r.json", "-i", OVERLAPS.string(), "-o", out.string()});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    pugi::xml_document raw;
    ASSERT_TRUE(raw.load_file((out.string() + ".raw").c_str()));
    EXPECT_EQ(placements(raw), (std::map<std::string, std::string>{{"a", "0+100"},
                                                                   {"b", "50+100"},
                                                                   {"c", "60+30"},
                                                                   {"d", "140+60"},
                                                                   {"e", "180+70"},
                                                                   {"f", "250+50"},
                                                                   {"g", "120+50"},
                                                                   {"m", "0+200"},
                                                                   {"n", "150+125"},
                                                                   {"o", "275+25"}}));
    EXPECT_FALSE(raw.select_node("//project/sequence/spine/*[@lane]"));

    // Titles replaced by gaps are named on their source tracks; the layers are no tracks of their own.
    const json report = json::parse(slurp(dir / "r.json"));
    json tracks = json::array();
    for (const json& item : report["items"]) tracks.push_back({item["name"], item["track"], item["seconds"]});
    EXPECT_EQ(tracks, json::parse(R"([["t", "V1", 0.8], ["u", "V2", 8]])"));
    EXPECT_EQ(report["summary"]["track"]["in_source"], 3);

    const std::string dtd = std::string(CONVERT_SAMPLES_DIR) + "/dtd/FCPXMLv1_8.dtd";
    if (!fs::exists(dtd)) GTEST_SKIP() << "no DTD at " << dtd;
    if (std::system("command -v xmllint >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint not installed";
    EXPECT_EQ(std::system(("xmllint --noout --nonet --dtdvalid '" + dtd + "' '" + out.string() + ".raw'").c_str()), 0);
}
