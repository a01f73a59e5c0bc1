// The loss entries the clean-up steps record where they drop, replace or
// conform something, and the markers that show them on the timeline.
#include <gtest/gtest.h>

#include <functional>

#include "base/loss_log.h"
#include "numeric/exact_rate.h"
#include "steps/flatten_stacks.h"
#include "steps/loss_sites.h"
#include "steps/mark_losses.h"
#include "steps/normalize_rates.h"
#include "steps/sanitize_timeline.h"
#include "step_helpers.h"

namespace {

using namespace steps_test;
using base::LossAction;
using base::LossKind;

Retainer<otio::Clip> title(const std::string& name, TimeRange range) {
    return std::make_shared<otio::Clip>(name, std::make_shared<otio::GeneratorReference>("", "title"), range);
}

Retainer<otio::Clip> embedded(const std::string& name, TimeRange range) {
    // The reference is an external one, yet the generator step replaces the clip by a gap because
    // of this metadata. The entry then has the kind clip, not generator, though it shares the
    // counter dropped_generators.
    otio::AnyDictionary properties = aaf({{"EssenceDescription", otio::AnyDictionary{{"ClassName", "WAVEDescriptor"}}}});
    return std::make_shared<otio::Clip>(
        name, std::make_shared<otio::ExternalReference>("file:///3", std::nullopt, properties), range);
}

// An entry as the tests compare it: the start in seconds.
struct Entry {
    LossKind kind;
    std::string name;
    // Kind letter and position among the tracks of that kind, as in V2; empty for what stands on
    // no track, such as a skipped timeline.
    std::string track;
    // Empty when the loss has no place in time, which differs from 0.0, the start of the timeline.
    std::optional<double> seconds;
    LossAction action;
    std::string counter;
    // Compares the seconds as exact doubles, without a tolerance, so an expected time must be
    // written as a value that rounds to the same double.
    bool operator==(const Entry&) const = default;
};

// gtest finds this by argument lookup, as it shares the namespace of Entry, and prints readable
// entries when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Entry& e) {
    return out << base::to_text(e.kind) << " '" << e.name << "' " << e.track << " @"
               << (e.seconds ? std::to_string(*e.seconds) : "-") << " " << base::to_text(e.action) << " ["
               << e.counter << "]";
}

// Keeps the order in which the losses were recorded, so a row that expects two entries also fixes
// which one the step records first.
std::vector<Entry> entries(const base::LossLog& log) {
    std::vector<Entry> out;
    for (const base::Loss& loss : log.losses())
        out.push_back({loss.kind, loss.name, loss.track,
                       loss.at ? std::optional<double>(numeric::seconds_at_rate(loss.at->value, loss.at->rate)) : std::nullopt, loss.action,
                       loss.counter});
    return out;
}

// A nest of two clips with a dissolve at its frame 30 (25 fps), used from its
// frame 20 for 20 frames through a curve of (use frame, nest frame) points.
Retainer<otio::Timeline> ramped_over_a_dissolve(std::initializer_list<std::pair<double, double>> curve) {
    // The dissolve reaches 5 frames to each side of the cut, so it covers the nest's frames 25 to
    // 35. A dropped one is recorded at its start, placed by the nest's trim and not through the
    // curve: 25 + (25 - 20) = frame 30, or 1.2 s, whatever the curve is.
    auto nest = stack("ramp", frames(20, 20, 25),
                      {video({clip("a", frames(0, 30, 25)),
                              std::make_shared<otio::Transition>("mix", otio::Transition::Type::SMPTE_Dissolve,
                                                                 RationalTime(5, 25), RationalTime(5, 25)),
                              clip("b", frames(0, 70, 25))})});
    std::vector<otio::TimeMap::Point> points;
    for (const auto& [time, value] : curve) points.push_back({RationalTime(time, 25), RationalTime(value, 25)});
    nest->effects().push_back(std::make_shared<otio::TimeMap>("", std::move(points)));
    // The leading clip x fills 25 frames, so the nest begins at 1.0 s. That keeps times on the
    // timeline apart from times counted within the nest.
    return timeline("t", {video({clip("x", frames(0, 25, 25)), nest})});
}

