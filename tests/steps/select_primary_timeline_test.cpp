/*
 * Checks how one timeline is chosen from what an adapter returned. The longest in seconds wins,
 * then the one with more tracks, then the one that comes first, and a single warning names the
 * winner and the number skipped. Only timelines directly in the collection, or a timeline returned
 * on its own, are candidates; a result without one raises ValueError. The rank behind this order,
 * a pair of seconds and track count, is tested separately at the end.
 */
#include <gtest/gtest.h>

#include "base/errors.h"
#include "steps/sanitize_timeline.h"
#include "step_helpers.h"

namespace {

using namespace steps_test;

// A timeline lasting `length` frames at `rate`, with `tracks` tracks in all.
Retainer<otio::Timeline> lasting(const std::string& name, double length, double rate, int tracks = 1) {
    // The one video clip sets the length. The loop starts at 1 because this track already counts,
    // and the audio tracks it adds are empty, so they raise the track count but not the duration.
    auto t = timeline(name, {video({clip(name + "_clip", frames(0, length, rate))})});
    for (int i = 1; i < tracks; ++i) t->tracks()->append_child(audio({}));
    return t;
}

struct SelectionCase {
    const char* label;
    std::vector<Retainer<otio::Timeline>> timelines;
    // Index into timelines of the expected winner.
    std::size_t chosen;
    std::string warning;
};

class SelectPrimaryTimeline : public testing::TestWithParam<SelectionCase> {};

TEST_P(SelectPrimaryTimeline, ChoosesTheLongestAndWarnsOnce) {
    const auto& c = GetParam();
    auto result = std::make_shared<otio::SerializableCollection>();
    for (const auto& t : c.timelines) result->children().push_back(t);
    steps::PrimaryTimeline chosen;
    EXPECT_EQ(stderr_of([&] { chosen = steps::select_primary_timeline(result); }), c.warning);
    // Compares pointers: the chosen timeline is the collection's own object, not a copy.
    EXPECT_EQ(chosen.timeline, c.timelines[c.chosen]);
    EXPECT_EQ(chosen.skipped, static_cast<int>(c.timelines.size()) - 1);
}

// 240 frames at 24 fps and 250 at 25 both last 10 s, so "B" wins only when it has more tracks, and
// "A" wins a full tie by coming first. A name containing an apostrophe is logged in double quotes
// with each backslash doubled, while the ñ stays as it is.
INSTANTIATE_TEST_SUITE_P(
    Collections, SelectPrimaryTimeline,
    testing::Values(
        SelectionCase{"one_timeline", {lasting("Only", 10, 24)}, 0, ""},
        SelectionCase{"longer_wins",
                      {lasting("Short", 120, 24), lasting("Long", 288, 24)},
                      1,
                      "WARNING:root:adapter returned 2 timelines; selected primary timeline 'Long' and skipped 1\n"},
        SelectionCase{"equal_seconds_more_tracks_win",
                      {lasting("A", 240, 24, 1), lasting("B", 250, 25, 2)},
                      1,
                      "WARNING:root:adapter returned 2 timelines; selected primary timeline 'B' and skipped 1\n"},
        SelectionCase{"equal_keys_first_wins",
                      {lasting("A", 240, 24), lasting("B", 250, 25), lasting("C", 100, 25)},
                      0,
                      "WARNING:root:adapter returned 3 timelines; selected primary timeline 'A' and skipped 2\n"},
        SelectionCase{"quoted_name",
                      {lasting("Tom's \\cut\\ ñ", 10, 24), lasting("x", 1, 24)},
                      0,
                      "WARNING:root:adapter returned 2 timelines; selected primary timeline \"Tom's \\\\cut\\\\ ñ\" "
                      "and skipped 1\n"}),
    [](const testing::TestParamInfo<SelectionCase>& info) { return std::string(info.param.label); });

TEST(SelectPrimaryTimeline, SingleTimelineComesBackAsItIs) {
    auto t = lasting("Main", 10, 24);
    steps::PrimaryTimeline chosen;
    EXPECT_EQ(stderr_of([&] { chosen = steps::select_primary_timeline(t); }), "");
    EXPECT_EQ(chosen.timeline, t);
    EXPECT_EQ(chosen.skipped, 0);
}

// The loose clip and the nested timeline are both much longer than "Main", so counting either
// would change the choice, the skipped number or the log.
TEST(SelectPrimaryTimeline, IgnoresOtherObjectsAndNestedCollections) {
    auto main = lasting("Main", 10, 24);
    auto nested = collection("", {lasting("Hidden", 1000, 24)});
    auto result = collection("", {clip("loose", frames(0, 5000, 24)), nested, main});
    steps::PrimaryTimeline chosen;
    EXPECT_EQ(stderr_of([&] { chosen = steps::select_primary_timeline(result); }), "");
    EXPECT_EQ(chosen.timeline, main);
    EXPECT_EQ(chosen.skipped, 0);
}

TEST(SelectPrimaryTimeline, RejectsResultsWithoutACandidate) {
    // A timeline inside a nested collection does not count as a candidate. For an unsupported root
    // the message names the object's type.
    const std::vector<std::pair<Retainer<otio::SerializableObject>, std::string>> cases{
        {collection("", {}), "adapter result contains no Timeline"},
        {collection("", {collection("", {lasting("Nested", 10, 24)})}), "adapter result contains no Timeline"},
        {clip("root", frames(0, 10, 24)), "adapter returned unsupported root type: Clip"},
        {std::make_shared<otio::Stack>(), "adapter returned unsupported root type: Stack"},
    };
    for (const auto& [result, message] : cases) {
        try {
            // Must throw: if it returns, the next line records the failure. Only ValueError is
            // caught here, so another exception type fails the test as well.
            steps::select_primary_timeline(result);
            ADD_FAILURE() << "accepted a result failing with " << message;
        } catch (const convert::ValueError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

TEST(TimelineRank, IsSecondsThenTrackCount) {
    EXPECT_EQ(steps::timeline_rank(*lasting("A", 48, 24, 3)), (std::pair<double, std::size_t>{2.0, 3}));
    EXPECT_EQ(steps::timeline_rank(otio::Timeline("empty")), (std::pair<double, std::size_t>{0.0, 0}));
    // At rate zero the value itself counts as seconds.
    otio::Timeline rate_zero("rate zero");
    // A source range on the track stack gives the timeline a length without any tracks, hence the
    // expected track count of 0.
    rate_zero.tracks()->set_source_range(TimeRange(RationalTime(0, 0), RationalTime(5, 0)));
    EXPECT_EQ(steps::timeline_rank(rate_zero), (std::pair<double, std::size_t>{5.0, 0}));
}

} // namespace
