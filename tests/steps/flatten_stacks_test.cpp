/*
 * Checks the step that replaces stacks nested in a timeline's tracks by the items they show, each
 * at its place in the outer track and at its own source frame. The table-driven cases build a
 * small timeline, run the step on it in place and compare a short text of the resulting tracks
 * with the expected one; uses at another speed also compare a text of the speeds. The single tests
 * at the end look at what those texts leave out: keyframe times, markers, copied metadata and the
 * identity of objects the step must not touch. Since the step changes the timeline it is given,
 * the cases build their objects inside the test that uses them.
 */
#include <gtest/gtest.h>

#include <functional>

#include "steps/flatten_stacks.h"
#include "otio/time_effect.h"
#include "step_helpers.h"

namespace {

using namespace steps_test;

struct NestCase {
    const char* label;
    // Called when the test runs, so the step changes objects that belong to this case alone.
    std::function<Retainer<otio::Timeline>()> make;
    // The count the step returns. A nest inside a nest counts as well; one with nothing to show in
    // its track counts as none, although a gap takes its place.
    int flattened;
    // One line per track. An item reads name@start+duration<first source frame, a gap is _ without
    // a source, and X(in,out) is a transition with its frames before and after the cut. A disabled
    // item has ! before its name.
    const char* expected;
};

class FlattenStacks : public testing::TestWithParam<NestCase> {};

TEST_P(FlattenStacks, PlacesEveryNestedItemAtItsTimeAndSourceFrame) {
    const auto& c = GetParam();
    auto t = c.make();
    EXPECT_EQ(steps::flatten_stacks(*t), c.flattened);
    EXPECT_EQ(layout(*t), c.expected);
    // Checked for the cases with count 0 too: no stack may stay directly in a track, and the new
    // items must name the outer track as their parent, since an item's place is found through its
    // parent.
    for (const auto& track : t->tracks()->children())
        for (const auto& item : dynamic_cast<const otio::Track*>(track.get())->children()) {
            EXPECT_FALSE(dynamic_cast<const otio::Stack*>(item.get()));
            EXPECT_EQ(item->parent(), track.get());
        }
}

// In nest time a covers frames 0 to 30 and b 30 to 70. `shown` is a window in that time: 10 frames
// from 35 show b from its source frame 5.
Retainer<otio::Stack> two_clip_nest(TimeRange shown) {
    return stack("Nest", shown, {video({clip("a", frames(100, 30, 24)), clip("b", frames(0, 40, 24))})});
}

INSTANTIATE_TEST_SUITE_P(
    Nests, FlattenStacks,
    testing::Values(
        NestCase{"two_clips_trimmed_by_the_outer_item",
                 [] {
                     // The window from 10 to 58 shows 20 frames of a from 100 + 10 and 28 of b.
                     // Together they fill the nest's 48 frames, so "after" stays at 24 + 48 = 72.
                     return timeline("Main", {video({clip("before", frames(0, 24, 24)), two_clip_nest(frames(10, 48, 24)),
                                                     clip("after", frames(0, 5, 24))})});
                 },
                 1, "V: before@0+24<0 a@24+20<110 b@44+28<0 after@72+5<0\n"},
        NestCase{"shown_part_inside_one_clip",
                 [] { return timeline("Main", {video({two_clip_nest(frames(35, 10, 24))})}); }, 1, "V: b@0+10<5\n"},
        NestCase{
            "nest_longer_than_its_content_keeps_its_length",
            [] {
                // The window runs to 80 but the content ends at 70. Ten frames of b are followed
                // by a gap of ten, without which "after" would move up to frame 10.
                return timeline("Main", {video({two_clip_nest(frames(60, 20, 24)), clip("after", frames(0, 5, 24))})});
            },
            1, "V: b@0+10<30 _@10+10 after@20+5<0\n"},
        NestCase{"each_use_plays_its_own_kind",
                 [] {
                     // A video track takes the nest's picture and an audio track its sound. Both
                     // start five frames in: 50 + 5 and 70 + 5.
                     const auto nest = [] {
                         return stack("AV", frames(5, 20, 24),
                                      {video({clip("picture", frames(50, 30, 24))}), audio({clip("sound", frames(70, 30, 24))})});
                     };
                     return timeline("Main", {video({gap(frames(0, 12, 24)), nest()}), audio({gap(frames(0, 12, 24)), nest()})});
                 },
                 2, "V: _@0+12 picture@12+20<55\nA: _@0+12 sound@12+20<75\n"},
        NestCase{"audio_only_nest_in_a_video_track_keeps_its_place",
                 [] {
                     // The nest has no video for a video track, so a gap of its 24 frames holds
                     // the place of "after".
                     return timeline("Main", {video({stack("Sound", frames(0, 24, 24), {audio({clip("s", frames(0, 24, 24))})}),
                                                     clip("after", frames(0, 5, 24))})});
                 },
                 0, "V: _@0+24 after@24+5<0\n"},
        NestCase{"further_tracks_follow_their_track_with_gaps_before",
                 [] {
                     // The window from 4 to 14 shows two frames of the upper layer's gap, then
                     // eight of "high". That layer becomes a track right after the first one and
                     // before "title", and opens with a gap of 24 frames for the time of "first".
                     return timeline("Main",
                                     {video({clip("first", frames(0, 24, 24)),
                                             stack("Layers", frames(4, 10, 24),
                                                   {video({clip("low", frames(0, 20, 24))}),
                                                    video({gap(frames(0, 6, 24)), clip("high", frames(200, 10, 24))})})}),
                                      video({clip("title", frames(0, 50, 24))}), audio({clip("music", frames(0, 50, 24))})});
                 },
                 1, "V: first@0+24<0 low@24+10<4\nV: _@0+24 _@24+2 high@26+8<200\nV: title@0+50<0\nA: music@0+50<0\n"},
        NestCase{"fades_around_a_nest_take_its_further_layers",
                 [] {
                     const auto fade = [](double in, double out) {
                         return std::make_shared<otio::Transition>("f", otio::Transition::Type::SMPTE_Dissolve,
                                                                   RationalTime(in, 24), RationalTime(out, 24));
                     };
                     const auto stereo = [] {
                         return stack("Stereo", frames(0, 30, 24),
                                      {audio({clip("L", frames(0, 30, 24))}), audio({clip("R", frames(0, 30, 24))})});
                     };
                     // The second channel gets a track of its own, in which "after" becomes a gap
                     // of the same length. Fades that touch a nest on either side are repeated
                     // there, so that R fades together with L.
                     return timeline("Main", {audio({fade(0, 5), stereo(), fade(5, 5), stereo(), fade(5, 0),
                                                     clip("after", frames(0, 10, 24)), fade(6, 6), stereo()})});
                 },
                 3,
                 "A: X(0,5) L@0+30<0 X(5,5) L@30+30<0 X(5,0) after@60+10<0 X(6,6) L@70+30<0\n"
                 "A: X(0,5) R@0+30<0 X(5,5) R@30+30<0 X(5,0) _@60+10 X(6,6) R@70+30<0\n"},
        NestCase{"further_layer_with_a_fade_of_its_own_keeps_it",
                 [] {
                     const auto fade = [](double in, double out) {
                         return std::make_shared<otio::Transition>("f", otio::Transition::Type::SMPTE_Dissolve,
                                                                   RationalTime(in, 24), RationalTime(out, 24));
                     };
                     // R's own fade of 3 frames takes precedence over the outer one of 5, so its
                     // track does not get two fades at one place.
                     return timeline("Main",
                                     {audio({fade(0, 5), stack("Stereo", frames(0, 30, 24),
                                                               {audio({clip("L", frames(0, 30, 24))}),
                                                                audio({fade(0, 3), clip("R", frames(0, 30, 24))})})})});
                 },
                 1, "A: X(0,5) L@0+30<0\nA: X(0,3) R@0+30<0\n"},
        NestCase{"nest_inside_a_nest_composes_both_ranges",
                 [] {
                     // On its own, this window shows 10 frames of "deep" from 1000 + 50 and then
                     // 20 of "deeper".
                     auto inner = stack("Inner", frames(50, 30, 24),
                                        {video({clip("deep", frames(1000, 60, 24)), clip("deeper", frames(0, 100, 24))})});
                     // The window from 20 to 44 leaves 10 frames of "lead" and the first 14 of the
                     // inner nest: 10 of "deep", then 4 of "deeper".
                     auto outer = stack("Outer", frames(20, 24, 24), {video({clip("lead", frames(0, 30, 24)), inner})});
                     return timeline("Main", {video({outer})});
                 },
                 2, "V: lead@0+10<20 deep@10+10<1050 deeper@20+4<0\n"},
        NestCase{"inner_transitions_inside_the_window_stay",
                 [] {
                     auto dissolve = [](double in, double out) {
                         return std::make_shared<otio::Transition>("d", otio::Transition::Type::SMPTE_Dissolve,
                                                                   RationalTime(in, 24), RationalTime(out, 24));
                     };
                     // The window from 26 to 56 leaves four frames of a before the cut at 30, so
                     // the first dissolve keeps 4 of its 6 frames there. The second, at 50, fits
                     // on both sides and stays whole.
                     return timeline("Main", {video({stack("Cut", frames(26, 30, 24),
                                                           {video({clip("a", frames(0, 30, 24)), dissolve(6, 6),
                                                                   clip("b", frames(0, 20, 24)), dissolve(4, 4),
                                                                   clip("c", frames(0, 30, 24))})})})});
                 },
                 1, "V: a@0+4<26 X(4,6) b@4+20<0 X(4,4) c@24+6<0\n"},
        NestCase{"transition_at_the_window_edge_goes",
                 [] {
                     // The window ends on the cut at 30. No frame of b is shown, so the dissolve
                     // has no second side and is dropped.
                     return timeline("Main",
                                     {video({stack("Edge", frames(0, 30, 24),
                                                   {video({clip("a", frames(0, 30, 24)),
                                                           std::make_shared<otio::Transition>(
                                                               "d", otio::Transition::Type::SMPTE_Dissolve,
                                                               RationalTime(6, 24), RationalTime(6, 24)),
                                                           clip("b", frames(0, 20, 24))})})})});
                 },
                 1, "V: a@0+30<0\n"},
        NestCase{"retimed_inner_clip_moves_through_its_source_at_its_speed",
                 [] {
                     auto fast = clip("fast", frames(100, 40, 24));
                     // Ten nest frames into the clip are 20 source frames at this speed, so the
                     // shown part starts at 100 + 10 * 2 = 120 and not at 110.
                     fast->effects().push_back(std::make_shared<otio::LinearTimeWarp>("", "LinearTimeWarp", 2.0));
                     return timeline("Main", {video({stack("Speed", frames(10, 10, 24), {video({fast})})})});
                 },
                 1, "V: fast@0+10<120\n"},
        NestCase{"nest_at_another_rate",
                 [] {
                     // The window covers seconds 1 to 3 of the nest. One second into p is frame
                     // 275 at 25 fps, or 11 s, which reads as 264 at 24 fps; the cut at 2 s comes
                     // 24 frames into the window.
                     return timeline("Main",
                                     {video({stack("PAL", frames(24, 48, 24),
                                                   {video({clip("p", frames(250, 50, 25)), clip("q", frames(0, 50, 25))})})})});
                 },
                 1, "V: p@0+24<264 q@24+24<0\n"},
        NestCase{"empty_nest_stays_a_gap_of_its_length",
                 [] {
                     // The result takes its 30 frames from the window, not from the 100 frames of
                     // the gap inside.
                     return timeline("Main", {video({stack("Empty", frames(10, 30, 24), {video({gap(frames(0, 100, 24))})}),
                                                     clip("after", frames(0, 5, 24))})});
                 },
                 0, "V: _@0+30 after@30+5<0\n"},
        NestCase{"stack_without_range_shows_all_of_it",
                 [] {
                     // Without a range the window is the whole content, here the 12 frames of w
                     // from its source frame 5.
                     return timeline("Main",
                                     {video({stack("Whole", std::nullopt, {video({clip("w", frames(5, 12, 24))})})})});
                 },
                 1, "V: w@0+12<5\n"}),
    [](const testing::TestParamInfo<NestCase>& info) { return std::string(info.param.label); });

// A use of a nest at another speed plays its content at that speed: each item
// lasts its nest time over the speed and carries the speed; a reverse plays the
// items last to first, each from its last frame; a freeze holds one frame.
struct RetimedCase {
    const char* label;
    std::function<Retainer<otio::Timeline>()> make;
    // Same notation as in the table above, counted in frames of the outer track.
    const char* expected;
    // One entry per clip that carries a speed: a factor, "freeze", or map(t>s,...) from frames
    // since the clip's start to source frames. A clip without a speed effect is left out, but one
    // whose factors multiply to 1 is listed.
    const char* speeds;
};

class RetimedNests : public testing::TestWithParam<RetimedCase> {};

TEST_P(RetimedNests, PlayWhatTheSourcePlays) {
    auto t = GetParam().make();
    // These timelines hold a single nest, so the count is the same for all of them.
    EXPECT_EQ(steps::flatten_stacks(*t), 1);
    EXPECT_EQ(layout(*t), GetParam().expected);
    // The layout alone would not do: a clip can stand at the right place, begin on the right frame
    // and still play at the wrong speed.
    EXPECT_EQ(speeds(*t), GetParam().speeds);
}

// Puts the effect on the nest itself. The nest's range then gives the first nest frame and the
// length in the outer track, not the amount of nest time played: 40 frames from 20 at half speed
// play 20 to 40.
Retainer<otio::Timeline> used_at(Retainer<otio::Stack> nest, Retainer<otio::Effect> speed) {
    nest->effects().push_back(std::move(speed));
    return timeline("Main", {video({nest})});
}

Retainer<otio::Effect> warp(double scalar) {
    return std::make_shared<otio::LinearTimeWarp>("", "LinearTimeWarp", scalar);
}

// A variable speed through (use frame, nest frame) key points at 24 fps.
Retainer<otio::Effect> curve(std::initializer_list<std::pair<double, double>> points) {
    // The values are nest times, not distances from the window's start: for a window from frame 20
    // a curve at normal speed begins with {0, 20}.
    std::vector<otio::TimeMap::Point> map;
    for (const auto& [time, value] : points) map.push_back({RationalTime(time, 24), RationalTime(value, 24)});
    return std::make_shared<otio::TimeMap>("", std::move(map));
}

// A nest with a dissolve at its frame 30, from its frame 24 to 36 (a: nest 0-30
// from source 100, b: nest 30-70 from source 50).
Retainer<otio::Stack> dissolve_nest(TimeRange shown, double in = 6, double out = 6) {
    // `in` and `out` are the dissolve's frames before and after the cut at nest frame 30.
    return stack("Mix", shown,
                 {video({clip("a", frames(100, 30, 24)),
                         std::make_shared<otio::Transition>("d", otio::Transition::Type::SMPTE_Dissolve, RationalTime(in, 24),
                                                            RationalTime(out, 24)),
                         clip("b", frames(50, 40, 24))})});
}

// A worked dissolve, ramp_across_a_dissolve: from use frame 20 the curve gains 1.5 nest frames per
// frame, so it enters the dissolve (24) at 29.33, crosses the cut (30) at 33.33 and leaves (36) at
// 37.33. Frames 30 to 33 show the side of a and 34 to 37 that of b, which gives X(4,4) at frame
// 34. The map of a therefore runs on to 38, and that of b begins at -4.
INSTANTIATE_TEST_SUITE_P(
    Nests, RetimedNests,
    testing::Values(
        // The nest's frames 20 to 40 over 40 frames.
        RetimedCase{"half_speed", [] { return used_at(two_clip_nest(frames(20, 40, 24)), warp(0.5)); },
                    "V: a@0+20<120 b@20+20<0\n", " a:0.5 b:0.5"},
        // Frames 20 to 60 over 20 frames.
        RetimedCase{"double_speed", [] { return used_at(two_clip_nest(frames(20, 20, 24)), warp(2)); },
                    "V: a@0+5<120 b@5+15<0\n", " a:2 b:2"},
        // From frame 40 back to 20: b's first ten frames backwards, then a's last ten.
        RetimedCase{"reverse", [] { return used_at(two_clip_nest(frames(40, 20, 24)), warp(-1)); },
                    "V: b@0+10<10 a@10+10<130\n", " b:-1 a:-1"},
        // Back from the nest's end: the empty part past its content comes first.
        RetimedCase{"reverse_from_past_the_content", [] { return used_at(two_clip_nest(frames(80, 20, 24)), warp(-1)); },
                    "V: _@0+10 b@10+10<40\n", " b:-1"},
        RetimedCase{"reverse_at_half_speed_turns_transitions_round",
                    [] {
                        auto dissolve = [](double in, double out) {
                            return std::make_shared<otio::Transition>("d", otio::Transition::Type::SMPTE_Dissolve,
                                                                      RationalTime(in, 24), RationalTime(out, 24));
                        };
                        // 60 frames at -0.5 go back 30 nest frames, from 56 to 26, so c gives 6 of
                        // them, b 20 and a 4, at twice the length. In and out change places: the
                        // dissolve of 6 and 6 between a and b has 12 frames on b's side, and on
                        // a's side the 4 frames shown become 8.
                        return used_at(stack("Cut", frames(56, 60, 24),
                                             {video({clip("a", frames(0, 30, 24)), dissolve(6, 6), clip("b", frames(0, 20, 24)),
                                                     dissolve(4, 4), clip("c", frames(0, 30, 24))})}),
                                       warp(-0.5));
                    },
                    "V: c@0+12<6 X(8,8) b@12+40<20 X(12,8) a@52+8<30\n", " c:-0.5 b:-0.5 a:-0.5"},
        RetimedCase{"freeze_holds_the_frame_on_show",
                    [] { return used_at(two_clip_nest(frames(35, 24, 24)), std::make_shared<otio::FreezeFrame>()); },
                    "V: b@0+24<5\n", " b:freeze"},
        RetimedCase{"inner_speed_multiplies",
                    [] {
                        auto fast = clip("fast", frames(100, 40, 24));
                        fast->effects().push_back(warp(2));
                        // Ten frames at half speed play five nest frames from nest frame 10. The
                        // clip's own speed of 2 puts that at source 100 + 20 = 120, and 2 * 0.5
                        // leaves a speed of 1.
                        return used_at(stack("Speed", frames(10, 10, 24), {video({fast})}), warp(0.5));
                    },
                    "V: fast@0+10<120\n", " fast:1"},
        RetimedCase{"inner_variable_speed_stretches",
                    [] {
                        auto ramp = clip("ramp", frames(100, 40, 24));
                        ramp->effects().push_back(std::make_shared<otio::TimeMap>(
                            "", std::vector<otio::TimeMap::Point>{{RationalTime(0, 24), RationalTime(100, 24)},
                                                                  {RationalTime(40, 24), RationalTime(160, 24)}}));
                        // Half speed doubles the times of the clip's map and leaves its source
                        // values alone: the point at 40 moves to 80 and still shows frame 160.
                        return used_at(stack("Ramp", frames(0, 80, 24), {video({ramp})}), warp(0.5));
                    },
                    "V: ramp@0+80<100\n", " ramp:map(0>100,80>160)"},
        // A variable speed is played frame by frame: the nest time at each frame of the
        // use (a: nest 0-30 from source 100, b: nest 30-70 from source 0) names the item
        // on show and its source time, each item's run ends on the frame where the
        // curve crosses its cut, and its map keeps the curve's corners.
        RetimedCase{"ramp_up", [] { return used_at(two_clip_nest(frames(0, 40, 24)), curve({{0, 0}, {20, 10}, {40, 40}})); },
                    "V: a@0+34<100 b@34+6<1\n", " a:map(0>100,20>110,34>131) b:map(0>1,6>10)"},
        RetimedCase{"ramp_down",
                    [] { return used_at(two_clip_nest(frames(0, 40, 24)), curve({{0, 0}, {20, 30}, {40, 40}})); },
                    "V: a@0+20<100 b@20+20<0\n", " a:map(0>100,20>130) b:map(0>0,20>10)"},
        // Normal speed up to the cut, then b's first frame held for 20 frames.
        RetimedCase{"hold_in_the_middle",
                    [] { return used_at(two_clip_nest(frames(20, 40, 24)), curve({{0, 20}, {10, 30}, {30, 30}, {40, 40}})); },
                    "V: a@0+10<120 b@10+30<0\n", " b:map(0>0,20>0,30>10)"},
        // The cut at nest frame 30 falls inside use frame 18: a keeps it, b begins a
        // quarter frame into its source.
        RetimedCase{"curve_crossing_an_inner_cut",
                    [] { return used_at(two_clip_nest(frames(20, 40, 24)), curve({{0, 20}, {16, 28}, {40, 46}})); },
                    "V: a@0+19<120 b@19+21<0\n", " a:map(0>120,16>128,19>130.25) b:map(0>0.25,21>16)"},
        // Backwards through a cut: b from its frame 10 down to 0, then a from its end.
        RetimedCase{"curve_turning_back_across_a_cut",
                    [] { return used_at(two_clip_nest(frames(40, 20, 24)), curve({{0, 40}, {20, 20}})); },
                    "V: b@0+10<10 a@10+10<130\n", " b:map(0>10,10>0) a:map(0>130,10>120)"},
        // Through a dissolve the curve plays the frames whose nest time lies in it:
        // it is cut where the curve crosses its cut, as long on each side as the
        // frames that show that side, and each side's map also covers the frames
        // the dissolve shows of it beyond its run.
        RetimedCase{"ramp_across_a_dissolve",
                    [] { return used_at(dissolve_nest(frames(0, 40, 24)), curve({{0, 0}, {20, 10}, {40, 40}})); },
                    "V: a@0+34<100 X(4,4) b@34+6<51\n", " a:map(0>100,20>110,34>131,38>137) b:map(-4>45,0>51,6>60)"},
        RetimedCase{"hold_inside_a_dissolve",
                    [] { return used_at(dissolve_nest(frames(20, 26, 24)), curve({{0, 20}, {7, 27}, {17, 27}, {26, 36}})); },
                    "V: a@0+20<120 X(16,6) b@20+6<50\n",
                    " a:map(0>120,7>127,17>127,20>130,26>136) b:map(-16>44,-13>47,-3>47,0>50,6>56)"},
        RetimedCase{"backwards_across_a_dissolve",
                    [] { return used_at(dissolve_nest(frames(20, 20, 24)), curve({{0, 40}, {20, 20}})); },
                    "V: b@0+10<60 X(5,7) a@10+10<130\n", " b:map(0>60,10>50,17>43) a:map(-5>135,0>130,10>120)"},
        // A use that starts inside a dissolve keeps the part it shows of it; one
        // that starts past its cut shows no mix.
        RetimedCase{"use_starting_inside_a_dissolve",
                    [] { return used_at(dissolve_nest(frames(27, 20, 24)), curve({{0, 27}, {10, 32}, {20, 42}})); },
                    "V: a@0+6<127 X(6,8) b@6+14<50\n", " a:map(0>127,6>130,10>132,14>136) b:map(-6>47,0>50,4>52,14>62)"},
        RetimedCase{"use_starting_past_a_dissolves_cut",
                    [] { return used_at(dissolve_nest(frames(32, 20, 24)), curve({{0, 32}, {10, 37}, {20, 47}})); },
                    "V: b@0+20<52\n", " b:map(0>52,10>57,20>67)"},
        // No frame's nest time lies in the dissolve: the frames show a cut.
        RetimedCase{"dissolve_passed_between_two_frames",
                    [] { return used_at(dissolve_nest(frames(10, 4, 24)), curve({{0, 10}, {1, 40}, {4, 43}})); },
                    "V: a@0+1<110 b@1+3<60\n", " a:map(0>110,1>140)"},
        // A fade from nothing at the nest's start, shown from its first frame.
        RetimedCase{"fade_in_at_the_use_start",
                    [] {
                        // The curve reaches nest frame 5 at use frame 10 and then gains 1.5 per
                        // frame, passing the fade's end at 6 before frame 11. Frames 0 to 10 lie
                        // in the fade, so it lasts 11.
                        return used_at(stack("Fade", frames(0, 20, 24),
                                             {video({std::make_shared<otio::Transition>(
                                                         "f", otio::Transition::Type::SMPTE_Dissolve, RationalTime(0, 24),
                                                         RationalTime(6, 24)),
                                                     clip("a", frames(100, 30, 24))})}),
                                       curve({{0, 0}, {10, 5}, {20, 20}}));
                    },
                    "V: X(0,11) a@0+20<100\n", " a:map(0>100,10>105,20>120)"}),
    [](const testing::TestParamInfo<RetimedCase>& info) { return std::string(info.param.label); });

TEST(FlattenStacks, KeyframesKeepTheirFramesInWhatTheNestShows) {
    using otio::AnyDictionary, otio::AnyVector;
    // A gain from 1 to 2 over the range of what carries it (AAF keyframes count from
    // 0 at its first frame to 1 at its end): on clip a, and on the nest, which shows
    // a's last 20 frames and b's first 20.
    const auto gain = [] {
        // Each keyframe is a pair of time and value, the time being a fraction of the carrier's
        // range. When the range changes, the times have to be rescaled to stay on the same frames.
        const AnyDictionary amplitude{{"_aaf_keyframed_property", true},
                                      {"keyframe_values", AnyVector{AnyVector{0.0, 1.0}, AnyVector{1.0, 2.0}}}};
        return std::make_shared<otio::Effect>(
            "Audio Gain", "Audio Gain", aaf(AnyDictionary{{"Parameters", AnyDictionary{{"Amplitude", amplitude}}}}));
    };
    auto a = clip("a", frames(0, 40, 24));
    a->effects().push_back(gain());
    // The window from 20 to 60 covers the last 20 frames of a and the first 20 of b, so each clip
    // shows half of the nest's gain.
    auto nest = stack("Nest", frames(20, 40, 24), {audio({a, clip("b", frames(0, 40, 24))})});
    nest->effects().push_back(gain());
    auto t = timeline("Main", {audio({nest})});
    ASSERT_EQ(steps::flatten_stacks(*t), 1);
    std::string times;
    for (const auto& c : t->find_children<otio::Clip>()) {
        times += " " + c->name() + ":";
        // The clip's own effects come before those taken over from the nest, which is why a lists
        // two groups of times and b one.
        for (const auto& effect : c->effects()) {
            const auto& parameters =
                *effect->metadata().get("AAF")->as<AnyDictionary>()->get("Parameters")->as<AnyDictionary>();
            // Collects the time of each keyframe, the first of the pair, and leaves the gain value
            // out.
            for (const auto& point :
                 *parameters.get("Amplitude")->as<AnyDictionary>()->get("keyframe_values")->as<AnyVector>())
                times += fmt::format(" {}", *point.as<AnyVector>()->front().as<double>());
            times += ";";
        }
    }
    // a's own gain runs from 20 frames before its shown part to its end; the nest's
    // from a's first shown frame to 20 frames past its end, and over b before it.
    EXPECT_EQ(times, " a: -1 1; 0 2; b: -1 1;");
}

TEST(FlattenStacks, NestStateReachesEveryItemItShows) {
    // The first clip has no name on purpose: in the result it goes by the nest's name, while
    // "named" and "top" keep theirs.
    auto nest = stack("Nest", frames(0, 20, 24),
                      {video({clip("", frames(0, 10, 24)), clip("named", frames(0, 10, 24))}),
                       video({clip("top", frames(0, 20, 24))})});
    // The inner clips are enabled and have no effects, so the ! and the single effect found on
    // each of them below must come from the nest.
    nest->set_enabled(false);
    nest->effects().push_back(std::make_shared<otio::Effect>("blur"));
    nest->markers().push_back(std::make_shared<otio::Marker>("cue", frames(12, 0, 24)));
    auto t = timeline("Main", {video({nest})});
    ASSERT_EQ(steps::flatten_stacks(*t), 1);
    EXPECT_EQ(layout(*t), "V: !Nest@0+10<0 !named@10+10<0\nV: !top@0+20<0\n");
    const auto first = std::dynamic_pointer_cast<otio::Track>(t->tracks()->children()[0]);
    const auto named = std::dynamic_pointer_cast<otio::Item>(first->children()[1]);
    for (const auto& item : t->find_children<otio::Clip>()) EXPECT_EQ(item->effects().size(), 1u) << item->name();
    // The marker at the nest's frame 12 lies on "named", two frames into it.
    ASSERT_EQ(named->markers().size(), 1u);
    EXPECT_EQ(named->markers()[0]->marked_range().start_time(), RationalTime(2, 24));
}

// Through a variable speed a marker lands on the first frame that shows it, in the
// own time of the item there (its first source frame plus the frames since).
TEST(FlattenStacks, MarkersLandWhereTheNestCurveShowsThem) {
    // This marker is on the clip, at its source frame 3, which is nest frame 33. The markers on
    // the nest count in nest time.
    auto b = clip("b", frames(0, 40, 24));
    b->markers().push_back(std::make_shared<otio::Marker>("in b", frames(3, 0, 24)));
    auto nest = stack("Nest", frames(20, 40, 24), {video({clip("a", frames(100, 30, 24)), b})});
    nest->markers().push_back(std::make_shared<otio::Marker>("in a", frames(25, 0, 24)));
    nest->markers().push_back(std::make_shared<otio::Marker>("after the hold", frames(35, 0, 24)));
    // The curve ends at nest frame 40, so no frame of the use reaches 60 and the marker is
    // dropped.
    nest->markers().push_back(std::make_shared<otio::Marker>("never shown", frames(60, 0, 24)));
    // Normal speed to the cut at nest frame 30, held 20 frames, then normal speed.
    nest->effects().push_back(curve({{0, 20}, {10, 30}, {30, 30}, {40, 40}}));
    auto t = timeline("Main", {video({nest})});
    ASSERT_EQ(steps::flatten_stacks(*t), 1);
    std::string placed;
    for (const auto& item : t->find_children<otio::Clip>())
        for (const auto& marker : item->markers())
            placed += fmt::format(" {}:{}@{}", item->name(), marker->name(),
                                  marker->marked_range().start_time().value_rescaled_to(24));
    // "in a" is reached at use frame 5, five frames after a's first shown source frame 120. Nest
    // frame 33 is reached at use frame 33, 23 frames after b begins at 10, so "in b" stands at 23
    // and not at its source frame 3: the 20 held frames count too. In the same way nest frame 35
    // gives 25.
    EXPECT_EQ(placed, " a:in a@125 b:in b@23 b:after the hold@25");
}

TEST(FlattenStacks, CopyCarriesEverythingOfTheClipAndOnlyTopLevelStacksChange) {
    auto inner = clip("inner", frames(0, 24, 24), aaf({{"MobID", "m"}}));
    inner->set_enabled(false);
    inner->markers().push_back(std::make_shared<otio::Marker>("cue"));
    inner->effects().push_back(std::make_shared<otio::Effect>("blur"));
    // The second layer makes the step add a track, while the count stays 1 because it counts nests
    // and not layers.
    auto nested = stack("Nest", frames(0, 24, 24), {video({inner}), video({clip("other", frames(0, 24, 24))})});
    auto dissolve = std::make_shared<otio::Transition>("x", otio::Transition::Type::SMPTE_Dissolve, RationalTime(2, 24),
                                                       RationalTime(2, 24));
    auto first = clip("first", frames(0, 24, 24));
    auto spacer = gap(frames(0, 24, 24));
    auto track = video({first, dissolve, nested, spacer});
    auto plain = audio({clip("a", frames(0, 24, 24)), gap(frames(0, 5, 24))});
    // A copy of the list of pointers, taken before the step runs, so that the comparison below
    // shows whether any child was replaced.
    const auto plain_children = plain->children();
    auto t = timeline("Main", {track, plain});

    EXPECT_EQ(steps::flatten_stacks(*t), 1);
    const auto& kids = track->children();
    ASSERT_EQ(kids.size(), 4u);
    // Retainers compare by address here: the neighbours of the nest must be the same objects, not
    // equal copies, so that pointers held elsewhere stay good.
    EXPECT_EQ(kids[0], first);
    EXPECT_EQ(kids[1], dissolve);
    EXPECT_EQ(kids[3], spacer);
    auto copy = std::dynamic_pointer_cast<otio::Clip>(kids[2]);
    ASSERT_TRUE(copy);
    // The nest's clip, in contrast, is copied. A nest may be used more than once, and a shared
    // clip could not have a parent, a range and a place for each use.
    EXPECT_NE(copy, inner);
    EXPECT_FALSE(copy->enabled());
    EXPECT_EQ(copy->metadata(), inner->metadata());
    EXPECT_EQ(copy->markers().size(), 1u);
    EXPECT_EQ(copy->effects().size(), 1u);
    // The media reference is copied as well, so a later change to the media of one clip does not
    // reach the other.
    EXPECT_NE(copy->media_reference(), inner->media_reference());
    EXPECT_EQ(plain->children(), plain_children);
    // A track without a nest keeps its children and they keep their parent, although a track was
    // added to the same timeline.
    for (const auto& child : plain->children()) EXPECT_EQ(child->parent(), plain.get());
}

} // namespace