struct StepCase {
    const char* label;
    // A function and not a ready object: the steps change their input in place, so the tree is
    // built anew inside the test that uses it.
    std::function<Retainer<otio::SerializableObject>()> input;
    std::function<void(const Retainer<otio::SerializableObject>&)> step;
    std::vector<Entry> expected;
};

class StepRecords : public testing::TestWithParam<StepCase> {};

TEST_P(StepRecords, NameWhatWasLostWhereItWas) {
    // Declared before the scope, so that it is destroyed after it: the scope refers to this log
    // for as long as it is open.
    base::LossLog log;
    base::LossScope scope(log);
    const auto input = GetParam().input();
    // Keeps what the step writes to stderr out of the test output. The captured text is dropped,
    // since the row checks the recorded entries alone.
    testing::internal::CaptureStderr();
    GetParam().step(input);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(entries(log), GetParam().expected);
}

// The cast is unchecked, so it holds just for rows whose input builds a timeline. The row that
// starts from a collection goes through select, which passes the object on as it is.
otio::Timeline& as_timeline(const Retainer<otio::SerializableObject>& object) {
    return static_cast<otio::Timeline&>(*object);
}

void replace_generators(const Retainer<otio::SerializableObject>& t) { steps::replace_unsupported_generators(as_timeline(t)); }
void flatten(const Retainer<otio::SerializableObject>& t) { steps::flatten_stacks(as_timeline(t)); }
void normalize(const Retainer<otio::SerializableObject>& t) { steps::normalize_rates(as_timeline(t)); }
// The chosen timeline is ignored here; what counts is the entry left for the one passed over.
void select(const Retainer<otio::SerializableObject>& c) { steps::select_primary_timeline(c); }

