// The spine: primary storyline, lanes, connected clips, compound clips, markers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fcpx_xml/time_values.h"
#include "support/scratch_dir.h"
#include "writer_fixtures.h"

using namespace writer_fixtures;

namespace {

// Clip A (4 s from 1 s) with a marker, a gap and clip B on V1; T and U on V2; M on A1.
otio::Retainer<otio::Timeline> worked_example(bool v1_holds_a_alone = false) {
    // A's source starts at 1 s and times inside A count from there: T begins at 2 s on the
    // timeline, so it connects at 1 + 2 = 3 s.
    auto a = clip("A", 4, 1);
    // The marker's 2 s is in source time as well, one second into A, and is written unchanged.
    a->markers().push_back(std::make_shared<otio::Marker>("Cut", seconds(2, 0), otio::Marker::Color::red));
    std::vector<otio::Retainer<otio::Composable>> v1{a};
    if (!v1_holds_a_alone) v1 = {a, gap(2), clip("B", 4)};
    // T plays from 2 to 3 s and U from 5 to 7 s. With the full V1, U's start falls in the gap from
    // 4 to 6 s, so U connects to that gap and not to a clip.
    return timeline("Example", {track("V1", "Video", v1),
                                track("V2", "Video", {gap(2), clip("T", 1), gap(2), clip("U", 2)}),
                                track("A1", "Audio", {clip("M", 3)})});
}

// Gives one "name@lane+offset" string per node, so that a test compares order, lane and place at
// once. pugixml yields an empty string for a missing attribute: an element without a lane would
// read "name@+0s".
std::vector<std::string> names_and_lanes(const pugi::xpath_node_set& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes) {
        std::string entry = n.node().attribute("name").value();
        entry.append("@").append(n.node().attribute("lane").value()).append("+").append(n.node().attribute("offset").value());
        out.push_back(entry);
    }
    return out;
}

} // namespace

TEST(Spine, WorkedExampleByteForByte) {
    // The raw string begins right after its parenthesis and ends with a line break, so the last
    // line break of the document is part of the comparison.
    const std::string expected = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE fcpxml>

<fcpxml version="1.8">
    <resources>
        <format id="r1" frameDuration="1/25s" name=""/>
        <asset name="A" src="file:///media/A.mov" format="r1" id="r2" duration="4/1s" start="1/1s" hasAudio="0" hasVideo="1"/>
        <asset name="B" src="file:///media/B.mov" format="r1" id="r3" duration="4/1s" start="0s" hasAudio="0" hasVideo="1"/>
        <asset name="T" src="file:///media/T.mov" format="r1" id="r4" duration="1/1s" start="0s" hasAudio="0" hasVideo="1"/>
        <asset name="U" src="file:///media/U.mov" format="r1" id="r5" duration="2/1s" start="0s" hasAudio="0" hasVideo="1"/>
        <asset name="M" src="file:///media/M.mov" format="r1" id="r6" duration="3/1s" start="0s" hasAudio="1" hasVideo="0"/>
    </resources>
    <asset-clip name="A" format="r1" ref="r2" duration="4/1s"/>
    <asset-clip name="B" format="r1" ref="r3" duration="4/1s"/>
    <asset-clip name="T" format="r1" ref="r4" duration="1/1s"/>
    <asset-clip name="U" format="r1" ref="r5" duration="2/1s"/>
    <asset-clip name="M" format="r1" ref="r6" duration="3/1s"/>
    <project name="Example" uid="">
        <sequence duration="10/1s" format="r1">
            <spine>
                <clip name="A" offset="0s" duration="4/1s" start="1s">
                    <video offset="0s" ref="r2" duration="4/1s"/>
                    <clip name="T" offset="3s" duration="1/1s" lane="1">
                        <video offset="0s" ref="r4" duration="1/1s"/>
                    </clip>
                    <clip name="M" offset="1s" duration="3/1s" lane="-1">
                        <gap name="Gap" offset="0s" duration="3/1s">
                            <audio offset="0s" ref="r6" duration="3/1s" lane="-1"/>
                        </gap>
                    </clip>
                    <marker start="2s" value="Cut"/>
                </clip>
                <gap name="Gap" duration="2/1s" offset="4s" start="3600s">
                    <clip name="U" offset="3601s" duration="2/1s" lane="1">
                        <video offset="0s" ref="r5" duration="2/1s"/>
                    </clip>
                </gap>
                <clip name="B" offset="6s" duration="4/1s">
                    <video offset="0s" ref="r3" duration="4/1s"/>
                </clip>
            </spine>
        </sequence>
    </project>
</fcpxml>
)";
    // Compares the text itself: a parsed document would hide differences in indentation and
    // attribute order.
    EXPECT_EQ(write(*worked_example()), expected);
}

