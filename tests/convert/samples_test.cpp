// Real exports through the built program: every clip of the chosen timeline
// must arrive with its media, and the spine must last as long as the timeline.
#include "convert/embedded_media.h"
#include "convert/otio_io.h"
#include "convert/pipeline.h"
#include "steps/postfix.h"
#include "support/scratch_test.h"
#include "xml/load.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;
using support::slurp;

namespace {

const fs::path SAMPLES = CONVERT_SAMPLES_DIR;

std::vector<fs::path> sample_files(const std::string& sub, const std::string& extension) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(SAMPLES / sub, ec))
        if (entry.path().extension() == extension) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

int shell(const std::string& command) {
    int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// The media URL each clip's asset must carry, with how many clips use it.
std::map<std::string, int> expected_media(const otio::Timeline& timeline) {
    std::map<std::string, int> urls;
    for (const auto& clip : timeline.find_children<otio::Clip>()) {
        const auto& ref = clip->media_reference();
        if (std::dynamic_pointer_cast<otio::GeneratorReference>(ref)) continue;
        auto external = std::dynamic_pointer_cast<otio::ExternalReference>(ref);
        ++urls[steps::normalize_src(external ? external->target_url() : "file:///tmp/" + clip->name())];
    }
    return urls;
}

// The asset `src` of every `clip` element of the document, with its count.
std::map<std::string, int> written_media(const pugi::xml_document& doc) {
    std::map<std::string, std::string> src_of;
    for (auto asset : doc.select_nodes("//asset"))
        src_of[asset.node().attribute("id").value()] = asset.node().attribute("src").value();
    std::map<std::string, int> urls;
    for (auto clip : doc.select_nodes("//clip"))
        if (auto ref = steps::own_media_ref(clip.node())) ++urls[src_of[*ref]];
    return urls;
}

double seconds_of(const pugi::xml_node& element, const char* attribute) {
    return steps::parse_fcpxml_time(element.attribute(attribute).value()).value_or(0.0);
}

// Where the last element of the project's spine ends, in seconds on the
// sequence's timeline: spine elements stand at their offsets; a connected clip
// stands at its parent's offset plus its own offset less the parent's start.
double spine_extent(const pugi::xml_document& doc) {
    double extent = 0;
    for (auto hit : doc.select_nodes("/fcpxml/library/event/project/sequence/spine/*")) {
        const pugi::xml_node element = hit.node();
        const double offset = seconds_of(element, "offset");
        extent = std::max(extent, offset + seconds_of(element, "duration"));
        if (element.attribute("lane")) continue;
        for (auto child : element.children())
            if (child.attribute("lane"))
                extent = std::max(extent, offset + seconds_of(child, "offset") - seconds_of(element, "start") +
                                              seconds_of(child, "duration"));
    }
    return extent;
}

std::string test_name(const fs::path& path) {
    std::string name;
    for (char c : path.stem().string()) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// The reader result of a sample, read the way `convert` reads it.
otio::Retainer<otio::SerializableObject> read_sample(const fs::path& path) {
    return path.extension() == ".aaf" ? convert::read_aaf(path.string()) : convert::read_fcp7_xml(path.string());
}

class Sample : public support::ScratchTest, public ::testing::WithParamInterface<fs::path> {};

// Samples that the program, by design, does not convert, with the reason the
// failure message must give.
const std::map<std::string, std::string> KNOWN_FAILURES = {
};

TEST_P(Sample, ConvertsCompletely) {
    const fs::path out = dir / "out.fcpxml";
    support::Outcome r = run({"convert", "--json", "-i", GetParam().string(), "-o", out.string()});
    auto json = nlohmann::json::parse(r.out);
    if (auto known = KNOWN_FAILURES.find(GetParam().filename().string()); known != KNOWN_FAILURES.end()) {
        EXPECT_EQ(r.status, 1);
        const std::string failure = json.value("error_code", "") + ": " + json.value("message", "");
        EXPECT_EQ(failure.rfind(known->second, 0), 0u) << failure;
        return;
    }
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(json["success"], true);

    pugi::xml_document doc;
    ASSERT_NO_THROW(xml::parse_file(out.string(), doc));

    convert::ConversionStats stats;
    auto result = read_sample(GetParam());
    if (GetParam().extension() == ".aaf") {  // clips of embedded sound name the files extracted beside the output
        convert::MediaFolder media(out.string() + ".media");
        convert::extract_embedded_media(GetParam().string(), *result, media);
    }
    auto timeline = convert::cleaned_primary_timeline(result, stats);
    auto written = written_media(doc);
    for (const auto& [url, count] : expected_media(*timeline))
        EXPECT_GE(written[url], count) << "clips of " << url;

    // The spine runs to the end of the timeline, whose length is rounded to the sequence's frames,
    // or, for a sequence marker past the last item, to the marker's end (one frame past a point).
    const double spine = spine_extent(doc);
    const pugi::xml_node sequence = doc.select_node("//project/sequence").node();
    const std::string format = sequence.attribute("format").value();
    const double frame =
        seconds_of(doc.select_node(("//resources/format[@id='" + format + "']").c_str()).node(), "frameDuration");
    double seconds = timeline->duration().to_seconds();
    for (const auto& marker : timeline->tracks()->markers()) {
        const otio::TimeRange marked = marker->marked_range();
        seconds = std::max(seconds, marked.start_time().to_seconds() + std::max(marked.duration().to_seconds(), frame));
    }
    EXPECT_LE(std::abs(spine - seconds), frame / 2 + 1e-6) << "spine " << spine << "s, timeline " << seconds << "s";

    const fs::path dtd = SAMPLES / "dtd" / "FCPXMLv1_8.dtd";
    if (fs::exists(dtd)) {
        EXPECT_EQ(shell("xmllint --noout --nonet --dtdvalid " + support::shell_quoted(dtd.string()) + " " +
                        support::shell_quoted(out.string() + ".raw") + " 2>" + support::shell_quoted((dir / "dtd.log").string())),
                  0)
            << slurp(dir / "dtd.log").substr(0, 2000);
    }
}

std::vector<fs::path> convertible_xmeml() {
    std::vector<fs::path> files = sample_files("xmeml", ".xml");
    // A project holding one master clip and no sequence: nothing to convert (a reader failure).
    std::erase_if(files, [](const fs::path& p) { return p.filename() == "EMPTY_SEQUENCE.xml"; });
    return files;
}

std::string param_name(const ::testing::TestParamInfo<fs::path>& info) { return test_name(info.param); }

INSTANTIATE_TEST_SUITE_P(Xmeml, Sample, ::testing::ValuesIn(convertible_xmeml()), param_name);
INSTANTIATE_TEST_SUITE_P(Aaf, Sample, ::testing::ValuesIn(sample_files("aaf", ".aaf")), param_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Sample);

using XmemlWithoutSequence = support::ScratchTest;

TEST_F(XmemlWithoutSequence, IsAReadFailure) {
    const fs::path sample = SAMPLES / "xmeml" / "EMPTY_SEQUENCE.xml";
    if (!fs::exists(sample)) GTEST_SKIP() << "no samples";
    support::Outcome r = run({"convert", "--json", "-i", sample.string(), "-o", (dir / "o" / "out.fcpxml").string()});
    EXPECT_EQ(r.status, 1);
    auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["error_code"], "READ_FAILED");
    EXPECT_EQ(j["message"], "ValueError: No top-level sequences found");
    EXPECT_FALSE(fs::exists(dir / "o"));
}

} // namespace
