#include <gtest/gtest.h>

#include <functional>

#include "steps/flatten_stacks.h"
#include "steps/merge_stereo.h"
#include "timeline_builders.h"

namespace {

using namespace steps_test;

struct StackCase {
    const char* label;
    std::function<Retainer<otio::Stack>()> make;
    const char* chosen;  // name of the clip copied, or nullptr for a gap
    std::string name;
    std::optional<TimeRange> range;
};

class FlattenStacks : public testing::TestWithParam<StackCase> {};

TEST_P(FlattenStacks, ReplacesAStackByItsFirstClipOrAGap) {
    const auto& c = GetParam();
    auto nested = c.make();
    auto before = clip("before", frames(0, 24, 24));
    auto track = video({before, nested});
    auto t = timeline("Main", {track});

    EXPECT_EQ(steps::flatten_stacks(*t), c.chosen ? 1 : 0);
    ASSERT_EQ(track->children().size(), 2u);
    EXPECT_EQ(track->children()[0], before);
    const auto& replaced = track->children()[1];
    EXPECT_EQ(replaced->parent(), track.get());
    auto* item = dynamic_cast<otio::Item*>(replaced.get());
    ASSERT_TRUE(item);
    if (c.chosen) {
        auto* copy = dynamic_cast<otio::Clip*>(item);
        ASSERT_TRUE(copy);
        EXPECT_EQ(dynamic_cast<otio::ExternalReference*>(copy->media_reference().get())->target_url(),
                  std::string("file:///media/") + c.chosen + ".mov");
    } else {
        EXPECT_TRUE(dynamic_cast<otio::Gap*>(item));
    }
    EXPECT_EQ(item->name(), c.name);
    ASSERT_EQ(item->source_range().has_value(), c.range.has_value());
    if (c.range) {
        EXPECT_TRUE(item->source_range()->start_time().strictly_equal(c.range->start_time()));
        EXPECT_TRUE(item->source_range()->duration().strictly_equal(c.range->duration()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stacks, FlattenStacks,
    testing::Values(
        StackCase{"gap_only_first_track",
                  [] {
                      return stack("Nest", frames(0, 24, 24),
                                   {video({gap(frames(0, 24, 24))}), video({clip("second", frames(0, 24, 24))})});
                  },
                  "second", "second", frames(0, 24, 24)},
        StackCase{"unnamed_first_of_two_audio_clips",
                  [] {
                      return stack("Stereo", frames(10, 48, 24),
                                   {audio({clip("", frames(100, 96, 24)), clip("right", frames(0, 96, 24))})});
                  },
                  "", "Stereo", frames(10, 48, 24)},
        StackCase{"named_clip_keeps_its_name",
                  [] { return stack("Nest", frames(0, 12, 25), {video({clip("inner", frames(7, 99, 24))})}); },
                  "inner", "inner", frames(0, 12, 25)},
        StackCase{"stack_range_wins_over_clip_range",
                  [] { return stack("Nest", frames(10, 48, 24), {video({clip("inner", frames(500, 12, 30))})}); },
                  "inner", "inner", frames(10, 48, 24)},
        StackCase{"stack_without_range_keeps_the_clips",
                  [] { return stack("Nest", std::nullopt, {video({clip("inner", frames(5, 12, 30))})}); },
                  "inner", "inner", frames(5, 12, 30)},
        StackCase{"clip_directly_in_stack",
                  [] {
                      return stack("Nest", frames(0, 24, 24),
                                   {clip("direct", frames(0, 24, 24)), video({clip("later", frames(0, 24, 24))})});
                  },
                  "direct", "direct", frames(0, 24, 24)},
        StackCase{"nested_stack_is_passed_over",
                  [] {
                      return stack("Nest", frames(0, 24, 24),
                                   {stack("deeper", frames(0, 24, 24), {video({clip("deep", frames(0, 24, 24))})}),
                                    video({clip("shallow", frames(0, 24, 24))})});
                  },
                  "shallow", "shallow", frames(0, 24, 24)},
        StackCase{"clips_only_deeper_becomes_gap",
                  [] {
                      return stack("Nest", frames(10, 48, 24),
                                   {video({stack("deeper", frames(0, 48, 24), {video({clip("deep", frames(0, 48, 24))})})}),
                                    video({gap(frames(0, 48, 24))})});
                  },
                  nullptr, "", frames(10, 48, 24)},
        StackCase{"no_clip_and_no_range_becomes_gap_of_its_length",
                  [] { return stack("Nest", std::nullopt, {video({gap(frames(0, 30, 24))}), audio({gap(frames(0, 36, 24))})}); },
                  nullptr, "", frames(0, 36, 24)}),
    [](const testing::TestParamInfo<StackCase>& info) { return std::string(info.param.label); });

TEST(FlattenStacks, CopyCarriesEverythingOfTheClipAndOnlyTopLevelStacksChange) {
    auto inner = clip("inner", frames(0, 24, 24), aaf({{"MobID", "m"}}));
    inner->set_enabled(false);
    inner->markers().push_back(std::make_shared<otio::Marker>("cue"));
    inner->effects().push_back(std::make_shared<otio::Effect>("blur"));
    auto nested = stack("Nest", frames(0, 24, 24), {video({inner}), video({clip("other", frames(0, 24, 24))})});
    auto dissolve = std::make_shared<otio::Transition>("x", otio::Transition::Type::SMPTE_Dissolve, RationalTime(2, 24),
                                                       RationalTime(2, 24));
    auto first = clip("first", frames(0, 24, 24));
    auto spacer = gap(frames(0, 24, 24));
    auto track = video({first, dissolve, nested, spacer});
    auto plain = audio({clip("a", frames(0, 24, 24)), gap(frames(0, 5, 24))});
    const auto plain_children = plain->children();
    auto t = timeline("Main", {track, plain});

    EXPECT_EQ(steps::flatten_stacks(*t), 1);
    const auto& kids = track->children();
    ASSERT_EQ(kids.size(), 4u);
    EXPECT_EQ(kids[0], first);
    EXPECT_EQ(kids[1], dissolve);
    EXPECT_EQ(kids[3], spacer);
    auto copy = std::dynamic_pointer_cast<otio::Clip>(kids[2]);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, inner);
    EXPECT_FALSE(copy->enabled());
    EXPECT_EQ(copy->metadata(), inner->metadata());
    EXPECT_EQ(copy->markers().size(), 1u);
    EXPECT_EQ(copy->effects().size(), 1u);
    EXPECT_NE(copy->media_reference(), inner->media_reference());
    EXPECT_EQ(plain->children(), plain_children);
    for (const auto& child : plain->children()) EXPECT_EQ(child->parent(), plain.get());
}

TEST(MergeStereo, ReservedStepChangesNothing) {
    auto nested = stack("Stereo", frames(0, 24, 24), {audio({clip("l", frames(0, 24, 24))}), audio({clip("r", frames(0, 24, 24))})});
    auto t = timeline("Main", {audio({nested})});
    EXPECT_EQ(steps::merge_stereo_lr(*t), 0);
    EXPECT_EQ(std::dynamic_pointer_cast<otio::Track>(t->tracks()->children()[0])->children()[0], nested);
}

} // namespace