// U runs to 7 s but V1 ends at 4 s, so the added gap lasts 3 s. Its own time starts at 3600 s: U,
// one second into it, connects at 3601 s.
TEST(Spine, TimeThePrimaryStorylineLeavesIsAGapThatSecondaryClipsConnectTo) {
    const Written w(*worked_example(true));
    EXPECT_EQ(w.children("//spine"), "clip gap");
    EXPECT_EQ(w.attributes("//spine/gap"), R"(name="Gap" duration="3/1s" offset="4s" start="3600s")");
    EXPECT_EQ(w.attributes("//spine/gap/clip"), R"(name="U" offset="3601s" duration="2/1s" lane="1")");
    // Direct children of the spine follow one another and carry no lane; lanes belong to what is
    // connected to them.
    EXPECT_FALSE(w.node("//spine/*[@lane]"));
}

// Lanes count per kind: V2 is lane 1 although an audio track stands before it. The first video
// track is the primary storyline and takes no lane, while the first audio track is already lane
// -1.
TEST(Spine, LanesNumberVideoUpAndAudioDownWhateverTheInterleaving) {
    const Written w(*timeline("Lanes", {track("V1", "Video", {clip("P", 10)}), track("A1", "Audio", {clip("a1", 1)}),
                                        track("V2", "Video", {clip("v2", 1)}), track("A2", "Audio", {clip("a2", 1)})}));
    EXPECT_EQ(names_and_lanes(w.doc.select_nodes("//spine/clip[@name='P']/clip")),
              (std::vector<std::string>{"v2@1+0s", "a1@-1+0s", "a2@-2+0s"}));
}

TEST(Spine, WithoutPrimaryStorylineEveryClipConnectsToOneGapAtItsTime) {
    // x plays from 1 to 3 s and y from 0 to 1 s. The gap must reach the latest end, 3 s, which is
    // not the end of the last track.
    const Written w(*timeline("Audio only", {track("A1", "Audio", {gap(1), clip("x", 2)}),
                                             track("A2", "Audio", {clip("y", 1)})}));
    EXPECT_EQ(w.children("//spine"), "gap");
    EXPECT_EQ(w.attributes("//spine/gap"), R"(name="Gap" duration="3/1s" offset="0s" start="3600s")");
    EXPECT_EQ(names_and_lanes(w.doc.select_nodes("//spine/gap/clip")),
              (std::vector<std::string>{"x@-1+3601s", "y@-2+3600s"}));
}

TEST(Spine, ConnectedClipAttachesToThePrimaryElementCoveringItsStart) {
    // With 12 frames on either side of the cut at 4 s, the dissolve spans 3.52 to 4.48 s. Both
    // connected clips begin inside it, yet they attach to a clip and not to the transition.
    auto transition = std::make_shared<otio::Transition>("dissolve", otio::Transition::Type::SMPTE_Dissolve,
                                                         otio::RationalTime(12, 25), otio::RationalTime(12, 25));
    // An item covers its start but not its end: a clip at 4 s belongs to B, one at 99/25 s to A,
    // even though it plays on past the cut. 99.0 keeps the division in floating point; in integers
    // 99 / 25 would give 3.
    const Written w(*timeline("Cover", {track("V1", "Video", {clip("A", 4), transition, clip("B", 4)}),
                                        track("V2", "Video", {gap(4), clip("at A's end", 1)}),
                                        track("V3", "Video", {gap(99.0 / 25), clip("a frame before", 2)})}));
    // The dissolve overlaps the cut; secondary gaps leave no element.
    EXPECT_EQ(w.children("//project//spine"), "clip transition clip");
    EXPECT_EQ(names_and_lanes(w.doc.select_nodes("//spine/clip[@name='B']/clip")),
              (std::vector<std::string>{"at A's end@1+0s"}));
    // Lane 2 although nothing of V2 connects to A: the lane comes from the track, not from what
    // shares the parent.
    EXPECT_EQ(names_and_lanes(w.doc.select_nodes("//spine/clip[@name='A']/clip")),
              (std::vector<std::string>{"a frame before@2+99/25s"}));
}

