/*
 * Checks the step that fills a gap left by a lost AAF source with a copy of a clip from another
 * timeline in the same result. The link is indirect: audio heard during the gap gives a MobID, and
 * a child timeline whose only video clip has that MobID and the right length supplies the picture.
 * Scene builds an arrangement where this works, and each table case changes it before the step
 * runs. The remaining tests cover gaps in other places, several gaps in one track, and the helper
 * functions on their own.
 */
#include <gtest/gtest.h>

#include <functional>

#include "steps/sanitize_timeline.h"
#include "step_helpers.h"

namespace {

using namespace steps_test;

// The step needs all three properties: cases below spoil the class, the slot and the source ID one
// at a time, and each leaves the gap alone.
otio::AnyDictionary missing_source(otio::Any slot = int64_t{0}) {
    return aaf({{"ClassName", "SourceClip"}, {"SourceMobSlotID", slot}, {"SourceID", steps::ZERO_AAF_SOURCE_ID}});
}

otio::AnyDictionary mob(const std::string& id) { return aaf({{"ClassName", "SourceClip"}, {"MobID", id}}); }

// The main composition lost the picture of its middle clip (2 s at 24 fps);
// the audio heard meanwhile and a child timeline's only clip share MobID "lost".
struct Scene {
    // Members are initialised in the order they are declared, and the later ones use the earlier
    // ones, so the gap must stay ahead of the picture track, the tracks ahead of their timelines,
    // and both timelines ahead of the collection.
    Retainer<otio::Gap> missing = gap(frames(0, 48, 24), missing_source());
    Retainer<otio::Track> picture =
        video({clip("before", frames(0, 48, 24), mob("before")), missing, clip("after", frames(0, 48, 24), mob("after"))});
    // "a_before" fills frames 0 to 48 and "a_lost" frames 48 to 96, which is exactly the gap's
    // span, so "lost" is the one identity heard during it.
    Retainer<otio::Track> sound = audio({clip("a_before", frames(0, 48, 24), mob("before")),
                                         clip("a_lost", frames(0, 48, 24), mob("lost"))});
    Retainer<otio::Timeline> primary = timeline("Main", {picture, sound});
    // Starts at source frame 100 where the gap starts at 0, so the test can tell the clip's own
    // range from the gap's.
    Retainer<otio::Clip> lost = clip("lost", frames(100, 48, 24), mob("lost"));
    // The child's audio lasts the same 48 frames, which keeps the whole child timeline as long as
    // the gap.
    Retainer<otio::Timeline> child = timeline("Lost", {video({lost}), audio({clip("lost_audio", frames(0, 48, 24))})});
    Retainer<otio::SerializableCollection> result = collection("", {primary, child});