INSTANTIATE_TEST_SUITE_P(
    Steps, StepRecords,
    testing::Values(
        StepCase{"title_on_the_second_video_track",
                 [] {
                     // The gap moves the title to frame 50, which is 2.0 s at 25 fps. It stands on
                     // the upper track so that the entry must say V2.
                     return timeline("t", {video({clip("a", frames(0, 50, 25))}),
                                           video({gap(frames(0, 50, 25)), title("Lower Third", frames(0, 25, 25))})});
                 },
                 replace_generators,
                 {{LossKind::generator, "Lower Third", "V2", 2.0, LossAction::replaced_by_gap, "dropped_generators"}}},
        StepCase{"embedded_aaf_media_inside_a_nest_on_audio",
                 [] {
                     return timeline("t", {audio({gap(frames(0, 10, 25)),
                                                  stack("nest", frames(5, 20, 25),
                                                        {audio({gap(frames(0, 10, 25)), embedded("sound", frames(0, 20, 25))})})})});
                 },
                 replace_generators,
                 // The nest shows from its frame 5: its frame 10 is the timeline's frame 15.
                 {{LossKind::clip, "sound", "A1", 0.6, LossAction::replaced_by_gap, "dropped_generators"}}},
        StepCase{"nest_of_two_clips",
                 [] {
                     // The nest shows its frames 10 to 50. Its first clip covers 0 to 20 and is
                     // cut at the front, its second covers 20 to 50, and "hidden" begins exactly
                     // at 50. What the outer trim leaves out is the editor's choice, not a loss.
                     return timeline("t", {video({clip("a", frames(0, 25, 25)),
                                                  stack("nest", frames(10, 40, 25),
                                                        {video({clip("first", frames(0, 20, 25)), clip("second", frames(0, 30, 25)),
                                                                clip("hidden", frames(0, 10, 25))})})})});
                 },
                 flatten,
                 // Both clips the nest shows arrive; "hidden" lies past the shown part.
                 {}},
        StepCase{"nest_edge_transition_and_marker_over_nothing",
                 [] {
                     // The nest shows frames 20 to 40, so clip a ends just where the view begins
                     // and the dissolve has no outgoing picture. It is recorded at its start, 5
                     // frames ahead of the cut: 25 + (15 - 20) = frame 20, or 0.8 s, which lies
                     // before the nest itself.
                     auto nest = stack("nest", frames(20, 20, 25),
                                       {video({clip("a", frames(0, 20, 25)),
                                               std::make_shared<otio::Transition>("dip", otio::Transition::Type::SMPTE_Dissolve,
                                                                                  RationalTime(5, 25), RationalTime(5, 25)),
                                               clip("b", frames(0, 10, 25))})});
                     // Clip b ends at the nest's frame 30, so frame 35 is within the shown part
                     // but has no clip to carry the marker. Its time is 25 + (35 - 20) = frame 40,
                     // or 1.6 s.
                     nest->markers().push_back(std::make_shared<otio::Marker>("late", frames(35, 0, 25)));
                     return timeline("t", {video({clip("x", frames(0, 25, 25)), nest})});
                 },
                 flatten,
                 // The dissolve's cut is the nest's frame 20, where the outer clip starts showing it.
                 {{LossKind::transition, "dip", "V1", 0.8, LossAction::dropped, "flattened_stacks"},
                  {LossKind::marker, "late", "V1", 1.6, LossAction::dropped, ""}}},
        StepCase{"nest_at_variable_speed",
                 [] {
                     auto nest = stack("ramp", frames(20, 20, 25), {video({clip("n", frames(0, 100, 25))})});
                     // Nest frames 20 to 60 in 20 frames, so double speed; clip n is 100 frames
                     // long and covers all of the range.
                     nest->effects().push_back(std::make_shared<otio::TimeMap>(
                         "", std::vector<otio::TimeMap::Point>{{RationalTime(0, 25), RationalTime(20, 25)},
                                                               {RationalTime(20, 25), RationalTime(60, 25)}}));
                     return timeline("t", {video({clip("x", frames(0, 25, 25)), nest})});
                 },
                 flatten,
                 // Played frame by frame through its curve: nothing to record.
                 {}},
        StepCase{"nest_at_variable_speed_over_a_dissolve",
                 [] { return ramped_over_a_dissolve({{0, 20}, {20, 60}}); },
                 flatten,
                 // The dissolve follows the curve: it arrives, nothing to record.
                 {}},
        StepCase{"nest_at_variable_speed_turning_round_in_a_dissolve",
                 [] { return ramped_over_a_dissolve({{0, 20}, {12, 32}, {20, 26}}); },
                 flatten,
                 // Its mix cannot go forth and back: played at its average speed.
                 {{LossKind::speed_change, "ramp", "V1", 1.0, LossAction::retimed, "flattened_stacks"}}},
        StepCase{"nest_at_variable_speed_passing_a_dissolve_between_two_frames",
                 [] { return ramped_over_a_dissolve({{0, 20}, {1, 40}, {20, 59}}); },
                 flatten,
                 {{LossKind::transition, "mix", "V1", 1.2, LossAction::dropped, "flattened_stacks"}}},
        StepCase{"nest_at_variable_speed_jumping_over_a_clip_and_its_dissolves",
                 [] {
                     const auto mix = [] {
                         // Makes a new transition at each call, so that the two cuts of the nest
                         // hold separate objects.
                         return std::make_shared<otio::Transition>("mix", otio::Transition::Type::SMPTE_Dissolve,
                                                                   RationalTime(2, 25), RationalTime(2, 25));
                     };
                     // Clip b covers the nest's frames 30 to 40, and the dissolves around it cover
                     // 28 to 32 and 38 to 42. Dropped, they are recorded at their unretimed
                     // starts: 25 + (28 - 20) = frame 33, or 1.32 s, and 25 + (38 - 20) = frame
                     // 43, or 1.72 s.
                     auto nest = stack("ramp", frames(20, 20, 25),
                                       {video({clip("a", frames(0, 30, 25)), mix(), clip("b", frames(0, 10, 25)), mix(),
                                               clip("c", frames(0, 60, 25))})});
                     // From the nest's frame 20 to 50 in one frame: no frame shows b.
                     nest->effects().push_back(std::make_shared<otio::TimeMap>(
                         "", std::vector<otio::TimeMap::Point>{{RationalTime(0, 25), RationalTime(20, 25)},
                                                               {RationalTime(1, 25), RationalTime(50, 25)},
                                                               {RationalTime(20, 25), RationalTime(69, 25)}}));
                     return timeline("t", {video({clip("x", frames(0, 25, 25)), nest})});
                 },
                 flatten,
                 {{LossKind::transition, "mix", "V1", 1.32, LossAction::dropped, "flattened_stacks"},
                  {LossKind::transition, "mix", "V1", 1.72, LossAction::dropped, "flattened_stacks"}}},
        StepCase{"nest_at_variable_speed_from_past_a_dissolves_cut",
                 [] { return ramped_over_a_dissolve({{0, 31}, {20, 51}}); },
                 flatten,
                 {{LossKind::transition, "mix", "V1", 1.2, LossAction::dropped, "flattened_stacks"}}},
        StepCase{"nest_without_a_clip",
                 [] { return timeline("t", {video({stack("empty", frames(0, 10, 25), {video({gap(frames(0, 10, 25))})})})}); },
                 flatten,
                 {{LossKind::nested_sequence, "empty", "V1", 0.0, LossAction::replaced_by_gap, "flattened_stacks"}}},
        StepCase{"rate_without_a_format_but_not_ntsc_spelling",
                 [] {
                     // The first clip's rate is 30000/1001 and leaves no entry; 24.5 is conformed
                     // and does. The second clip starts after 30 frames of the first, at 1.001 s,
                     // and the expected value is written as that same quotient to match exactly.
                     return timeline("t", {video({clip("ntsc", frames(0, 30, 30000.0 / 1001)), clip("odd", frames(0, 49, 24.5))})});
                 },
                 normalize,
                 {{LossKind::clip, "odd", "V1", 30 * 1001 / 30000.0, LossAction::conformed, "normalized_items"}}},
        StepCase{"timelines_passed_over",
                 [] {
                     // A timeline as a whole stands on no track, so its entry has an empty track
                     // and no time.
                     return collection("", {timeline("short", {video({clip("a", frames(0, 10, 25))})}),
                                        timeline("long", {video({clip("b", frames(0, 99, 25))})})});
                 },
                 select,
                 {{LossKind::timeline, "short", "", std::nullopt, LossAction::skipped, "skipped_timelines"}}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(LossSites, PlaceOfItemsAtEveryDepthAndOutsideATimeline) {
    auto inner = clip("inner", frames(0, 10, 25));
    // Held in a variable so that the tree stays alive while place_of works upward from the inner
    // clip. The audio track comes first and a video track with just a gap follows: the answer V2
    // shows that tracks are numbered within their kind, gaps or not.
    auto outer = timeline("t", {audio({clip("x", frames(0, 10, 25))}), video({gap(frames(0, 50, 25))}),
                                video({clip("y", frames(0, 25, 25)), stack("n", frames(25, 50, 25), {video({gap(frames(0, 30, 25)), inner})})})});
    const steps::Place place = steps::place_of(*inner);
    EXPECT_EQ(place.track, "V2");
    ASSERT_TRUE(place.at);
    EXPECT_DOUBLE_EQ(place.at->value / place.at->rate, 1.2);  // 25 + (30 - 25) frames

    // Without a parent there is no timeline to measure from: the track is empty and the time
    // unset, instead of a made-up zero.
    const auto loose = clip("loose", frames(0, 10, 25));
    EXPECT_EQ(steps::place_of(*loose).track, "");
    EXPECT_FALSE(steps::place_of(*loose).at);
}

// Scopes nest like a stack: opening one redirects record_loss to its log, and closing it brings
// the one around it back. An entry is not passed on to outer logs, so each log here ends with
// exactly one.
TEST(LossLog, EntriesGoToTheInnermostScopeOnly) {
    base::LossLog outer_log, inner_log;
    base::record_loss({});  // no scope: not kept anywhere
    {
        base::LossScope outer(outer_log);
        {
            base::LossScope inner(inner_log);
            base::record_loss({LossKind::marker, "inner"});
        }
        // The inner scope has closed at the brace above, so this entry reaches the outer log
        // again.
        base::record_loss({LossKind::marker, "outer"});
    }
    // Both scopes are gone though their logs still exist; the sizes checked below show that this
    // entry reached neither.
    base::record_loss({LossKind::marker, "none"});
    ASSERT_EQ(inner_log.losses().size(), 1u);
    EXPECT_EQ(inner_log.losses()[0].name, "inner");
    ASSERT_EQ(outer_log.losses().size(), 1u);
    EXPECT_EQ(outer_log.losses()[0].name, "outer");
}

TEST(MarkLosses, MarkerOnTheFirstVideoItemUnderEachPlaceInItsSourceTime) {
    // The clip's source starts at frame 100, so timeline time and source time differ, and the gap
    // begins at frame 50. The upper video track is empty, which forces a loss recorded on V2 to
    // find its item on the track below.
    auto t = timeline("t", {audio({clip("sound", frames(0, 100, 25))}),
                            video({clip("a", frames(100, 50, 25)), gap(frames(0, 50, 25))}), video({})});
    // The places use different rates on purpose: 30 at 25 fps is 1.2 s, within the clip, and 2 at
    // rate 1 is 2 s, the first frame of the gap. The last text of an entry becomes the comment of
    // its marker.
    const std::vector<base::Loss> losses = {
        {LossKind::generator, "Lower Third", "V2", base::SourceTime{30, 25}, LossAction::replaced_by_gap, "a title"},
        {LossKind::transition, "Dissolve", "V1", base::SourceTime{2, 1}, LossAction::dropped, "no transitions"},
        {LossKind::clip, "odd", "V1", base::SourceTime{10, 25}, LossAction::conformed, "rate"},  // arrived: no marker
        {LossKind::timeline, "other", "", std::nullopt, LossAction::skipped, "not chosen"},      // no place: no marker
    };
    // Returns how many markers were set, not how many losses were given: two of the four.
    EXPECT_EQ(steps::mark_losses(*t, losses), 2);

    const auto& video_items = t->video_tracks()[0]->children();
    // The casts are unchecked; they hold because this track contains just a clip and a gap, and
    // both are items.
    const auto& on_clip = static_cast<const otio::Item&>(*video_items[0]).markers();
    const auto& on_gap = static_cast<const otio::Item&>(*video_items[1]).markers();
    // Asserted, not merely expected, because the checks below index the first marker and would
    // read past an empty list.
    ASSERT_EQ(on_clip.size(), 1u);
    ASSERT_EQ(on_gap.size(), 1u);
    // The sound clip spans both places, yet gets no marker: audio items are passed over.
    EXPECT_TRUE(static_cast<const otio::Item&>(*t->audio_tracks()[0]->children()[0]).markers().empty());

    EXPECT_EQ(on_clip[0]->name(), "generator 'Lower Third' replaced by a gap");
    EXPECT_EQ(on_clip[0]->comment(), "a title");
    EXPECT_EQ(on_clip[0]->marked_range().start_time(), RationalTime(130, 25));  // frame 30 of a clip starting at 100
    // A zero duration marks a point, not a stretch of the item.
    EXPECT_EQ(on_clip[0]->marked_range().duration().value(), 0);
    EXPECT_EQ(on_gap[0]->name(), "transition 'Dissolve' dropped");
    EXPECT_EQ(on_gap[0]->marked_range().start_time(), RationalTime(0, 25));  // the gap starts at 2 s
}

} // namespace