// Connected clips stand at their own frame, exactly, whatever the rate.
struct NtscCase {
    // Frames per second, as the usual rounded figure or as the exact ratio; 29.97 and 30000/1001
    // must give the same position.
    double rate;
    // Expected time of frame 100: at 30000/1001 it is 100 * 1001 / 30000 = 1001/300 s.
    const char* position;
};
class NtscOffsets : public ::testing::TestWithParam<NtscCase> {};

TEST_P(NtscOffsets, ExactFrames) {
    const double rate = GetParam().rate;
    // P starts at source frame 0, so C's offset in P's time equals its time on the timeline and
    // can be compared with the bare conversion.
    auto connected = clip("C", frames(0, 10, rate));
    const Written w(*timeline("NTSC", {track("V1", "Video", {clip("P", frames(0, 200, rate))}),
                                       track("V2", "Video", {std::make_shared<otio::Gap>(otio::RationalTime(100, rate)),
                                                             connected})}));
    EXPECT_EQ(w.attr("//clip[@name='C']", "offset"), GetParam().position);
    EXPECT_EQ(fcpx_xml::from_rational_time(otio::RationalTime(100, rate)), GetParam().position);
}

// Cases are named by index because GoogleTest takes letters, digits and underscores in a test
// name, and a rate such as 29.97 has a point.
INSTANTIATE_TEST_SUITE_P(Writer, NtscOffsets,
                         ::testing::Values(NtscCase{29.97, "1001/300s"}, NtscCase{30000.0 / 1001, "1001/300s"},
                                           NtscCase{23.98, "1001/240s"}, NtscCase{59.94, "1001/600s"},
                                           NtscCase{25, "4s"}),
                         [](const auto& info) { return "rate_" + std::to_string(info.index); });

// A nested stack is written as a media resource with a sequence of its own, and its use on a
// storyline becomes a ref-clip that points to the media by id.
TEST(Spine, NestedStacksBecomeCompoundClips) {
    auto scene = stack("Scene 4", std::nullopt, {track("V", "Video", {clip("X", 1)})});
    auto deeper = stack("", std::nullopt, {track("V", "Video", {clip("Q", 1)})});
    auto unnamed = stack("", std::nullopt, {track("V", "Video", {clip("Z", 1), deeper})});
    // Same name but other content: W in place of X shows which of the two stacks was written.
    auto same_name = stack("Scene 4", std::nullopt, {track("V", "Video", {clip("W", 1)})});
    auto in_audio = stack("", std::nullopt, {track("A", "Audio", {clip("Y", 1)})});
    const Written w(*timeline("Compound", {track("V1", "Video", {clip("A", 2), scene, unnamed}),
                                           track("V2", "Video", {same_name}), track("A1", "Audio", {in_audio})}));

    // The ids missing from this list, r4, r6 and r8, go to what the sequences bring in, such as
    // the assets of their clips.
    std::vector<std::string> media;
    for (const auto& m : w.doc.select_nodes("//resources/media"))
        media.push_back(std::string(m.node().attribute("id").value()) + " " + m.node().attribute("name").value());
    // Each media takes its id before what its sequence creates; stacks named alike share one.
    EXPECT_EQ(media, (std::vector<std::string>{"r3 Scene 4", "r5 compound_clip_r5", "r7 compound_clip_r7",
                                               "r9 compound_clip_r9"}));
    EXPECT_EQ(w.attributes("//project//spine/ref-clip[1]"),
              R"(name="Scene 4" duration="1/1s" ref="r3" offset="2s" start="0s")");
    EXPECT_EQ(w.attributes("//project//clip[@name='A']/ref-clip[1]"),
              R"(name="Scene 4" duration="1/1s" ref="r3" offset="0s" start="0s" lane="1")");
    // The ref-clip keeps the stack's empty name while its media gets one made from the id. On an
    // audio track the compound clip is used for its sound alone.
    EXPECT_EQ(w.attributes("//project//clip[@name='A']/ref-clip[2]"),
              R"(name="" duration="1/1s" ref="r9" offset="0s" start="0s" srcEnable="audio" lane="-1")");
    // A stack inside a compound clip is a compound clip of its own, holding its items alone.
    EXPECT_EQ(w.children("//media[@id='r5']/sequence/spine"), "clip ref-clip");
    EXPECT_EQ(w.attr("//media[@id='r5']/sequence/spine/ref-clip", "ref"), "r7");
    // Q is written once, in the sequence of r7, and not again among the items of r5.
    EXPECT_EQ(w.doc.select_nodes("//clip[@name='Q']").size(), 1u);
    EXPECT_TRUE(w.node("//media[@id='r7']//clip[@name='Q']"));
    EXPECT_FALSE(w.node("//clip[@name='W']"));  // the second "Scene 4" is not written
    // Clips inside compound clips get assets but no browser clips.
    EXPECT_EQ(w.doc.select_nodes("//resources/asset").size(), 5u);
    // Of the five assets (A, X, Z, Q, Y) just A's clip lies directly on a track of the timeline.
    EXPECT_EQ(w.doc.select_nodes("/fcpxml/asset-clip").size(), 1u);
}