    // Gives the clip something beyond its range and metadata that the copy must bring along.
    Scene() {
        lost->markers().push_back(std::make_shared<otio::Marker>("cue"));
        lost->effects().push_back(std::make_shared<otio::Effect>("blur"));
    }
    // At a rate of 1e6 a value is in microseconds, so 2000000 matches the gap's two seconds and
    // fractions can probe the tolerance.
    void set_lost_duration(RationalTime duration) { lost->set_source_range(TimeRange(RationalTime(0, 1e6), duration)); }
};

// The change runs on a fresh Scene, so cases cannot affect each other. The replaced count is 0 or
// 1, as the scene has a single gap to fill.
struct GapCase {
    const char* label;
    std::function<void(Scene&)> change;
    int replaced;
};

class ResolveMissingMobGaps : public testing::TestWithParam<GapCase> {};

TEST_P(ResolveMissingMobGaps, ReplacesOnlyAGapWithOneFittingChildClip) {
    Scene scene;
    GetParam().change(scene);
    int count = -1;
    const std::string log = stderr_of([&] { count = steps::resolve_missing_mob_gaps(scene.result, *scene.primary); });
    // Has to stop the test on a mismatch, since the count selects which set of checks follows.
    ASSERT_EQ(count, GetParam().replaced);
    if (count == 0) {
        EXPECT_EQ(log, "");
        // Same pointer as before: a rejected gap is left in place, not rebuilt.
        EXPECT_EQ(scene.picture->children()[1], scene.missing);
        return;
    }
    EXPECT_EQ(log, "WARNING:root:recovered 1 missing AAF video clips from matching child timelines\n");
    ASSERT_EQ(scene.picture->children().size(), 3u);
    const auto copy = std::dynamic_pointer_cast<otio::Clip>(scene.picture->children()[1]);
    ASSERT_TRUE(copy);
    // The step must insert a copy, because the original still belongs to the child timeline's
    // track.
    EXPECT_NE(copy, scene.lost);
    EXPECT_EQ(copy->parent(), scene.picture.get());
    EXPECT_EQ(copy->name(), "lost");
    EXPECT_EQ(copy->source_range(), scene.lost->source_range());
    EXPECT_EQ(copy->metadata(), scene.lost->metadata());
    EXPECT_EQ(copy->markers().size(), 1u);
    EXPECT_EQ(copy->effects().size(), 1u);
    EXPECT_EQ(scene.lost->parent(), scene.child->video_tracks().front().get());  // the child timeline keeps its clip
}

// Works only while the gap's AAF entry is a dictionary, so the cases that remove or retype that
// entry write to the metadata directly.
void set_aaf(Scene& s, const char* key, otio::Any value) {
    s.missing->metadata().get("AAF")->as<otio::AnyDictionary>()->operator[](key) = std::move(value);
}

// A slot given as the text "0" is accepted, but a real 0.0 is not. The extra empty video track and
// the zero-length gap add no time, so those children are refused for their structure and not for
// their length. Lengths are compared in seconds: 50 frames at 25 fps equal 48 at 24, half a
// microsecond either way passes, and two microseconds do not.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveMissingMobGaps,
    testing::Values(
        GapCase{"fitting_child", [](Scene&) {}, 1},
        GapCase{"slot_as_text_zero", [](Scene& s) { set_aaf(s, "SourceMobSlotID", "0"); }, 1},
        GapCase{"slot_as_real_zero", [](Scene& s) { set_aaf(s, "SourceMobSlotID", 0.0); }, 0},
        GapCase{"slot_as_other_number", [](Scene& s) { set_aaf(s, "SourceMobSlotID", 1); }, 0},
        GapCase{"slot_absent",
                [](Scene& s) { s.missing->metadata().get("AAF")->as<otio::AnyDictionary>()->erase("SourceMobSlotID"); },
                0},
        GapCase{"class_not_source_clip", [](Scene& s) { set_aaf(s, "ClassName", "Filler"); }, 0},
        GapCase{"source_id_one_digit_off",
                [](Scene& s) {
                    // Changes just the last character, so a comparison of a prefix or of the
                    // length would wrongly accept it.
                    std::string id = steps::ZERO_AAF_SOURCE_ID;
                    id.back() = '1';
                    set_aaf(s, "SourceID", id);
                },
                0},
        GapCase{"aaf_is_a_list", [](Scene& s) { s.missing->metadata()["AAF"] = otio::AnyVector{"SourceClip"}; }, 0},
        GapCase{"aaf_absent", [](Scene& s) { s.missing->metadata().clear(); }, 0},
        GapCase{"two_fitting_children",
                [](Scene& s) { s.result->children().push_back(otio::deep_copy(*s.child)); },
                0},
        GapCase{"child_with_two_video_tracks",
                [](Scene& s) { s.child->tracks()->append_child(video({})); },
                0},
        GapCase{"child_track_with_clip_and_gap",
                [](Scene& s) { s.child->video_tracks().front()->append_child(gap(frames(0, 0, 24))); },
                0},
        GapCase{"child_track_holds_a_stack",
                [](Scene& s) {
                    // The clip leaves its track before it joins the nested one, as a composable
                    // can have only one parent. The Scene's own pointer keeps it alive in between.
                    auto track = s.child->video_tracks().front();
                    track->remove_child(0);
                    track->append_child(stack("nested", frames(0, 48, 24), {video({s.lost})}));
                },
                0},
        GapCase{"child_clip_without_mob_id", [](Scene& s) { s.lost->metadata().clear(); }, 0},
        GapCase{"child_mob_id_not_text", [](Scene& s) { s.lost->metadata() = aaf({{"MobID", 7}}); }, 0},
        GapCase{"audio_only_touches_the_gap",
                [](Scene& s) {
                    // The clip with the lost identity ends exactly where the gap begins.
                    s.sound->set_children({clip("a_lost", frames(0, 48, 24), mob("lost")),
                                           clip("a_other", frames(0, 48, 24), mob("other"))});
                },
                0},
        GapCase{"audio_clip_in_a_stack_not_heard",
                [](Scene& s) {
                    // The nested audio spans the gap's two seconds and has the right MobID, but
                    // only clips lying directly on an audio track are considered.
                    s.sound->set_children({clip("a_before", frames(0, 48, 24), mob("before")),
                                           stack("nested", frames(0, 48, 24), {audio({clip("a", frames(0, 48, 24), mob("lost"))})})});
                },
                0},
        GapCase{"audio_mob_id_empty",
                [](Scene& s) {
                    s.lost->metadata() = mob("");
                    s.sound->set_children({clip("a_before", frames(0, 48, 24), mob("before")),
                                           clip("a_lost", frames(0, 48, 24), mob(""))});
                },
                0},
        GapCase{"half_microsecond_longer", [](Scene& s) { s.set_lost_duration(RationalTime(2000000.5, 1e6)); }, 1},
        GapCase{"half_microsecond_shorter", [](Scene& s) { s.set_lost_duration(RationalTime(1999999.5, 1e6)); }, 1},
        GapCase{"two_microseconds_longer", [](Scene& s) { s.set_lost_duration(RationalTime(2000002, 1e6)); }, 0},
        GapCase{"child_timeline_longer_than_its_clip",
                [](Scene& s) { s.child->audio_tracks().front()->append_child(gap(frames(0, 1, 24))); },
                0},
        GapCase{"other_rate_same_seconds", [](Scene& s) { s.lost->set_source_range(frames(0, 50, 25)); }, 1}),
    [](const testing::TestParamInfo<GapCase>& info) { return std::string(info.param.label); });

