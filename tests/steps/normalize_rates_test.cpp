/*
 * Checks the step that moves frame rates lying close to a standard one onto that standard value,
 * from the bare rate function up to whole timelines. normalize_rates edits a timeline in place,
 * and the tests read the result through the shared pointers they kept to its clips, tracks and
 * transitions. Its return value counts items whose source range was moved to another rate, so a
 * transition can change without adding to it. Rates are compared exactly, since 23.976 against
 * 23.98 is the very difference under test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "otio/time_effect.h"
#include "steps/normalize_rates.h"
#include "step_helpers.h"

namespace {

using namespace steps_test;

struct RateCase {
    const char* label;
    double found;
    double written;
    // True where the frame numbers must survive and only the rate beside them is replaced. False
    // means the seconds must survive instead, so 100 frames at 24.5 become about 97.96 frames at
    // 24, both 4.0816 s.
    bool same_frames = false;
};

class NormalizeRates : public testing::TestWithParam<RateCase> {};

TEST_P(NormalizeRates, SnapsTheRateAndKeepsTheSeconds) {
    const auto& c = GetParam();
    EXPECT_EQ(steps::snap_rate(c.found), c.written);

    auto item = clip("c", frames(12, 100, c.found));
    auto t = timeline("Main", {video({item})});
    const bool changes = c.written != c.found;
    EXPECT_EQ(steps::normalize_rates(*t), changes ? 1 : 0);
    const TimeRange after = *item->source_range();
    EXPECT_EQ(after.duration().rate(), c.written);
    EXPECT_EQ(after.start_time().rate(), c.written);
    if (c.same_frames) {
        // Another spelling of one NTSC rate: the frames stay, and so do the exact seconds.
        EXPECT_EQ(after.duration().value(), 100);
        EXPECT_EQ(after.start_time().value(), 12);
    } else {
        EXPECT_DOUBLE_EQ(after.duration().to_seconds(), 100 / c.found);
        EXPECT_DOUBLE_EQ(after.start_time().to_seconds(), 12 / c.found);
    }
}

// The pairs around .5 fix the reach of the snap: a rate exactly 0.5 away still moves (60.5 to 60),
// one a little further stays (60.5000001). 24.5 is equally far from 24 and 25 and goes to 24.
// 47.952 is not pulled to 48. The labels end up in the test names, where GoogleTest accepts only
// letters, digits and underscores, hence r23_98.
INSTANTIATE_TEST_SUITE_P(
    Rates, NormalizeRates,
    testing::Values(RateCase{"ntsc_film", 24000.0 / 1001, 23.98, true}, RateCase{"r23_976", 23.976, 23.98, true},
                    RateCase{"r23_98", 23.98, 23.98, true}, RateCase{"r24", 24, 24, true},
                    RateCase{"r24_5_tie_takes_the_first", 24.5, 24}, RateCase{"r25_5_half_away", 25.5, 25},
                    RateCase{"ntsc_video", 30000.0 / 1001, 29.97, true}, RateCase{"r30_5", 30.5, 30},
                    RateCase{"r48", 48, 48}, RateCase{"r47_952", 47.952, 47.952}, RateCase{"r49_5_half_away", 49.5, 50},
                    RateCase{"ntsc_double", 60000.0 / 1001, 59.94, true}, RateCase{"r60", 60, 60},
                    RateCase{"r60_5_half_away", 60.5, 60}, RateCase{"r60_5000001_too_far", 60.5000001, 60.5000001},
                    RateCase{"r12", 12, 12}, RateCase{"r100", 100, 100}, RateCase{"r120", 120, 120}),
    [](const testing::TestParamInfo<RateCase>& info) { return std::string(info.param.label); });

TEST(NormalizeRates, NtscClipKeepsItsWholeFramesAtTheSnappedRate) {
    // Rescaled by the rounded rate, ten hours of 24000/1001 would drift by 14 frames.
    auto item = clip("c", frames(863136, 100, 24000.0 / 1001));
    auto t = timeline("Main", {video({item})});
    EXPECT_EQ(steps::normalize_rates(*t), 1);
    EXPECT_TRUE(item->source_range()->duration().strictly_equal(RationalTime(100, 23.98)));
    EXPECT_TRUE(item->source_range()->start_time().strictly_equal(RationalTime(863136, 23.98)));
}

TEST(NormalizeRates, VariableSpeedKeyPointsTakeTheSnappedSpellingOfTheirRates) {
    // Left at 24000/1001 beside a start at 23.98, key times would be added at
    // mismatched rates and written off the frame grid.
    const double ntsc = 24000.0 / 1001;
    // The second range already carries 23.98, so the clip's range needs no change, yet its key
    // points must still be brought over.
    for (const auto& range : {frames(863136, 100, ntsc), TimeRange(RationalTime(863136, 23.98), RationalTime(100, 23.98))}) {
        auto item = clip("c", range);
        // The half frame in 863136.5 shows that key values are not rounded to whole frames, and
        // the point at 25 shows that a point is judged by its own rate, not by that of the clip.
        item->effects().push_back(std::make_shared<otio::TimeMap>(
            "ramp", std::vector<otio::TimeMap::Point>{{RationalTime(0, ntsc), RationalTime(863136, ntsc)},
                                                     {RationalTime(1, ntsc), RationalTime(863136.5, ntsc)},
                                                     {RationalTime(100, 25), RationalTime(863200, 25)}}));
        steps::normalize_rates(*timeline("Main", {video({item})}));
        const auto& points = dynamic_cast<const otio::TimeMap&>(*item->effects().at(0)).points();
        EXPECT_TRUE(points[1].time.strictly_equal(RationalTime(1, 23.98)));
        EXPECT_TRUE(points[1].value.strictly_equal(RationalTime(863136.5, 23.98)));
        EXPECT_TRUE(points[2].time.strictly_equal(RationalTime(100, 25)));
        EXPECT_TRUE(points[2].value.strictly_equal(RationalTime(863200, 25)));
    }
}

TEST(NormalizeRates, StartIsRescaledFromItsOwnRateAndOnlyTheDurationRateDecides) {
    // The duration rate needs snapping, so this item is counted. Its start of 24 frames at 24 is 1
    // s and must become 23.98 frames at 23.98; keeping the 24 would move it to about 1.0008 s.
    auto mixed = clip("mixed", TimeRange(RationalTime(24, 24), RationalTime(100, 24000.0 / 1001)));
    // The duration is already at 23.98, so the item is passed over whole, even though its start
    // still has the longer spelling.
    auto settled = clip("settled", TimeRange(RationalTime(7, 24000.0 / 1001), RationalTime(100, 23.98)));
    auto t = timeline("Main", {video({mixed, settled})});
    EXPECT_EQ(steps::normalize_rates(*t), 1);
    EXPECT_DOUBLE_EQ(mixed->source_range()->start_time().to_seconds(), 1);
    EXPECT_EQ(mixed->source_range()->start_time().rate(), 23.98);
    EXPECT_TRUE(settled->source_range()->start_time().strictly_equal(RationalTime(7, 24000.0 / 1001)));
}

TEST(NormalizeRates, EveryItemBelowTheTopLevelTracksAndNothingElse) {
    const double ntsc = 30000.0 / 1001;
    auto nested_clip = clip("deep", frames(0, 30, ntsc));
    nested_clip->markers().push_back(std::make_shared<otio::Marker>("m", frames(3, 1, ntsc)));
    nested_clip->media_reference()->set_available_range(frames(0, 300, ntsc));
    auto inner_track = video({nested_clip});
    auto nested = stack("nest", frames(0, 30, ntsc), {inner_track});
    auto spacer = gap(frames(0, 30, ntsc));
    auto dissolve = std::make_shared<otio::Transition>("x", otio::Transition::Type::SMPTE_Dissolve,
                                                       RationalTime(5, ntsc), RationalTime(5, ntsc));
    auto unranged = clip("unranged", frames(0, 1, ntsc));
    unranged->set_source_range(std::nullopt);
    unranged->media_reference()->set_available_range(frames(0, 30, ntsc));
    auto top = video({spacer, dissolve, nested, unranged});
    top->set_source_range(frames(0, 60, ntsc));
    auto t = timeline("Main", {top});
    t->set_global_start_time(RationalTime(108000, ntsc));

    // The gap, the stack and the clip inside it; not the top track, the
    // transition (whose offsets are snapped uncounted) or the clip without a source range.
    EXPECT_EQ(steps::normalize_rates(*t), 3);
    EXPECT_EQ(spacer->source_range()->duration().rate(), 29.97);
    EXPECT_EQ(nested->source_range()->duration().rate(), 29.97);
    EXPECT_EQ(nested_clip->source_range()->duration().rate(), 29.97);
    EXPECT_EQ(inner_track->source_range(), std::nullopt);
    EXPECT_EQ(top->source_range()->duration().rate(), ntsc);
    EXPECT_TRUE(dissolve->in_offset().strictly_equal(RationalTime(5, 29.97)));
    EXPECT_EQ(nested_clip->markers()[0]->marked_range().start_time().rate(), ntsc);
    EXPECT_EQ(nested_clip->media_reference()->available_range()->duration().rate(), ntsc);
    EXPECT_EQ(t->global_start_time()->rate(), ntsc);  // a rate the host plays, in another spelling
    EXPECT_EQ(unranged->source_range(), std::nullopt);
}

TEST(NormalizeRates, StandardRatesCountNothing) {
    auto t = timeline("Main", {video({clip("a", frames(0, 50, 25)), gap(frames(0, 25, 25))}),
                               audio({clip("b", frames(0, 75, 25))})});
    EXPECT_EQ(steps::normalize_rates(*t), 0);
}

TEST(NormalizeRates, RescaleKeepsTheValueAtTheSameRate) {
    // The same rate returns the value untouched; 48 frames at 24 are 2 s and so 50 at 25; two
    // spellings of one NTSC rate keep the frame number, where plain arithmetic would give about
    // 6.999993 instead of 7.
    EXPECT_TRUE(steps::rescale_time(RationalTime(7, 25), 25).strictly_equal(RationalTime(7, 25)));
    EXPECT_TRUE(steps::rescale_time(RationalTime(48, 24), 25).strictly_equal(RationalTime(50, 25)));
    EXPECT_TRUE(steps::rescale_time(RationalTime(7, 30000.0 / 1001), 29.97).strictly_equal(RationalTime(7, 29.97)));
}

} // namespace

TEST(NormalizeRates, TrackEndingInATransitionTakesTheSnappedRate) {
    // Offsets left at 30000/1001 would make the track's duration, and so the
    // sequence's format, 29.97002997... instead of 29.97.
    const double ntsc = 30000.0 / 1001;
    auto fade = std::make_shared<otio::Transition>("fade", otio::Transition::Type::SMPTE_Dissolve,
                                                   RationalTime(15, ntsc), RationalTime(15, ntsc));
    auto t = timeline("Main", {video({clip("a", frames(0, 300, ntsc)), fade})});
    // The clip is the one counted item; the transition's offsets are snapped alongside it. The
    // track then lasts 300 + 15 = 315 frames, all at 29.97.
    EXPECT_EQ(steps::normalize_rates(*t), 1);
    EXPECT_TRUE(t->duration().strictly_equal(RationalTime(315, 29.97)));
}

TEST(NormalizeRates, SequenceRateTheHostCannotPlayBecomesAPlayableOneWithAWarning) {
    struct Case {
        std::optional<RationalTime> start;
        double track_rate;
        std::optional<double> settled;  // the start's rate afterwards; none: no start
        bool warns;
    };
    // 100, 48 and 120 pass through snap_rate unchanged, so the sequence needs a choice of its own:
    // half of 100 is 50, half of 48 is 24. 23 and 70 are multiples of no playable rate and go to
    // the nearest, 23.98 and 60. Without a start, 120 is given one at 60 to carry the rate, while
    // 25 needs none.
    const Case cases[] = {
        {RationalTime(90000, 25), 25, 25, false},
        {RationalTime(107892, 30000.0 / 1001), 30000.0 / 1001, 30000.0 / 1001, false},
        {RationalTime(0, 23), 23, 23.98, true},
        // A multiple of a playable rate keeps every other frame's edits: the largest such rate.
        {RationalTime(360000, 100), 100, 50, true},
        {RationalTime(0, 48), 48, 24, true},
        {RationalTime(0, 120000.0 / 1001), 120000.0 / 1001, 59.94, true},
        {std::nullopt, 120, 60, true},
        {RationalTime(0, 70), 70, 60, true},
        {std::nullopt, 25, std::nullopt, false},
        {std::nullopt, 48000, std::nullopt, false},  // audio alone: the writer finds the frame rate
    };
    for (const Case& c : cases) {
        auto t = timeline("Main", {video({clip("a", frames(0, 50, c.track_rate))})});
        t->set_global_start_time(c.start);
        // The warning goes to stderr. The captured text is taken before the first assertion that
        // can leave the test, because GoogleTest does not allow a second capture while one is
        // open.
        testing::internal::CaptureStderr();
        steps::normalize_rates(*t);
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_EQ(t->global_start_time().has_value(), c.settled.has_value()) << c.track_rate;
        if (c.settled) {
            EXPECT_EQ(t->global_start_time()->rate(), *c.settled) << c.track_rate;
        }
        if (c.start && c.settled) {
            // The rate may change but not the moment: 360000 at 100 and 180000 at 50 are both 3600
            // s.
            EXPECT_NEAR(t->global_start_time()->to_seconds(), c.start->to_seconds(), 1e-9) << c.track_rate;
        }
        EXPECT_EQ(log.find("is not one the host plays") != std::string::npos, c.warns) << log;
    }
}