TEST(Spine, MarkersFollowConnectedClips) {
    auto a = clip("A", 4);
    // The markers share one time on purpose, so the order in which they were added is all that can
    // order them.
    for (const char* name : {"one", "two", "three"})
        a->markers().push_back(std::make_shared<otio::Marker>(name, seconds(1, 0.5)));
    const Written w(*timeline("Markers", {track("V1", "Video", {a}), track("V2", "Video", {clip("C", 1)})}));
    EXPECT_EQ(w.children("//spine/clip"), "video clip marker marker marker");
    EXPECT_EQ(w.attributes("//spine/clip/marker[1]"), R"(start="1s" duration="1/2s" value="one")");
    EXPECT_EQ(w.attributes("//spine/clip/marker[3]"), R"(start="1s" duration="1/2s" value="three")");
}

TEST(Spine, EveryTimeIsExactAndOnItsFrameGrid) {
    // The exact ratio as a double, beside the rounded 29.97 of P: both must be read as 30000/1001
    // for the offsets to come out as whole frames.
    const double ntsc = 30000.0 / 1001;
    // Primary clip at 29.97 whose source starts at an hour of timecode; a 25 fps
    // clip connected 100 frames in; a one-frame 59.94 clip; 48 kHz audio at a
    // sample that is no frame.
    auto p = clip("P", frames(107892, 300, 29.97));
    auto pal = clip("PAL", frames(10, 25, 25));
    // A hair under one frame of 59.94 is a hair under half a project frame, which would round to
    // nothing; the expected duration is one whole project frame.
    auto tiny = clip("tiny", frames(0, 0.9999999, 59.94));
    // 480 samples are 1/100 s and 96000 samples are 2 s. Neither is a whole number of 29.97
    // frames, and audio keeps both exactly.
    auto sound = clip("sound", frames(480, 96000, 48000));
    // The gaps place the clips 100 project frames, one project frame (two of 59.94) and 1001/48000
    // s into P.
    auto t = timeline("Exact", {track("V1", "Video", {p}),
                                track("V2", "Video", {std::make_shared<otio::Gap>(otio::RationalTime(100, ntsc)), pal}),
                                track("V3", "Video", {std::make_shared<otio::Gap>(otio::RationalTime(2, 59.94)), tiny}),
                                track("A1", "Audio", {std::make_shared<otio::Gap>(otio::RationalTime(1001, 48000)),
                                                      sound})});
    t->set_global_start_time(otio::RationalTime(0, 29.97));
    const Written w(*t);
    EXPECT_EQ(w.attr("//resources/format[@id='r1']", "frameDuration"), "1001/30000s");
    // 107892 * 1001 / 30000 = 107999892/30000, reduced by 12. The offsets below start from this
    // value.
    EXPECT_EQ(w.attr("//clip[@name='P']", "start"), "8999991/2500s");  // 107892 frames at 30000/1001
    // Connected at the start of P's own timeline plus its distance from P's offset.
    EXPECT_EQ(w.attr("//clip[@name='PAL']", "offset"), "13512499/3750s");  // + 100 frames
    EXPECT_EQ(w.attr("//clip[@name='tiny']", "offset"), "108000893/30000s");  // + 1 frame
    EXPECT_EQ(w.attr("//clip[@name='PAL']", "start"), "2/5s");
    EXPECT_EQ(w.attr("//clip[@name='PAL']", "duration"), "1001/1000s");  // 25 frames of 25 fps is 30 of 29.97 rounded
    EXPECT_EQ(w.attr("//clip[@name='tiny']", "duration"), "1001/30000s");
    // In 240000ths of a second: 863999136 for P's start plus 5005 for 1001/48000 s.
    EXPECT_EQ(w.attr("//clip[@name='sound']", "offset"), "864004141/240000s");  // + 1001 samples
    EXPECT_EQ(w.attr("//clip[@name='sound']", "start"), "1/100s");
    EXPECT_EQ(w.attr("//clip[@name='sound']", "duration"), "2/1s");
}