// The result is the primary timeline itself and not a collection, so there are no children to
// search.
TEST(ResolveMissingMobGaps, SingleTimelineResultIsLeftAlone) {
    Scene scene;
    EXPECT_EQ(steps::resolve_missing_mob_gaps(scene.primary, *scene.primary), 0);
    EXPECT_EQ(scene.picture->children()[1], scene.missing);
}

TEST(ResolveMissingMobGaps, GapsOffTheVideoTracksStay) {
    Scene scene;
    auto audio_gap = gap(frames(0, 48, 24), missing_source());
    auto nested_gap = gap(frames(0, 48, 24), missing_source());
    scene.sound->append_child(audio_gap);
    // Takes the place of the scene's own gap, so the only gaps marked as missing are now on an
    // audio track and inside a stack.
    scene.picture->set_child(1, stack("nested", frames(0, 48, 24), {video({nested_gap})}));
    EXPECT_EQ(steps::resolve_missing_mob_gaps(scene.result, *scene.primary), 0);
    EXPECT_EQ(scene.sound->children().back(), audio_gap);
    // Gap, track, stack: the nested gap is still in the tree it was built in.
    EXPECT_EQ(nested_gap->parent()->parent(), scene.picture->children()[1].get());
}

TEST(ResolveMissingMobGaps, OneChildFillsSeveralGapsAndLaterGapsSeeTheShiftedTrack) {
    // Two missing gaps of 2 s. The first copy is half a microsecond longer than
    // its gap, so the second gap then starts half a microsecond later and
    // overlaps the audio clip that it only touched before.
    Scene scene;
    scene.set_lost_duration(RationalTime(2000000.5, 1e6));
    auto second = gap(frames(0, 48, 24), missing_source());
    scene.picture->set_children({scene.missing, second, clip("tail", frames(0, 48, 24))});
    // The second gap first spans 2 s to 4 s and hears only "x", which no child offers. After the
    // first copy it spans 2.0000005 s to 4.0000005 s and so reaches into "a_late", which begins at
    // 4 s. If the step worked from positions gathered beforehand, the count would be 1.
    scene.sound->set_children({clip("a_lost", frames(0, 48, 24), mob("lost")), clip("a_x", frames(0, 48, 24), mob("x")),
                               clip("a_late", frames(0, 48, 24), mob("late"))});
    auto late = timeline("Late", {video({clip("late", frames(0, 48, 24), mob("late"))})});
    scene.result->children().push_back(late);

    int count = 0;
    const std::string log = stderr_of([&] { count = steps::resolve_missing_mob_gaps(scene.result, *scene.primary); });
    EXPECT_EQ(count, 2);
    EXPECT_EQ(log, "WARNING:root:recovered 2 missing AAF video clips from matching child timelines\n");
    EXPECT_EQ(scene.picture->children()[0]->name(), "lost");
    EXPECT_EQ(scene.picture->children()[1]->name(), "late");
}

TEST(ResolveMissingMobGaps, ComparisonsAtTheirTolerances) {
    // Uses a microsecond rate, so 2.0000005 s becomes the value 2000000.5.
    const auto seconds = [](double s) { return RationalTime(s * 1e6, 1e6); };
    EXPECT_TRUE(steps::same_duration(seconds(2.0), seconds(2.0000005)));
    EXPECT_FALSE(steps::same_duration(seconds(2.0), seconds(2.000002)));
    EXPECT_TRUE(steps::same_duration(RationalTime(5, 0), seconds(5)));  // rate zero counts the value as seconds

    const auto range = [&](double start, double duration) { return TimeRange(seconds(start), seconds(duration)); };
    EXPECT_FALSE(steps::ranges_overlap(range(0, 2), range(2, 2)));           // touching
    // An overlap of 5e-10 s is ignored and one of 1e-8 s counts, so rounding noise at a cut does
    // not make neighbours overlap.
    EXPECT_FALSE(steps::ranges_overlap(range(0, 2), range(2 - 5e-10, 2)));  // sharing less than the margin
    EXPECT_TRUE(steps::ranges_overlap(range(0, 2), range(2 - 1e-8, 2)));
    EXPECT_TRUE(steps::ranges_overlap(range(1, 0.5), range(0, 4)));  // contained
}

TEST(ResolveMissingMobGaps, AudioIdentitiesHeardDuringARange) {
    Scene scene;
    // "a_before" ends at frame 48, where this range starts, and is not counted. The next range,
    // frames 24 to 72, reaches into both clips.
    EXPECT_EQ(steps::overlapping_audio_mob_ids(*scene.primary, frames(48, 48, 24)),
              (std::unordered_set<std::string>{"lost"}));
    EXPECT_EQ(steps::overlapping_audio_mob_ids(*scene.primary, frames(24, 48, 24)),
              (std::unordered_set<std::string>{"before", "lost"}));
    EXPECT_EQ(steps::aaf_mob_id(*scene.lost), "lost");
    // The gap's metadata has a SourceID but no MobID, which must give no value at all.
    EXPECT_EQ(steps::aaf_mob_id(*scene.missing), std::nullopt);
}

} // namespace
