/*
 * Builds clips in memory with FCP7 or AAF effect metadata, passes them to the adjustment
 * functions, and checks the static values and keyframes that come back. The two metadata forms sit
 * under separate keys, "fcp_xml" and "AAF", yet end in the same result types: scale and opacity as
 * fractions, volume in decibels, times at the clip's 25 fps. FCP7 keyframe times are frame counts
 * used as they stand, while AAF times are fractions spread over the clip's source range. The
 * closing tests need no clip: they cover unit conversion, number text and the comparison of an
 * adjustment with its default.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "fcpx_xml/adjustment_values.h"

using namespace fcpx_xml;
using opentime::RationalTime;
using opentime::TimeRange;
using otio::Any;
using otio::AnyDictionary;
using otio::AnyVector;

namespace {

// Clips at 25 fps whose source range starts at 10 s and lasts 4 s.
otio::Clip make_clip(std::vector<otio::Retainer<otio::Effect>> effects) {
    // Because the range starts at frame 250 and not at 0, the expected times show whether the
    // start was added: an FCP7 keyframe at "50" stays at frame 50, while an AAF point at 0 lands
    // on frame 250.
    otio::Clip clip("c", nullptr, TimeRange(RationalTime(250, 25), RationalTime(100, 25)));
    clip.effects() = std::move(effects);
    return clip;
}

// An FCP7 filter effect in the reader's shape: one parameter is a map, several a list.
otio::Retainer<otio::Effect> fcp7_effect(const char* effect_id, std::vector<AnyDictionary> parameters) {
    AnyDictionary e{{"effectid", Any(effect_id)}, {"effectcategory", Any("motion")}};
    // The shape follows the count, so tests with one parameter and tests with two take different
    // paths through the lookup. An empty list of parameters gives an empty list here, not a
    // missing key.
    if (parameters.size() == 1) {
        e["parameter"] = Any(parameters.front());
    } else {
        AnyVector list;
        for (auto& p : parameters) list.push_back(Any(std::move(p)));
        e["parameter"] = Any(std::move(list));
    }
    return std::make_shared<otio::Effect>(effect_id, "", AnyDictionary{{"fcp_xml", Any(std::move(e))}});
}

// Values are passed as text because that is how the tests feed FCP7 numbers in. The same id fills
// both "parameterid" and "name". Without keyframes the "keyframe" key is left out, one keyframe is
// stored as a bare map, and two or more become a list.
AnyDictionary parameter(const char* id, Any value, std::vector<AnyDictionary> keyframes = {}) {
    AnyDictionary p{{"@authoringApp", Any("PremierePro")}, {"parameterid", Any(id)}, {"name", Any(id)}, {"value", std::move(value)}};
    if (keyframes.size() == 1) p["keyframe"] = Any(keyframes.front());
    if (keyframes.size() > 1) {
        AnyVector list;
        for (auto& k : keyframes) list.push_back(Any(std::move(k)));
        p["keyframe"] = Any(std::move(list));
    }
    return p;
}

// The time is text too, which lets a test pass something unreadable such as "x".
AnyDictionary keyframe(const char* when, Any value) { return {{"when", Any(when)}, {"value", std::move(value)}}; }

// Coordinates use a nested map in place of plain text, both as a parameter's value and as a
// keyframe's value.
Any coordinate(const char* horiz, const char* vert) { return Any(AnyDictionary{{"horiz", Any(horiz)}, {"vert", Any(vert)}}); }

otio::Retainer<otio::Effect> aaf_effect(const char* operation, AnyDictionary parameters, const char* effect_name = "") {
    AnyDictionary op;
    // An empty operation leaves "Name" out of the map altogether, so the effect can then be
    // matched only by its own name, given in effect_name.
    if (*operation) op["Name"] = Any(operation);
    return std::make_shared<otio::Effect>(
        effect_name, "", AnyDictionary{{"AAF", Any(AnyDictionary{{"Operation", Any(op)}, {"Parameters", Any(std::move(parameters))}})}});
}

// Each point is a pair of time and value, with time running from 0 at the start of the clip's
// source range to 1 at its end. The points keep the order given, so a test can pass them unsorted
// or with repeated times.
Any keyframed(std::vector<std::pair<double, double>> points) {
    AnyVector values;
    for (auto [t, v] : points) values.push_back(Any(AnyVector{Any(t), Any(v)}));
    return Any(AnyDictionary{{"_aaf_keyframed_property", Any(true)}, {"keyframe_values", Any(std::move(values))}});
}

TEST(Fcp7Adjustments, ScaleWithKeyframesAtTheSourceRate) {
    // FCP7 scale is a percentage, so "50" becomes 0.5 and the keyframe "100" becomes 1. One number
    // fills both x and y.
    const auto clip = make_clip({fcp7_effect(
        "basic", {parameter("scale", Any("50"), {keyframe("0", Any("100")), keyframe("50", Any("50")), keyframe("x", Any("1"))}),
                  parameter("center", coordinate("0.25", "-0.1"))})});
    const auto scale = scale_adjustment(clip);
    // The assertion stops the test here when no adjustment is found, since reading through an
    // empty optional below would be undefined.
    ASSERT_TRUE(scale);
    EXPECT_EQ(scale->x, 0.5);
    EXPECT_EQ(scale->y, 0.5);
    ASSERT_EQ(scale->keyframes.size(), 2u);  // the unreadable "when" is dropped
    // strictly_equal compares value and rate together, so an equal moment expressed at another
    // rate would fail.
    EXPECT_TRUE(scale->keyframes[0].time.strictly_equal(RationalTime(0, 25)));
    EXPECT_EQ(scale->keyframes[0].x, 1);
    EXPECT_TRUE(scale->keyframes[1].time.strictly_equal(RationalTime(50, 25)));
    EXPECT_EQ(scale->keyframes[1].y, 0.5);
    const auto t = transform_adjustment(clip);
    ASSERT_TRUE(t.position);
    EXPECT_EQ(t.position->x, 0.25);
    EXPECT_EQ(t.position->y, -0.1);
    // A property with no parameter in the effect stays empty and is not filled with a default, so
    // callers can tell absent from zero.
    EXPECT_FALSE(t.rotation);
    EXPECT_FALSE(t.anchor);
}

TEST(Fcp7Adjustments, FirstMatchingEffectDecidesAndIdsCompareAsSpecified) {
    // The first "basic" has no rotation: the second is not examined, AAF is tried.
    const auto clip = make_clip({fcp7_effect("BASIC", {parameter("scale", Any("100"))}),
                           fcp7_effect("basic", {parameter("rotation", Any("45"))}),
                           aaf_effect("Video Rotation", AnyDictionary{{"Rotation", Any(12.5)}})});
    const auto rotation = transform_adjustment(clip).rotation;
    ASSERT_TRUE(rotation);
    // The result is 12.5 and not 45: the search ends at the first effect with a matching id even
    // when that effect lacks the parameter, and only then turns to AAF.
    EXPECT_EQ(rotation->value, 12.5);
    EXPECT_TRUE(fcp7_parameter(clip, "basic", "scale"));  // "BASIC" matches "basic"
    EXPECT_FALSE(fcp7_parameter(clip, "basic", "Scale"));  // parameter ids match exactly
}

TEST(Fcp7Adjustments, CoordinatesNeedBothAxes) {
    const auto clip = make_clip({fcp7_effect(
        "basic", {parameter("center", Any(AnyDictionary{{"horiz", Any("0.1")}})),
                  parameter("centerOffset", coordinate("0.1", "-0.2"), {keyframe("5", coordinate("1", "2")), keyframe("6", Any("flat"))})})});
    // With "horiz" but no "vert" the whole coordinate is rejected; the missing axis is not taken
    // as 0.
    EXPECT_FALSE(fcp7_coordinate(clip, "center"));
    const auto anchor = fcp7_coordinate(clip, "centerOffset");
    ASSERT_TRUE(anchor);
    // The static value does not depend on the keyframes being good: the one at "6" holds plain
    // text instead of a coordinate and is dropped, while the one at "5" is kept.
    EXPECT_EQ(pair_string(anchor->x, anchor->y), "0.1 -0.2");
    ASSERT_EQ(anchor->keyframes.size(), 1u);
    EXPECT_EQ(anchor->keyframes[0].x, 1);
    EXPECT_EQ(anchor->keyframes[0].y, 2);
}

TEST(Fcp7Adjustments, OpacityAndVolume) {
    const auto clip = make_clip({fcp7_effect("opacity", {parameter("opacity", Any("100"), {keyframe("0", Any("100")), keyframe("10", Any("0"))})}),
                                 fcp7_effect("audiolevels", {parameter("level", Any("0.5"))})});
    const auto opacity = opacity_adjustment(clip);
    ASSERT_TRUE(opacity);
    // Opacity is a percentage here, so "100" gives 1. Comparing the formatted text checks ten
    // significant digits and ignores noise in the last bits of a double.
    EXPECT_EQ(format_number(opacity->value), "1");
    ASSERT_EQ(opacity->keyframes.size(), 2u);
    EXPECT_EQ(format_number(opacity->keyframes[1].value), "0");
    const auto volume = volume_adjustment(clip);
    ASSERT_TRUE(volume);
    // An audio level is a linear factor: 20 * log10(0.5) is about -6.0206 dB.
    EXPECT_EQ(format_number(volume->value), "-6.020599913");

    // Zero has no finite logarithm, so silence is given as the floor of -100 dB. A factor of 1 is
    // exactly 0 dB.
    EXPECT_EQ(volume_adjustment(make_clip({fcp7_effect("audiolevels", {parameter("level", Any("0"))})}))->value, -100);
    EXPECT_EQ(volume_adjustment(make_clip({fcp7_effect("audiolevels", {parameter("level", Any("1"))})}))->value, 0);
    // A parameter with keyframes but no readable value is ignored as a whole.
    EXPECT_FALSE(opacity_adjustment(make_clip({fcp7_effect("opacity", {parameter("opacity", Any(), {keyframe("0", Any("50"))})})})));
}

// A filter the editor switched off, as the reader gives it.
otio::Retainer<otio::Effect> off(otio::Retainer<otio::Effect> effect) {
    // This changes the effect in place, and copies of the pointer share that effect. Pass a
    // freshly built one: switching off the shared "levels" below would switch it off in the other
    // cases as well.
    effect->set_enabled(false);
    return effect;
}

// Premiere's clip gain, and the levels of a nest the clip plays in: filters of
// their own whose decibels add to the clip's levels'.
TEST(Fcp7Adjustments, ClipGainAddsToTheLevels) {
    // The gain filter already holds decibels, so "3" adds 3 as it stands, unlike the linear
    // "level".
    const auto gain = [](const char* db) {
        return fcp7_effect("{61756678, 4761696e, 4b657947}", {parameter("Gain(dB)", Any(db))});
    };
    // The static level 0.5 is about -6.02 dB and the keyframes are 0 dB and silence. Adding 3 dB
    // gives about -3.02 for the value and 3 for the first keyframe, but the silent one stays at
    // -100 and does not rise to -97. A constant nest level of 2 adds about 6.02, bringing the
    // static value back to 0.
    const auto levels = fcp7_effect("audiolevels", {parameter("level", Any("0.5"), {keyframe("250", Any("1")), keyframe("300", Any("0"))})});
    struct Case {
        const char* what;
        std::vector<otio::Retainer<otio::Effect>> effects;
        const char* amount;
        std::vector<const char*> keyframes;
    } cases[] = {
        {"gain alone", {gain("-12")}, "-12", {}},
        {"gain after levels", {levels, gain("3")}, "-3.020599913", {"3", "-100"}},
        {"gain before levels", {gain("3"), levels}, "-3.020599913", {"3", "-100"}},
        {"two gains", {gain("-6"), gain("-9")}, "-15", {}},
        {"no gain", {levels}, "-6.020599913", {"0", "-100"}},
        {"gain switched off", {levels, off(gain("3"))}, "-6.020599913", {"0", "-100"}},
        {"levels switched off",
         {off(fcp7_effect("audiolevels", {parameter("level", Any("2"))})), gain("-3")},
         "-3",
         {}},
        // A nest's levels follow the clip's own among its effects.
        {"nest levels after the clip's",
         {levels, fcp7_effect("audiolevels", {parameter("level", Any("2"))})},
         "0",
         {"6.020599913", "-100"}},
        {"keyframed nest levels left alone", {levels, levels}, "-6.020599913", {"0", "-100"}},
    };
    // The order of gain and levels must not matter, and a filter that is switched off must add
    // nothing. A second levels filter with keyframes of its own is not combined, so the first
    // one's result stands unchanged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto volume = volume_adjustment(make_clip(c.effects));
        ASSERT_TRUE(volume);
        EXPECT_EQ(format_number(volume->value), c.amount);
        // The sizes must agree before the loop, which indexes both lists by the same counter.
        ASSERT_EQ(volume->keyframes.size(), c.keyframes.size());
        for (std::size_t i = 0; i < c.keyframes.size(); ++i)
            EXPECT_EQ(format_number(volume->keyframes[i].value), c.keyframes[i]);
    }
    // A gain of 0 dB does yield an adjustment, but one equal to the default, so it counts as no
    // change.
    EXPECT_FALSE(scalar_changed(volume_adjustment(make_clip({gain("0")})), 0));
}

// Premiere's track volume: the track's own Audio Levels, on every clip of it, when constant.
TEST(Fcp7Adjustments, TrackLevelScalesItsClips) {
    // The track carries its filter as raw metadata and not as an effect object. That is why the
    // switched-off state is given here as "enabled" text, where the clip tests use set_enabled. An
    // empty string leaves the key out, which counts as on.
    const auto track_with = [](AnyDictionary level, const char* enabled) {
        AnyDictionary effect{{"effectid", Any("audiolevels")}, {"parameter", Any(std::move(level))}};
        AnyDictionary filter{{"effect", Any(effect)}};
        if (*enabled) filter["enabled"] = Any(enabled);
        return std::make_shared<otio::Track>("A1", std::nullopt, otio::Track::Kind::audio,
                                             AnyDictionary{{"fcp_xml", Any(AnyDictionary{{"filter", Any(filter)}})}});
    };
    struct Case {
        const char* what;
        AnyDictionary track_level;
        std::vector<otio::Retainer<otio::Effect>> effects;
        const char* amount; // nullptr: no volume
        const char* enabled = ""; // the filter's `enabled`; "" for none
    } cases[] = {
        {"track alone", parameter("level", Any("2")), {}, "6.020599913"},
        {"track and clip levels",
         parameter("level", Any("2")),
         {fcp7_effect("audiolevels", {parameter("level", Any("0.25"))})},
         "-6.020599913"},
        {"track and clip gain",
         parameter("level", Any("0.5")),
         {fcp7_effect("gain", {parameter("Gain(dB)", Any("-6"))})},
         "-12.02059991"},
        {"keyframed track level",
         parameter("level", Any("2"), {keyframe("0", Any("1")), keyframe("9", Any("2"))}),
         {},
         nullptr},
        {"track level switched on", parameter("level", Any("2")), {}, "6.020599913", "TRUE"},
        {"track level switched off", parameter("level", Any("2")), {}, nullptr, "FALSE"},
    };
    // Track and clip levels multiply, so their decibels add: 2 * 0.25 = 0.5, about -6.02 dB, and
    // 0.5 with a -6 dB gain gives about -12.02. A track level with keyframes is ignored, which
    // leaves a clip without effects with no volume at all.
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto track = track_with(c.track_level, c.enabled);
        auto clip = std::make_shared<otio::Clip>("c", nullptr, TimeRange(RationalTime(250, 25), RationalTime(100, 25)));
        clip->effects() = c.effects;
        // volume_adjustment receives only the clip, so the track's level can reach it only through
        // the parent link made here. The track must stay alive until that call returns.
        track->append_child(clip);
        const auto volume = volume_adjustment(*clip);
        ASSERT_EQ(volume.has_value(), c.amount != nullptr);
        if (c.amount) {
            EXPECT_EQ(format_number(volume->value), c.amount);
        }
    }
}

TEST(Fcp7Adjustments, NoKeyframesWithoutSourceRange) {
    // The media has an available range but the clip has no source range, and the first does not
    // stand in for the second. The static 90 survives while both keyframes are dropped.
    otio::Clip clip("c", std::make_shared<otio::ExternalReference>("file:///a.mov", TimeRange(RationalTime(0, 25), RationalTime(10, 25))));
    clip.effects() = {fcp7_effect("basic", {parameter("rotation", Any("90"), {keyframe("0", Any("0")), keyframe("5", Any("90"))})})};
    const auto rotation = transform_adjustment(clip).rotation;
    ASSERT_TRUE(rotation);
    EXPECT_EQ(rotation->value, 90);
    EXPECT_TRUE(rotation->keyframes.empty());
}

TEST(AafAdjustments, ParametersConstantAndKeyframed) {
    // A null pointer stands for a parameter that was not found and gives no value, so callers can
    // pass a lookup result straight in.
    EXPECT_EQ(aaf_parameter(nullptr).value, std::nullopt);
    const Any text("0.25");
    EXPECT_EQ(aaf_parameter(&text).value, 0.25);
    const Any points = keyframed({{0, 1.2}, {1, 1.5}});
    const AafParameter p = aaf_parameter(&points);
    // A keyframed parameter has no separate static value, so the first point's 1.2 serves as one.
    EXPECT_EQ(p.value, 1.2);
    ASSERT_EQ(p.points.size(), 2u);
    // Of the three entries, one has a time but no value and one is not a pair, so both are
    // skipped. The last is read although its numbers are text, and as the first usable point it
    // also sets the value to 2.
    const Any odd(AnyDictionary{{"_aaf_keyframed_property", Any(true)},
                                {"keyframe_values", Any(AnyVector{Any(AnyVector{Any(0.5)}), Any("x"), Any(AnyVector{Any("0.5"), Any("2")})})}});
    const AafParameter q = aaf_parameter(&odd);
    ASSERT_EQ(q.points.size(), 1u);
    EXPECT_EQ(q.value, 2);
    // The keyframed flag without any points leaves nothing to take a value from.
    const Any empty(AnyDictionary{{"_aaf_keyframed_property", Any(true)}});
    EXPECT_FALSE(aaf_parameter(&empty).value);
}

TEST(AafAdjustments, KeyframeTimesRunOverTheUsedRange) {
    const auto clip = make_clip({});
    // The time is the source start plus the fraction of the duration: 250 + 0.5 * 100 = frame 300.
    // The ends 0 and 1 give frames 250 and 350.
    EXPECT_TRUE(aaf_keyframe_time(clip, 0.5).strictly_equal(RationalTime(300, 25)));
    EXPECT_TRUE(aaf_keyframe_time(clip, 0).strictly_equal(RationalTime(250, 25)));
    EXPECT_TRUE(aaf_keyframe_time(clip, 1).strictly_equal(RationalTime(350, 25)));
}

TEST(AafAdjustments, PairsAndTheirKeyframes) {
    {
        // With only the x offset present, y falls back to 0, unlike an FCP7 coordinate, which
        // needs both axes.
        const auto clip = make_clip({aaf_effect("Video Position", AnyDictionary{{"Position OffsetX", Any(0.1)}})});
        const auto position = transform_adjustment(clip).position;
        ASSERT_TRUE(position);
        EXPECT_EQ(position->x, 0.1);
        EXPECT_EQ(position->y, 0.0);
        EXPECT_TRUE(position->keyframes.empty());
    }
    {  // Differing keyframe times: no keyframes, the static value is each first point.
        // The axes are keyed at 0 and 1 against 0 and 0.5. No values are interpolated to fill the
        // gaps, so the animation is dropped as a whole.
        const auto clip = make_clip({aaf_effect("Video Scale", AnyDictionary{{"ScaleX", keyframed({{0, 1.1}, {1, 1.2}})},
                                                                           {"ScaleY", keyframed({{0, 0.9}, {0.5, 0.8}})}})});
        const auto scale = scale_adjustment(clip);
        ASSERT_TRUE(scale);
        EXPECT_EQ(scale->x, 1.1);
        EXPECT_EQ(scale->y, 0.9);
        EXPECT_TRUE(scale->keyframes.empty());
    }
    {  // Only x keyframed: y stays the static value.
        const auto clip = make_clip({aaf_effect("Video Scale", AnyDictionary{{"ScaleX", keyframed({{0, 1.2}, {1, 1.5}})}, {"ScaleY", Any(1.0)}})});
        const auto scale = aaf_scale(clip);
        ASSERT_TRUE(scale);
        EXPECT_EQ(scale->x, 1.2);
        EXPECT_EQ(scale->y, 1.0);
        ASSERT_EQ(scale->keyframes.size(), 2u);
        EXPECT_TRUE(scale->keyframes[0].time.strictly_equal(RationalTime(250, 25)));
        EXPECT_TRUE(scale->keyframes[1].time.strictly_equal(RationalTime(350, 25)));
        EXPECT_EQ(scale->keyframes[1].x, 1.5);
        EXPECT_EQ(scale->keyframes[1].y, 1.0);
    }
    {  // Both keyframed at the same times (after rounding to 12 places): ascending, later duplicate wins.
        // The x time 0.5000000000001 rounds to 0.5 and so pairs with y. At 0.5, y is given as 4
        // and later as 7, and 7 is kept. Three distinct times remain, sorted although x lists its
        // point at 1 first.
        const auto clip = make_clip({aaf_effect("Video Anchor Point",
                                                AnyDictionary{{"Anchor OffsetX", keyframed({{1, 5}, {0, 1}, {0.5000000000001, 3}})},
                                                              {"Anchor OffsetY", keyframed({{0, 2}, {0.5, 4}, {1, 6}, {0.5, 7}})}})});
        const auto anchor = transform_adjustment(clip).anchor;
        ASSERT_TRUE(anchor);
        ASSERT_EQ(anchor->keyframes.size(), 3u);
        EXPECT_TRUE(anchor->keyframes[1].time.strictly_equal(RationalTime(300, 25)));
        EXPECT_EQ(anchor->keyframes[1].x, 3);
        EXPECT_EQ(anchor->keyframes[1].y, 7);
        EXPECT_EQ(anchor->keyframes[2].x, 5);
    }
}

TEST(AafAdjustments, ScalarsOperationNamesAndParameterOrder) {
    // "Opacity" comes first in the name order, whatever the map order.
    const auto both = make_clip({aaf_effect("Video Opacity", AnyDictionary{{"Level", Any(50.0)}, {"Opacity", Any(0.5)}})});
    // Both parameters would give 0.5 here, the "Level" of 50 as a percentage and the "Opacity" as
    // a fraction.
    EXPECT_EQ(opacity_adjustment(both)->value, 0.5);
    // Matched by the effect's own name when the operation has no name.
    const auto unnamed = make_clip({aaf_effect("", AnyDictionary{{"Level", Any("50")}}, "Opacity")});
    EXPECT_EQ(opacity_adjustment(unnamed)->value, 0.5);
    // Amplitude is linear, so the points 1 and 2 become 0 dB and about 6.02 dB, and the static
    // value comes from the first point.
    const auto gain = make_clip({aaf_effect("Audio Gain", AnyDictionary{{"Amplitude", keyframed({{0, 1}, {1, 2}})}})});
    const auto volume = volume_adjustment(gain);
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->value, 0);
    ASSERT_EQ(volume->keyframes.size(), 2u);
    EXPECT_EQ(format_number(volume->keyframes[1].value), "6.020599913");
    // No effect matching the wanted operation gives no map at all, which is distinct from a match
    // whose map is empty.
    EXPECT_FALSE(aaf_effect_parameters(make_clip({aaf_effect("Video Scale", {})}), {"Video Position"}));
    // A matching effect without parameters gives an empty map, hence no value.
    EXPECT_FALSE(transform_adjustment(make_clip({aaf_effect("Video Rotation", {})})).rotation);
}

TEST(AafAdjustments, ClipPanRunsFromLeftToRight) {
    const auto clip = make_clip({aaf_effect("Audio Pan", AnyDictionary{{"Pan", keyframed({{0, 0.25}, {1, 1}})}})});
    const auto pan = pan_adjustment(clip, false);
    ASSERT_TRUE(pan);
    // AAF pan runs from 0 to 1 and the result from -100 to 100, so 0.25 gives (0.25 * 2 - 1) * 100
    // = -50 and 1 gives 100.
    EXPECT_EQ(pan->value, -50);
    ASSERT_EQ(pan->keyframes.size(), 2u);
    EXPECT_TRUE(pan->keyframes[1].time.strictly_equal(RationalTime(350, 25)));
    EXPECT_EQ(pan->keyframes[1].value, 100);
    EXPECT_FALSE(pan_adjustment(make_clip({}), false));
}

// A clip's own gain and those of the nests it plays in all act: their product,
// keyed wherever one of them is.
TEST(AafAdjustments, GainFoundByOperationIdAndMediaComposerAutomation) {
    // The name is present but empty, as is the effect's own name, so only the identification can
    // mark this effect as a gain.
    const auto with_id = [](AnyDictionary parameters) {
        AnyDictionary op{{"Identification", Any("9d2ea894-0968-11d3-8a38-0050040ef7d2")}, {"Name", Any("")}};
        return std::make_shared<otio::Effect>(
            "", "", AnyDictionary{{"AAF", Any(AnyDictionary{{"Operation", Any(op)}, {"Parameters", Any(std::move(parameters))}})}});
    };
    const auto gain = [](otio::Any amplitude) { return aaf_effect("Audio Gain", AnyDictionary{{"Amplitude", amplitude}}); };
    struct Case {
        const char* name;
        std::vector<otio::Retainer<otio::Effect>> effects;
        double value;
        std::vector<double> keyframes;  // linear gains
        std::vector<double> times;      // seconds into the clip's source time; empty: not checked
    };
    // Gains multiply as linear factors: 2 with automation ratios of 1 and 0.25 gives 2 and 0.5. In
    // the last case the second gain holds 4 throughout, while the first runs from 1 to 2 and is
    // interpolated to 1.5 at the midpoint, giving 4, 6 and 8. Interpolating in decibels would give
    // about 5.66 there instead of 6.
    const Case cases[] = {
        {"unnamed Pro Tools gain with automation", {with_id({{"Amplitude", keyframed({{0, 0.5}, {0.5, 2}})}})}, 0.5, {0.5, 2}, {}},
        {"clip gain times its automation ratio",
         {aaf_effect("Audio Gain", AnyDictionary{{"Amplitude", Any("2")}, {"AvidControlClipRatio", keyframed({{0, 1}, {0.5, 0.25}})}})},
         2, {2, 0.5}, {}},
        {"automation without clip gain", {aaf_effect("Audio Gain", AnyDictionary{{"AvidControlClipRatio", keyframed({{0.4, 4}})}})}, 4, {4}, {}},
        {"a clip's gain in a nest with a gain", {gain(Any("0.5")), gain(Any("4"))}, 2, {}, {}},
        {"a clip's gain in a nest with automation", {gain(Any("0.5")), with_id({{"Amplitude", keyframed({{0, 1}, {1, 4}})}})},
         0.5, {0.5, 2}, {10, 14}},
        {"automations keyed at different times", {gain(keyframed({{0, 1}, {1, 2}})), gain(keyframed({{0.5, 4}}))},
         4, {4, 6, 8}, {10, 12, 14}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto volume = volume_adjustment(make_clip(c.effects));
        ASSERT_TRUE(volume);
        // The table holds linear gains, so the expected side goes through the same conversion to
        // decibels. The static value is the product of the first values, not the loudest or the
        // last.
        EXPECT_EQ(format_number(volume->value), format_number(linear_to_db(c.value)));
        ASSERT_EQ(volume->keyframes.size(), c.keyframes.size());
        for (std::size_t i = 0; i < c.keyframes.size(); ++i) {
            EXPECT_EQ(format_number(volume->keyframes[i].value), format_number(linear_to_db(c.keyframes[i])));
            if (!c.times.empty()) {
                // A time of 10 s is the start of the source range and 14 s its end, so the AAF
                // fractions 0, 0.5 and 1 become 10, 12 and 14.
                EXPECT_EQ(volume->keyframes[i].time.to_seconds(), c.times[i]);
            }
        }
    }
}

TEST(Conversions, OpacityFractionAndDecibels) {
    // The unit is chosen by size: anything above 1 is a percentage and is divided by 100, while 1
    // and below is already a fraction. So 1 means fully opaque, not one percent, and 1.5 becomes
    // 0.015.
    EXPECT_EQ(opacity_fraction(50), 0.5);
    EXPECT_EQ(opacity_fraction(100), 1);
    EXPECT_EQ(opacity_fraction(0.5), 0.5);
    EXPECT_EQ(opacity_fraction(1), 1);
    EXPECT_EQ(opacity_fraction(1.5), 0.015);
    // Negative factors share the -100 dB floor with zero, which avoids the logarithm of a negative
    // number.
    EXPECT_EQ(linear_to_db(-1), -100);
    EXPECT_EQ(linear_to_db(1), 0);
    EXPECT_NEAR(linear_to_db(2), 6.0206, 1e-4);
}

TEST(NumberText, Table) {
    // Ten significant digits are kept, trailing zeros are dropped, and exponents appear below
    // 0.0001 and from 1e10 up. Tiny values such as 1e-13 become "0" without a sign. The last two
    // large numbers are exact ties, which go to the even digit: 12345678905 rounds down to end in
    // 0 and 12345678915 rounds up to end in 2.
    const std::vector<std::pair<double, const char*>> cases = {
        {1, "1"},          {0.5, "0.5"},    {1.0 / 3, "0.3333333333"},  {2.0 / 3, "0.6666666667"},
        {0.0001, "0.0001"}, {0.00001, "1e-05"}, {12345678901, "1.23456789e+10"}, {-90, "-90"},
        {1e-13, "0"},      {-1e-13, "0"},   {20 * std::log10(0.5), "-6.020599913"}, {999999999.9, "999999999.9"},
        {1e10, "1e+10"},   {12345678905, "1.23456789e+10"}, {12345678915, "1.234567892e+10"}, {1e-11, "1e-11"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(format_number(value), text) << value;
    EXPECT_EQ(pair_string(0.1, -0.2), "0.1 -0.2");
}

// C's %.10g rounds the exact value ties-to-even; the number text must agree on any double.
TEST(NumberText, AgreesWithPrintfOnRandomDoubles) {
    // The fixed seed gives the same doubles on each run, so a failure can be repeated.
    std::mt19937_64 rng(7);
    for (int i = 0; i < 20000; ++i) {
        uint64_t bits = rng();
        double value;
        // Random bits taken as a double reach very large and very small magnitudes, which a
        // uniform range would hardly touch.
        std::memcpy(&value, &bits, sizeof value);
        // Infinities and NaN are left out, and so are values under 1e-12, since format_number
        // turns tiny values into "0" where printf would write them with an exponent.
        if (!std::isfinite(value) || std::fabs(value) < 1e-12) continue;
        char text[64];
        std::snprintf(text, sizeof text, "%.10g", value);
        EXPECT_EQ(format_number(value), text);
    }
}

TEST(ChangeTests, CloseToTheDefaults) {
    // An adjustment that is absent counts as unchanged.
    EXPECT_FALSE(pair_changed(std::nullopt, {1, 1}));
    EXPECT_FALSE(pair_changed(PairAdjustment{1 + 1e-12, 1, {}}, {1, 1}));
    // The static pair equals the default, but one keyframe with y at 0.5 is enough to count as a
    // change.
    EXPECT_TRUE(pair_changed(PairAdjustment{1, 1, {{RationalTime(0, 25), 1, 0.5}}}, {1, 1}));
    // Closeness is relative to the size of the numbers, so 1 + 1e-12 is close to 1 while 1e-13 is
    // not close to 0.
    EXPECT_TRUE(scalar_changed(ScalarAdjustment{1e-13, {}}, 0));  // against 0 only 0 is close
    // Having keyframes is not a change in itself; a keyframe must differ from the default.
    EXPECT_FALSE(scalar_changed(ScalarAdjustment{0, {{RationalTime(0, 25), 0}}}, 0));
    EXPECT_TRUE(scalar_changed(ScalarAdjustment{1, {{RationalTime(0, 25), 0.5}}}, 1));
}

} // namespace
