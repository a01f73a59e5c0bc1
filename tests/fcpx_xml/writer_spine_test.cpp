// The spine: primary storyline, lanes, connected clips, compound clips, markers.
#include <gtest/gtest.h>

#include <random>

#include "fcpx_xml/cover_index.h"
#include "fcpx_xml/time_values.h"
#include "writer_fixtures.h"

using namespace writer_fixtures;

namespace {

// Clip A (4 s from 1 s) with a marker, a gap and clip B on V1; T and U on V2; M on A1.
otio::Retainer<otio::Timeline> worked_example(bool v1_holds_a_alone = false) {
    auto a = clip("A", 4, 1);
    a->markers().push_back(std::make_shared<otio::Marker>("Cut", seconds(2, 0), otio::Marker::Color::red));
    std::vector<otio::Retainer<otio::Composable>> v1{a};
    if (!v1_holds_a_alone) v1 = {a, gap(2), clip("B", 4)};
    return timeline("Example", {track("V1", "Video", v1),
                                track("V2", "Video", {gap(2), clip("T", 1), gap(2), clip("U", 2)}),
                                track("A1", "Audio", {clip("M", 3)})});
}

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
    EXPECT_EQ(write(*worked_example()), expected);
}

TEST(Spine, UncoveredSecondaryClipStaysInTheSpineWithItsLaneAndPosition) {
    const Written w(*worked_example(true));
    EXPECT_EQ(w.children("//spine"), "clip clip");
    EXPECT_EQ(w.attributes("//spine/clip[2]"), R"(name="U" offset="5s" duration="2/1s" lane="1")");
}

TEST(Spine, LanesNumberVideoUpAndAudioDownWhateverTheInterleaving) {
    const Written w(*timeline("Lanes", {track("V1", "Video", {clip("P", 10)}), track("A1", "Audio", {clip("a1", 1)}),
                                        track("V2", "Video", {clip("v2", 1)}), track("A2", "Audio", {clip("a2", 1)})}));
    EXPECT_EQ(names_and_lanes(w.doc.select_nodes("//spine/clip[@name='P']/clip")),
              (std::vector<std::string>{"v2@1+0s", "a1@-1+0s", "a2@-2+0s"}));
}

TEST(Spine, WithoutPrimaryStorylineEveryClipGoesToTheSpineInTrackOrder) {
    const Written w(*timeline("Audio only", {track("A1", "Audio", {gap(1), clip("x", 2)}),
                                             track("A2", "Audio", {clip("y", 1)})}));
    EXPECT_EQ(names_and_lanes(w.doc.select_nodes("//spine/*")), (std::vector<std::string>{"x@-1+1s", "y@-2+0s"}));
}

TEST(Spine, ConnectedClipAttachesToThePrimaryElementCoveringItsStart) {
    auto transition = std::make_shared<otio::Transition>("dissolve", otio::Transition::Type::SMPTE_Dissolve,
                                                         otio::RationalTime(12, 25), otio::RationalTime(12, 25));
    const Written w(*timeline("Cover", {track("V1", "Video", {clip("A", 4), transition, clip("B", 4)}),
                                        track("V2", "Video", {gap(4), clip("at A's end", 1)}),
                                        track("V3", "Video", {gap(99.0 / 25), clip("a frame before", 2)})}));
    // Transitions and secondary gaps leave no element.
    EXPECT_EQ(w.children("//spine"), "clip clip");
    EXPECT_EQ(names_and_lanes(w.doc.select_nodes("//spine/clip[@name='B']/clip")),
              (std::vector<std::string>{"at A's end@1+0s"}));
    EXPECT_EQ(names_and_lanes(w.doc.select_nodes("//spine/clip[@name='A']/clip")),
              (std::vector<std::string>{"a frame before@2+99/25s"}));
}

// Offsets of connected clips are whole frames at the truncated rate of their formats.
struct NtscCase {
    double rate;
    const char* own_position;
    const char* offset;
};
class NtscOffsets : public ::testing::TestWithParam<NtscCase> {};

