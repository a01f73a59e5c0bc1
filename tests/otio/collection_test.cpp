/*
 * Checks how a collection searches its contents by type, through timelines, tracks and nested
 * collections, and how a track cuts a range down to its source range.
 */
#include <gtest/gtest.h>

#include "otio/otio.h"

using namespace otio;

namespace {

// The second argument is a length, not an end: frames(10, 20) covers frames 10 up to 30.
TimeRange frames(double start, double duration, double rate = 24) {
    return TimeRange(RationalTime(start, rate), RationalTime(duration, rate));
}

} // namespace

TEST(SerializableCollection, FindChildrenWalksCollectionsCompositionsAndTimelinesDepthFirst) {
    auto inner_clip = std::make_shared<Clip>("inner", nullptr, frames(0, 10));
    auto timeline = std::make_shared<Timeline>("T1");
    auto track = std::make_shared<Track>("V1");
    track->append_child(inner_clip);
    timeline->tracks()->append_child(track);

    auto loose_clip = std::make_shared<Clip>("loose", nullptr, frames(0, 5));
    // T2 sits one collection deeper than T1, so finding it proves that the search enters nested
    // collections.
    auto nested = std::make_shared<SerializableCollection>(
        "bin", std::vector<Retainer<SerializableObject>>{std::make_shared<Timeline>("T2")});
    SerializableCollection root("root", {timeline, loose_clip, nested});

    const auto timelines = root.find_children<Timeline>();
    ASSERT_EQ(timelines.size(), 2u);
    EXPECT_EQ(timelines[0]->name(), "T1");
    EXPECT_EQ(timelines[1]->name(), "T2");

    const auto clips = root.find_children<Clip>();
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0], inner_clip);  // inside the first timeline, before the loose clip
    EXPECT_EQ(clips[1], loose_clip);

    EXPECT_EQ(root.find_children<Clip>(true).size(), 1u);  // shallow: direct children only
}

TEST(Composition, TrimChildRangeClipsByTheSourceRange) {
    // The source range runs from 10 to 30. A range from 0 to 15 keeps 10 to 15, one from 25 to 35
    // keeps 25 to 30, and one starting at 35 has nothing in common with it and gives no value.
    Track track("V1", frames(10, 20));
    EXPECT_EQ(track.trim_child_range(frames(0, 15)), frames(10, 5));
    EXPECT_EQ(track.trim_child_range(frames(25, 10)), frames(25, 5));
    EXPECT_EQ(track.trim_child_range(frames(35, 5)), std::nullopt);
    // Without a source range nothing is cut.
    Track untrimmed("V2");
    EXPECT_EQ(untrimmed.trim_child_range(frames(3, 4)), frames(3, 4));
}
