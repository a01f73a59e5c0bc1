// Markers: where they land in their element's time and what they keep.
#include <gtest/gtest.h>

#include "writer_fixtures.h"

using namespace writer_fixtures;

namespace {

otio::Retainer<otio::Marker> marker(const std::string& name, otio::TimeRange range, otio::AnyDictionary metadata = {},
                                    const std::string& comment = "", const char* colour = otio::Marker::Color::red) {
    return std::make_shared<otio::Marker>(name, range, colour, std::move(metadata), comment);
}

struct MarkerCase {
    const char* name;
    otio::Retainer<otio::Marker> marker;
    const char* attributes;
};
class MarkerAttributes : public ::testing::TestWithParam<MarkerCase> {};

// The default colour is red: only a to-do gets `completed`, a point marker no
// duration; `value` is the name, or the comment of an unnamed marker.
TEST_P(MarkerAttributes, KeepWhatTheEditorGave) {
    auto a = clip("A", 4);
    a->markers().push_back(GetParam().marker);
    const Written w(*timeline("Markers", {track("V1", "Video", {a})}));
    EXPECT_EQ(w.attributes("//spine/clip/marker"), GetParam().attributes);
}

INSTANTIATE_TEST_SUITE_P(
    Writer, MarkerAttributes,
    ::testing::Values(
        MarkerCase{"point", marker("Cut", seconds(1, 0)), R"(start="1s" value="Cut")"},
        MarkerCase{"comment_and_duration", marker("Look", seconds(1, 0.5), {}, "too dark\there"),
                   "start=\"1s\" duration=\"1/2s\" value=\"Look\" note=\"too dark\there\""},
        MarkerCase{"unnamed_is_known_by_its_comment", marker("", seconds(1, 0), {}, "check focus"),
                   R"(start="1s" value="check focus")"},
        MarkerCase{"open_todo", marker("Fix", seconds(2, 0), {{"todo_completed", false}}),
                   R"(start="2s" value="Fix" completed="0")"},
        MarkerCase{"done_todo", marker("Fixed", seconds(2, 0), {{"todo_completed", true}}, "", otio::Marker::Color::green),
                   R"(start="2s" value="Fixed" completed="1")"},
        MarkerCase{"green_is_no_todo", marker("Go", seconds(3, 0), {}, "", otio::Marker::Color::green),
                   R"(start="3s" value="Go")"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each marker sits on its frame: in the clip's source time (the time its
// `start` counts in), and in a gap's time, which begins at 3600 s.
TEST(Markers, StayOnTheirFrameInClipsAndGaps) {
    auto a = clip("A", 4, 10);
    a->markers().push_back(marker("in A", seconds(11, 0)));
    auto g = gap(2);
    g->markers().push_back(marker("in the gap", seconds(0.5, 0)));
    auto c = clip("C", 2, 20);
    c->markers().push_back(marker("connected", frames(501, 0, 25)));
    const Written w(*timeline("Markers", {track("V1", "Video", {a, g, clip("B", 4)}),
                                          track("V2", "Video", {gap(3), c})}));
    EXPECT_EQ(w.attributes("//spine/clip[@name='A']"), R"(name="A" offset="0s" duration="4/1s" start="10s")");
    EXPECT_EQ(w.attributes("//spine/clip[@name='A']/marker"), R"(start="11s" value="in A")");
    // 4.5 s on the timeline: half a second into the gap.
    EXPECT_EQ(w.attributes("//spine/gap/marker"), R"(start="7201/2s" value="in the gap")");
    // C starts at 20 s of its source; its marker one frame later.
    EXPECT_EQ(w.attributes("//clip[@name='C']/marker"), R"(start="501/25s" value="connected")");
}

} // namespace
