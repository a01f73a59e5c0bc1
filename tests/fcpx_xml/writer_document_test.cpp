// Whole documents: collections, inputs without timelines, failures, the DTD,
// and probing media files ahead of writing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "base/errors.h"
#include "fcpx_xml/fcpx_otio.h"
#include "fcpx_xml/probe_plan.h"
#include "support/scratch_dir.h"
#include "writer_fixtures.h"

using namespace writer_fixtures;
namespace fs = std::filesystem;

namespace {

using Dict = otio::AnyDictionary;

} // namespace

TEST(Document, TwoTimelinesGoIntoAnEventNamedAfterTheCollection) {
    // Clip B is in both timelines on purpose: it shows whether the second one repeats a browser
    // clip that the first one already brought in.
    auto first = timeline("First", {track("V1", "Video", {clip("A", 1), clip("B", 1)})});
    auto second = timeline("Second", {track("V1", "Video", {clip("B", 1), clip("C", 1)})});
    second->metadata() = Dict{{"fcpx", Dict{{"uid", "ABC-123"}}}};
    const Written w(*collection("Reel", {first, second}));
    EXPECT_EQ(w.children("/fcpxml"), "resources event");
    EXPECT_EQ(w.attributes("/fcpxml/event"), R"(name="Reel")");
    std::vector<std::string> event;
    for (const auto& child : w.node("/fcpxml/event").children())
        event.push_back(std::string(child.name()) + " " + child.attribute("name").value());
    // Each timeline puts its new clips ahead of its own project. First brings A and B; Second
    // shares B, so C alone is added before its project.
    EXPECT_EQ(event, (std::vector<std::string>{"asset-clip A", "asset-clip B", "project First", "asset-clip C",
                                               "project Second"}));
    EXPECT_EQ(w.attributes("//project[@name='Second']"), R"(name="Second" uid="ABC-123")");
}

TEST(Document, UnnamedCollectionNamesItsEventAfterToday) {
    const Written w(*collection("", {timeline("1", {}), timeline("2", {})}));
    // The match is on shape and not on today's date, so a run across midnight still passes. The
    // middle field must begin with a space or 1 to 3: the fifth is written " 5", and "05" would
    // fail.
    EXPECT_TRUE(std::regex_match(w.attr("/fcpxml/event", "name"), std::regex(R"(\d\d-[ 1-3]\d-\d\d)")))
        << w.attr("/fcpxml/event", "name");
}

TEST(Document, CollectionWithoutTimelinesGetsBrowserClipsAndCompoundClips) {
    auto stack = support::stack("Scene", std::nullopt, {track("V", "Video", {clip("Inside", 2)})});
    const Written w(*collection("Bin", {clip("Loose", 3), stack}));
    EXPECT_EQ(w.children("/fcpxml"), "resources asset-clip ref-clip");
    EXPECT_EQ(w.children("/fcpxml/resources"), "format asset media asset");  // the stack shares the clip's format
    // Loose lies on no track, so no track kind narrows it to picture or sound, and both flags are
    // expected.
    EXPECT_EQ(w.attr("//asset[@name='Loose']", "hasAudio"), "1");
    EXPECT_EQ(w.attr("//asset[@name='Loose']", "hasVideo"), "1");
    // Scene's 2 s come from the clip inside it. Its ref points at the media element, third in the
    // resource list above: r1 is the format, r2 the asset of Loose, r3 the media.
    EXPECT_EQ(w.attributes("/fcpxml/ref-clip"), R"(name="Scene" duration="2/1s" ref="r3")");
    EXPECT_EQ(w.attr("/fcpxml/asset-clip", "name"), "Loose");
}