TEST(Formats, TheProjectTakesTheSourceSequenceRateAndAudioNeverMakesAFormat) {
    // A lasts 10 s, the other two clips 20 s, so the sequence duration has to come from the
    // longest track and not from V1.
    auto t = timeline("Rates", {track("V1", "Video", {clip("A", frames(0, 250, 25))}),
                                track("V2", "Video", {clip("fast", frames(0, 1000, 50))}),
                                track("A1", "Audio", {clip("sound", frames(0, 960000, 48000))})});
    // One hour at 25 fps: the rate matches format r1, and the value adds nothing to the duration
    // of 20 s.
    t->set_global_start_time(otio::RationalTime(90000, 25));
    const Written w(*t);
    EXPECT_EQ(w.attr("//project/sequence", "format"), "r1");
    EXPECT_EQ(w.attr("//resources/format[@id='r1']", "frameDuration"), "1/25s");
    EXPECT_EQ(w.attr("//project/sequence", "duration"), "20/1s");
    // Finds the second format by its frame duration, so the test does not depend on which id it
    // was given.
    EXPECT_EQ(w.attr("//asset[@name='fast']", "format"), w.attr("//resources/format[@frameDuration='1/50s']", "id"));
    EXPECT_EQ(w.attr("//asset[@name='sound']", "format"), "r1");
    EXPECT_EQ(w.doc.select_nodes("//resources/format").size(), 2u);
}

namespace {

// Takes seconds and stores frames at 25 fps, in_seconds before the cut and out_seconds after it:
// (0.4, 0.6) is 10 frames before and 15 after.
otio::Retainer<otio::Transition> dissolve(double in_seconds, double out_seconds, const char* name = "Cross Dissolve") {
    return std::make_shared<otio::Transition>(name, otio::Transition::Type::SMPTE_Dissolve,
                                              otio::RationalTime(in_seconds * 25, 25),
                                              otio::RationalTime(out_seconds * 25, 25));
}

// A dissolve on the storyline, a fade from empty space on V2, an audio
// crossfade between two clips, and a wipe the host has no name for.
otio::Retainer<otio::Timeline> with_transitions() {
    // Transitions take no time of their own: V1 cuts at 4 and 8 s, F starts at 2 s, x at 1 s and y
    // at 3 s. The offsets in the test below follow from these.
    return timeline("Transitions",
                    {track("V1", "Video", {clip("A", 4), dissolve(0.4, 0.6), clip("B", 4), dissolve(0.2, 0.2, "Wipe"), clip("C", 2)}),
                     track("V2", "Video", {gap(2), dissolve(0.4, 0.6, "Fade In"), clip("F", 2)}),
                     track("A1", "Audio", {gap(1), clip("x", 2), dissolve(0.2, 0.2), clip("y", 3)})});
}

} // namespace