TEST_P(NtscOffsets, TruncatedIntegerRate) {
    const double rate = GetParam().rate;
    auto connected = clip("C", frames(0, 10, rate));
    const Written w(*timeline("NTSC", {track("V1", "Video", {clip("P", frames(0, 200, rate))}),
                                       track("V2", "Video", {std::make_shared<otio::Gap>(otio::RationalTime(100, rate)),
                                                             connected})}));
    EXPECT_EQ(w.attr("//clip[@name='C']", "offset"), GetParam().offset);
    EXPECT_EQ(fcpx_xml::from_rational_time(otio::RationalTime(100, rate)), GetParam().own_position);
}

INSTANTIATE_TEST_SUITE_P(Writer, NtscOffsets,
                         ::testing::Values(NtscCase{29.97, "10000/2997s", "96/29s"},
                                           NtscCase{23.98, "5000/1199s", "95/23s"}, NtscCase{25, "4s", "4s"}),
                         [](const auto& info) { return "rate_" + std::to_string(static_cast<int>(info.param.rate)); });

TEST(Spine, NestedStacksBecomeCompoundClips) {
    auto scene = composition<otio::Stack>("Scene 4", {track("V", "Video", {clip("X", 1)})});
    auto deeper = composition<otio::Stack>("", {track("V", "Video", {clip("Q", 1)})});
    auto unnamed = composition<otio::Stack>("", {track("V", "Video", {clip("Z", 1), deeper})});
    auto same_name = composition<otio::Stack>("Scene 4", {track("V", "Video", {clip("W", 1)})});
    auto in_audio = composition<otio::Stack>("", {track("A", "Audio", {clip("Y", 1)})});
    const Written w(*timeline("Compound", {track("V1", "Video", {clip("A", 2), scene, unnamed}),
                                           track("V2", "Video", {same_name}), track("A1", "Audio", {in_audio})}));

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
    EXPECT_EQ(w.attributes("//project//clip[@name='A']/ref-clip[2]"),
              R"(name="" duration="1/1s" ref="r9" offset="0s" start="0s" srcEnable="audio" lane="-1")");
    // A stack inside a compound clip is a compound clip of its own, holding its items alone.
    EXPECT_EQ(w.children("//media[@id='r5']/sequence/spine"), "clip ref-clip");
    EXPECT_EQ(w.attr("//media[@id='r5']/sequence/spine/ref-clip", "ref"), "r7");
    EXPECT_EQ(w.doc.select_nodes("//clip[@name='Q']").size(), 1u);
    EXPECT_TRUE(w.node("//media[@id='r7']//clip[@name='Q']"));
    EXPECT_FALSE(w.node("//clip[@name='W']"));  // the second "Scene 4" is not written
    // Clips inside compound clips get assets but no browser clips.
    EXPECT_EQ(w.doc.select_nodes("//resources/asset").size(), 5u);
    EXPECT_EQ(w.doc.select_nodes("/fcpxml/asset-clip").size(), 1u);
}

TEST(Spine, MarkersFollowConnectedClips) {
    auto a = clip("A", 4);
    for (const char* name : {"one", "two", "three"})
        a->markers().push_back(std::make_shared<otio::Marker>(name, seconds(1, 0.5)));
    const Written w(*timeline("Markers", {track("V1", "Video", {a}), track("V2", "Video", {clip("C", 1)})}));
    EXPECT_EQ(w.children("//spine/clip"), "video clip marker marker marker");
    EXPECT_EQ(w.attributes("//spine/clip/marker[1]"), R"(start="1s" duration="1/2s" value="one")");
    EXPECT_EQ(w.attributes("//spine/clip/marker[3]"), R"(start="1s" duration="1/2s" value="three")");
}

// The index answers as a scan in list order does, also for spans that overlap
// or run backwards at mixed rates.
TEST(CoverIndex, SameAnswerAsAScan) {
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<fcpx_xml::CoverIndex::Span> spans;
        const int count = 1 + static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i) {
            const double rate = (random() % 2) ? 25 : 29;
            const double start = static_cast<double>(random() % 200);
            spans.push_back({otio::RationalTime(start, rate), otio::RationalTime(start + random() % 30, rate)});
        }
        const fcpx_xml::CoverIndex index(spans);
        for (int t = 0; t < 260; ++t) {
            const otio::RationalTime time(t, 25);
            std::optional<std::size_t> scan;
            for (std::size_t i = 0; i < spans.size() && !scan; ++i)
                if (!(spans[i].start > time) && spans[i].end > time) scan = i;
            ASSERT_EQ(index.find_first(time), scan) << "round " << round << " time " << t;
        }
    }
}