TEST(Document, FailuresOfTheTimelinesShape) {
    // A clip without a source range has no start to write.
    auto unranged = std::make_shared<otio::Clip>(
        "U", std::make_shared<otio::ExternalReference>("file:///m.mov", seconds(0, 5)));
    // The reference does know its available range of 5 s, but the writer must not fall back on it.
    EXPECT_THROW(write(*timeline("No range", {track("V1", "Video", {unranged})})), convert::ValueError);
    // Nor can a clip whose length is unknown: its neighbours' positions depend on it.
    auto no_length = std::make_shared<otio::Clip>("L", std::make_shared<otio::ExternalReference>("file:///l.mov"));
    // This clip has neither a source range nor an available range. A stands before it, so the
    // failure has to come even when the track begins with a writable clip.
    EXPECT_THROW(write(*timeline("No length", {track("V1", "Video", {clip("A", 1), no_length})})),
                 convert::ValueError);

    // 48 fps is a frame rate like any other: its clips connect at their frames.
    const auto at_48 = [](const std::string& name) { return clip(name, frames(0, 48, 48)); };
    // The gap lasts one frame at 48 fps, so C starts one frame after P. P begins at 0 in its
    // source, which leaves the expected offset at exactly 1/48s, a position that whole frames of
    // 25 fps could not express.
    const Written w(*timeline("Connected", {track("V1", "Video", {at_48("P")}),
                                            track("V2", "Video", {gap(1.0 / 48, 48), at_48("C")})}));
    EXPECT_EQ(w.attr("//resources/format", "frameDuration"), "1/48s");
    EXPECT_EQ(w.attr("//clip[@name='C']", "offset"), "1/48s");
}