TEST(Transitions, OverlapTheCutOnEveryStorylineWithTheHostsCrossFades) {
    const Written w(*with_transitions());
    EXPECT_EQ(w.children("//project/sequence/spine"), "clip transition clip transition clip");
    // The cut at 4 s less 0.4 s gives 18/5 s; 0.4 + 0.6 s gives the length of 1 s.
    EXPECT_EQ(w.attributes("//project/sequence/spine/transition[1]"),
              R"(name="Cross Dissolve" offset="18/5s" duration="1/1s")");
    EXPECT_EQ(w.attributes("//project/sequence/spine/clip[2]"), R"(name="B" offset="4s" duration="4/1s")");
    // A kind the host has no name for is a cross dissolve of the same length.
    EXPECT_EQ(w.attributes("//project/sequence/spine/transition[2]"),
              R"(name="Cross Dissolve" offset="39/5s" duration="2/5s")");
    EXPECT_EQ(w.attributes("//project/sequence/spine/transition[1]/filter-video"), R"(ref="r3" name="Cross Dissolve")");
    EXPECT_EQ(w.attributes("//resources/effect[@id='r3']"),
              R"(id="r3" name="Cross Dissolve" uid="FxPlug:4731E73A-8DAC-4113-9A30-AE85B1761265")");

    // V2: a connected storyline from the fade's start, holding the part of the gap it covers.
    EXPECT_EQ(w.attributes("//clip[@name='A']/spine"), R"(lane="1" offset="8/5s")");
    // The storyline starts 0.4 s before F, at 1.6 s, so it needs just the last 0.4 s of the 2 s
    // gap.
    EXPECT_EQ(w.children("//clip[@name='A']/spine"), "gap transition clip");
    EXPECT_EQ(w.attributes("//clip[@name='A']/spine/gap"), R"(name="Gap" duration="2/5s" offset="0s" start="3600s")");
    EXPECT_EQ(w.attributes("//clip[@name='A']/spine/transition"), R"(name="Cross Dissolve" offset="0s" duration="1/1s")");
    // Offsets count from the storyline's own start: 1.6 + 0.4 = 2 s on the timeline.
    EXPECT_EQ(w.attributes("//clip[@name='A']/spine/clip"), R"(name="F" offset="2/5s" duration="2/1s")");

    // A1: the two clips and their crossfade on one audio storyline.
    EXPECT_EQ(w.attributes("//clip[@name='A']/spine[@lane='-1']"), R"(lane="-1" offset="1s")");
    EXPECT_EQ(w.children("//clip[@name='A']/spine[@lane='-1']"), "clip transition clip");
    // The crossfade begins 0.2 s before the cut at 3 s; that is 2.8 s on the timeline and 1.8 s
    // into a storyline starting at 1 s.
    EXPECT_EQ(w.attributes("//spine[@lane='-1']/transition"), R"(name="Audio Crossfade" offset="9/5s" duration="2/5s")");
    EXPECT_EQ(w.attributes("//spine[@lane='-1']/transition/filter-audio"), R"(ref="r8" name="Audio Crossfade")");
    EXPECT_EQ(w.attr("//resources/effect[@id='r8']", "uid"), "FFAudioTransition");
    EXPECT_EQ(w.attr("//spine[@lane='-1']/clip[@name='y']", "offset"), "2s");
    EXPECT_FALSE(w.node("//spine/*[@lane]"));
}

// Fades lying wholly on their clip's side cover none of the empty space
// beside them: the storyline holds no gap of no length.
TEST(Transitions, FadesOnTheirClipsSideLeaveNoEmptyGap) {
    // F plays from 2 to 5 s, with a fade of 1 s inside either end. Both gaps stay outside the
    // storyline, which starts with F at 2 s.
    const Written w(*timeline("Fades", {track("V1", "Video", {clip("A", 8)}),
                                         track("V2", "Video", {gap(2), dissolve(0, 1, "Fade In"), clip("F", 3),
                                                               dissolve(1, 0, "Fade Out"), gap(3)})}));
    EXPECT_EQ(w.children("//clip[@name='A']/spine"), "transition clip transition");
    EXPECT_EQ(w.attributes("//clip[@name='A']/spine"), R"(lane="1" offset="2s")");
    EXPECT_EQ(w.attributes("//clip[@name='A']/spine/transition[1]"), R"(name="Cross Dissolve" offset="0s" duration="1/1s")");
    EXPECT_EQ(w.attributes("//clip[@name='A']/spine/clip"), R"(name="F" offset="0s" duration="3/1s")");
    // The fade ends with F at 5 s, so it starts at 4 s, which is 2 s into the storyline.
    EXPECT_EQ(w.attributes("//clip[@name='A']/spine/transition[2]"), R"(name="Cross Dissolve" offset="2s" duration="1/1s")");
}

// Skips, rather than fails, where the DTD or xmllint is not there, so a pass on a machine without
// them says nothing about validity.
TEST(Transitions, DocumentFollowsTheDtd) {
    const std::string dtd = std::string(CONVERT_SAMPLES_DIR) + "/dtd/FCPXMLv1_8.dtd";
    if (!std::filesystem::exists(dtd)) GTEST_SKIP() << "no DTD at " << dtd;
    if (std::system("command -v xmllint >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint not installed";
    support::ScratchDir dir;
    const std::string path = dir.path("transitions.fcpxml");
    // The temporary stream closes the file at the end of this statement, so xmllint reads the
    // complete text.
    std::ofstream(path) << write(*with_transitions());
    EXPECT_EQ(std::system(("xmllint --noout --dtdvalid '" + dtd + "' '" + path + "'").c_str()), 0);
}
