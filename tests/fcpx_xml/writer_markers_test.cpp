// Markers: where they land in their element's time and what they keep.
#include <gtest/gtest.h>

#include <functional>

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

// Markers of what the document has no element for (the sequence itself, a
// whole track, empty space off the storyline) show on the storyline element
// under them, in its own time; past the last item a gap is added to hold them.
struct HolderCase {
    const char* name;
    // Hangs the marker on something in the timeline V1 [A 4 s from 10 s, gap 2 s,
    // B 2 s], V2 [gap 5 s, C 1 s], A1 [gap 1 s, fade 0.4 s around its cut, x 2 s].
    std::function<void(otio::Timeline&, otio::Retainer<otio::Marker>)> hang;
    const char* xpath;
    const char* attributes;
};
class MarkerWithoutElement : public ::testing::TestWithParam<HolderCase> {};

otio::Item& child_of(otio::Timeline& t, std::size_t track, std::size_t item) {
    auto& composition = dynamic_cast<otio::Composition&>(*t.tracks()->children()[track]);
    return dynamic_cast<otio::Item&>(*composition.children()[item]);
}

TEST_P(MarkerWithoutElement, ShowsOnTheStorylineAtItsFrame) {
    auto fade = std::make_shared<otio::Transition>("Fade", otio::Transition::Type::SMPTE_Dissolve,
                                                   otio::RationalTime(5, 25), otio::RationalTime(5, 25));
    auto t = timeline("Markers", {track("V1", "Video", {clip("A", 4, 10), gap(2), clip("B", 2)}),
                                  track("V2", "Video", {gap(5), clip("C", 1)}),
                                  track("A1", "Audio", {gap(1), fade, clip("x", 2)})});
    GetParam().hang(*t, marker("M", frames(0, 0, 25)));
    const Written w(*t);
    EXPECT_EQ(w.attributes(GetParam().xpath), GetParam().attributes) << w.text;
    EXPECT_EQ(w.doc.select_nodes("//marker").size(), 1u);
}

void on_sequence(otio::Timeline& t, otio::Retainer<otio::Marker> m, double at) {
    m->set_marked_range(seconds(at, 0));
    t.tracks()->markers().push_back(std::move(m));
}
void on_item(otio::Timeline& t, std::size_t track, std::size_t item, otio::Retainer<otio::Marker> m, double at) {
    m->set_marked_range(seconds(at, 0));
    child_of(t, track, item).markers().push_back(std::move(m));
}
void on_track(otio::Timeline& t, std::size_t track, otio::Retainer<otio::Marker> m, double at) {
    m->set_marked_range(seconds(at, 0));
    dynamic_cast<otio::Item&>(*t.tracks()->children()[track]).markers().push_back(std::move(m));
}

INSTANTIATE_TEST_SUITE_P(
    Writer, MarkerWithoutElement,
    ::testing::Values(
        // 1 s into A, which starts at 10 s of its source.
        HolderCase{"sequence_over_a_clip", [](auto& t, auto m) { on_sequence(t, m, 1); }, "//spine/clip[@name='A']/marker",
                   R"(start="11s" value="M")"},
        // 4.4 s: 0.4 s into the storyline's gap, whose time starts at 3600 s.
        HolderCase{"sequence_over_a_gap", [](auto& t, auto m) { on_sequence(t, m, 4.4); }, "//spine/gap/marker",
                   R"(start="18002/5s" value="M")"},
        HolderCase{"first_track", [](auto& t, auto m) { on_track(t, 0, m, 7); }, "//spine/clip[@name='B']/marker",
                   R"(start="1s" value="M")"},
        HolderCase{"other_track", [](auto& t, auto m) { on_track(t, 1, m, 2); }, "//spine/clip[@name='A']/marker",
                   R"(start="12s" value="M")"},
        HolderCase{"gap_off_the_storyline", [](auto& t, auto m) { on_item(t, 1, 0, m, 3); },
                   "//spine/clip[@name='A']/marker", R"(start="13s" value="M")"},
        // The fade's gap on a connected storyline: 0.2 s into it is 0.2 s into A.
        HolderCase{"gap_on_a_connected_storyline", [](auto& t, auto m) { on_item(t, 2, 0, m, 0.2); },
                   "//spine/clip[@name='A']/marker", R"(start="51/5s" value="M")"},
        // 9 s, a second after the last item: a gap from 8 s up to one frame past the marker.
        HolderCase{"sequence_past_the_end", [](auto& t, auto m) { on_sequence(t, m, 9); }, "//spine/gap[2]/marker",
                   R"(start="3601s" value="M")"},
        HolderCase{"sequence_at_the_end", [](auto& t, auto m) { on_sequence(t, m, 8); }, "//spine/gap[2]/marker",
                   R"(start="3600s" value="M")"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Markers, PastTheLastItemLengthenTheSequence) {
    auto t = timeline("Markers", {track("V1", "Video", {clip("A", 4)})});
    t->tracks()->markers().push_back(marker("late", seconds(6, 1)));
    const Written w(*t);
    EXPECT_EQ(w.attributes("//spine/gap"), R"(name="Gap" duration="3/1s" offset="4s" start="3600s")");
    EXPECT_EQ(w.attributes("//spine/gap/marker"), R"(start="3602s" duration="1s" value="late")");
    EXPECT_EQ(w.attr("//project/sequence", "duration"), "7/1s");
}

} // namespace