TEST(Document, RepresentativeDocumentsFollowTheDtd) {
    const std::string dtd = std::string(CONVERT_SAMPLES_DIR) + "/dtd/FCPXMLv1_8.dtd";
    // A machine without the DTD or xmllint skips the test, so a run there says nothing about
    // whether the documents are valid.
    if (!fs::exists(dtd)) GTEST_SKIP() << "no DTD at " << dtd;
    if (std::system("command -v xmllint >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint not installed";

    // Clip A gathers markers, a note, keywords, metadata, effects and a speed change in one
    // element, because a DTD fixes the order of children as well as their names. Splitting these
    // over several clips would leave their relative order unchecked.
    auto a = clip("A", 4, 1);
    a->markers().push_back(std::make_shared<otio::Marker>("Cut", seconds(1, 0), otio::Marker::Color::green));
    a->markers().push_back(std::make_shared<otio::Marker>("Fix", seconds(2, 1), otio::Marker::Color::red,
                                                          Dict{{"todo_completed", false}}, "too dark"));
    // Scale has keyframes besides its plain value, while opacity below has the plain value alone,
    // so both forms of a parameter get written.
    Dict scale{{"parameterid", "scale"}, {"value", "50"},
               {"keyframe", otio::AnyVector{Dict{{"when", "0"}, {"value", "100"}}, Dict{{"when", "25"}, {"value", "50"}}}}};
    Dict opacity{{"parameterid", "opacity"}, {"value", "50"}};
    a->effects().push_back(std::make_shared<otio::Effect>(
        "", "", Dict{{"fcp_xml", Dict{{"effectid", "basic"}, {"parameter", otio::AnyVector{scale}}}}}));
    a->effects().push_back(std::make_shared<otio::Effect>(
        "", "", Dict{{"fcp_xml", Dict{{"effectid", "opacity"}, {"parameter", otio::AnyVector{opacity}}}}}));
    // One size serves two places: the clip's media keeps it directly under "video", the timeline's
    // metadata one level deeper, under "format".
    Dict size{{"width", "1920"}, {"height", "1080"}};
    a->media_reference()->metadata() = Dict{
        {"fcp_xml", Dict{{"media", Dict{{"video", Dict{{"samplecharacteristics", size}}}}}}},
        {"fcpx", Dict{{"note", "best take"},
                      {"keywords", otio::AnyVector{Dict{{"start", "0s"}, {"duration", "1s"}, {"value", "interview"}}}},
                      {"metadata", otio::AnyVector{Dict{{"com.apple.proapps.studio.reel", "A001"}}}}}}};
    a->effects().push_back(std::make_shared<otio::LinearTimeWarp>("", "LinearTimeWarp", 0.5));
    Dict level{{"parameterid", "level"}, {"value", "0.5"}};
    auto m = clip("M", 3);
    m->effects().push_back(std::make_shared<otio::Effect>(
        "", "", Dict{{"fcp_xml", Dict{{"effectid", "audiolevels"}, {"parameter", otio::AnyVector{level}}}}}));
    auto disabled = clip("T", 1);
    disabled->set_enabled(false);
    // A negative scalar plays the clip backwards at half speed, next to A, which runs forwards at
    // half speed.
    auto reversed = clip("B", 4);
    reversed->effects().push_back(std::make_shared<otio::LinearTimeWarp>("", "LinearTimeWarp", -0.5));
    // The storyline lasts 4 + 2 + 4 + 1 = 11 s, so this clip starts at 12 s, a second after it has
    // ended, and on a disabled track as well.
    auto late_track = track("A2", "Audio", {gap(12), clip("late", 2)});
    late_track->set_enabled(false);
    auto nested = stack("Nested", std::nullopt, {track("V", "Video", {clip("N", 1)})});
    nested->metadata() = Dict{{"fcpx", Dict{{"uid", "6F1E"}}}};
    // Unlike the stack above, this one has no name, no uid and nothing but sound.
    auto nested_audio = stack("", std::nullopt, {track("A", "Audio", {clip("NA", 1)})});
    auto g = gap(2);
    g->markers().push_back(std::make_shared<otio::Marker>("In the gap", seconds(0.5, 1)));
    // On V2 the disabled clip covers 1 to 2 s, over A. U covers 5 to 7 s: it starts over the gap,
    // which spans 4 to 6 s, and runs on into the reversed clip.
    auto tl = timeline("DTD", {track("V1", "Video", {a, g, reversed, nested}),
                               track("V2", "Video", {gap(1), disabled, gap(3), clip("U", 2)}),
                               track("A1", "Audio", {m, nested_audio}), late_track});
    tl->metadata() = Dict{{"fcp_xml", Dict{{"media", Dict{{"video", Dict{{"format", Dict{{"samplecharacteristics", size}}}}}}}}}};
    // On A, after the clips connected to it, and on a gap added past the end.
    tl->tracks()->markers().push_back(std::make_shared<otio::Marker>("Over A", seconds(1.5, 0)));
    tl->tracks()->markers().push_back(std::make_shared<otio::Marker>("Past the end", seconds(30, 0)));

    support::ScratchDir dir;
    // The same timeline is written alone and inside a collection, and the last input has no
    // timeline at all, so each of the three top-level shapes is validated.
    for (const auto& [name, input] : std::vector<std::pair<std::string, otio::Retainer<otio::SerializableObject>>>{
             {"timeline", tl},
             {"collection", collection("Reel", {tl, timeline("Other", {})})},
             {"no timeline", collection("Bin", {clip("Loose", 1), nested})}}) {
        const std::string path = dir.write(name + ".fcpxml", write(*input));
        const std::string command = "xmllint --noout --dtdvalid '" + dtd + "' '" + path + "'";
        // xmllint exits with a nonzero status when a document breaks the DTD, and its own messages
        // then show which element was at fault.
        EXPECT_EQ(std::system(command.c_str()), 0) << name;
    }
}

// A probe program that answers for files named *video* and prints nothing for
// others, as ffprobe does for audio files; it logs every path it is given.
TEST(Document, ProbingAheadWritesWhatProbingOneAtATimeWrites) {
    support::ScratchDir dir;
    const std::string log = dir.path("probes.log");
    // The empty loop leaves the last argument in "last", so the script relies on the media path
    // coming last. A file without "video" in its path still ends with status 0: it gives an empty
    // answer, not a failed run.
    const std::string program = dir.write(
        "fake-ffprobe", "#!/bin/sh\nfor last; do :; done\necho \"$last\" >> '" + log +
                            "'\ncase \"$last\" in *video*) echo 1920x1080;; esac\n");
    fs::permissions(program, fs::perms::owner_all);

    std::vector<otio::Retainer<otio::Composable>> clips;
    // The files are empty because the script looks at nothing but the path. No clip states a size,
    // and the silent files come first, so a name has to be sought past them.
    for (const char* name : {"audio1.wav", "audio2.wav", "audio3.wav", "video1.mov", "video2.mov", "video3.mov"})
        clips.push_back(std::make_shared<otio::Clip>(
            name, std::make_shared<otio::ExternalReference>("file://" + dir.write(name, "")), seconds(0, 1)));
    auto tl = timeline("Probes", {track("V1", "Video", clips)});

    // Each way of writing gets its own Ffprobe, so that neither the answers nor the count of the
    // first run can leak into the second.
    fcpx_xml::Ffprobe one_at_a_time(program);
    const std::string sequential = fcpx_xml::FcpxOtio(*tl, one_at_a_time).to_xml();
    fcpx_xml::Ffprobe ahead(program);
    const std::string prefetched = fcpx_xml::write_to_string(*tl, ahead);

    EXPECT_EQ(prefetched, sequential);
    // Equal texts alone would also result if both runs had failed to name anything, so this makes
    // sure that a probe's answer reached the document.
    EXPECT_NE(sequential.find(R"(name="FFVideoFormat1080p25.0")"), std::string::npos);
    // The first three files name nothing, so the fourth is the one that names the format.
    EXPECT_EQ(one_at_a_time.probe_count(), 4u);
    // Probing ahead may have started on the fifth and sixth files before the fourth answers. Fewer
    // than four would miss the naming file, and there are just six to ask.
    EXPECT_GE(ahead.probe_count(), 4u);
    EXPECT_LE(ahead.probe_count(), 6u);
}

// Probing ahead fetches just what the writer then asks for, in its order of
// use: the storyline, then video lanes, then audio lanes, compound clips where
// they are first used and only once per name. A format is named from the first
// of its files that answers.
TEST(Document, ProbingAheadFetchesWhatTheWriterAsksFor) {
    support::ScratchDir dir;
    const std::string program = dir.write(
        "fake-ffprobe", "#!/bin/sh\nfor last; do :; done\ncase \"$last\" in *video*) echo 1920x1080;; esac\n");
    fs::permissions(program, fs::perms::owner_all);
    const auto media = [&dir](const char* name, int width) -> otio::Retainer<otio::Composable> {
        const std::string url = "file://" + dir.write(name, "");
        auto c = std::make_shared<otio::Clip>(name, std::make_shared<otio::ExternalReference>(url), seconds(0, 1));
        // The width keeps formats apart and does not affect the probe, which reports 1920x1080 for
        // any video file. Zero leaves the clip without size metadata.
        if (width != 0) {
            Dict size{{"width", std::to_string(width)}, {"height", "1080"}};
            c->media_reference()->metadata() =
                Dict{{"fcp_xml", Dict{{"media", Dict{{"video", Dict{{"samplecharacteristics", size}}}}}}}};
        }
        return c;
    };
    // 1920 wide: audio1 (storyline, no answer), then video1 (audio lane) names it.
    // 1000 wide: video2 in compound clip N. Sizeless: video3 on a video lane
    // names the sequence's format. The second N is never written, nor video4.
    auto nested = stack("N", std::nullopt, {track("V", "Video", {media("video2.mov", 1000)})});
    // Its width of 800 would need a format of its own, so writing or fetching this stack by
    // mistake would show up as a fifth probe.
    auto same_name = stack("N", std::nullopt, {track("V", "Video", {media("video4.mov", 800)})});
    // The audio track is listed before V2 although video lanes are used first, so a plan that
    // simply followed the track list would go in a different order from the writer.
    auto tl = timeline("Plan", {track("V1", "Video", {media("audio1.wav", 1920), nested, same_name}),
                                track("A1", "Audio", {media("video1.mov", 1920)}),
                                track("V2", "Video", {media("video3.mov", 0)})});

    for (const auto& [name, input] : std::vector<std::pair<std::string, otio::Retainer<otio::SerializableObject>>>{
             {"timeline", tl}, {"collection", collection("Reel", {tl, timeline("Empty", {})})}}) {
        fcpx_xml::Ffprobe one_at_a_time(program);
        const std::string sequential = fcpx_xml::FcpxOtio(*input, one_at_a_time).to_xml();
        // The four are audio1, which stays silent, then video1, video2 and video3, one answer for
        // each format. The collection adds an empty timeline, which must not change the count.
        EXPECT_EQ(one_at_a_time.probe_count(), 4u) << name;

        fcpx_xml::Ffprobe ahead(program);
        // Fetching is called apart from writing here, so the count can be read in between. The
        // same Ffprobe then goes to the writer, which has to find its answers there: an unchanged
        // count of 4 shows that nothing was missed, and the check before it that nothing extra was
        // fetched.
        fcpx_xml::prefetch_format_names(*input, ahead);
        EXPECT_EQ(ahead.probe_count(), 4u) << name;
        EXPECT_EQ(fcpx_xml::FcpxOtio(*input, ahead).to_xml(), sequential) << name;
        EXPECT_EQ(ahead.probe_count(), 4u) << name << ": the writer had to probe what was not fetched";
    }
}
