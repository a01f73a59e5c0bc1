/*
 * Turns a clip's enabled time effects into points pairing clip time with source time. Effects are
 * walked in order: the first variable map ends the walk and is fitted to the clip's range, while
 * constant speeds multiply into one straight line between two points. An empty result stands for
 * normal speed, and a clip without a source range gives it whatever its effects.
 */
#include "fcpx_xml/time_map.h"

#include <algorithm>

#include "fcpx_xml/adjustment_values.h"
#include "fcpx_xml/metadata_values.h"
#include "otio/time_effect.h"
#include "text/case.h"

namespace fcpx_xml {

namespace {

// The source time at `time` on the line through a and b.
otio::RationalTime on_line(const TimePoint& a, const TimePoint& b, otio::RationalTime time) {
    const double span = (b.time - a.time).to_seconds();
    // Points at the same time have no slope; using 0 holds a's value instead of dividing by zero.
    const double slope = span == 0 ? 0 : (b.value - a.value).to_seconds() / span;
    const double rate = a.value.rate();
    return a.value + otio::RationalTime(slope * (time - a.time).value_rescaled_to(rate), rate);
}

// Variable speed: the map's points moved into the clip's time, extended to its
// first frame (which shows the source range's start) and continued to its end.
std::vector<TimePoint> variable_points(const otio::TimeMap& map, otio::TimeRange range) {
    const otio::RationalTime first = range.start_time();
    const otio::RationalTime last = range.end_time_exclusive();
    std::vector<TimePoint> points;
    // Only the time is shifted by the clip's start; the value is taken unchanged as source time.
    for (const auto& p : map.points()) points.push_back({first + p.time, p.value});
    if (points.empty()) return points;
    if (first < points.front().time) points.insert(points.begin(), {first, first});
    if (points.back().time < last) {
        const TimePoint& end = points.back();
        // With 100->100 and 124->148 at one rate, the slope is 2, so a clip ending at 148 gets
        // 196. A lone point is paired with itself and its value is held.
        const TimePoint& before = points.size() > 1 ? points[points.size() - 2] : end;
        points.push_back({last, on_line(before, end, last)});
    }
    return points;
}

} // namespace

std::vector<TimePoint> time_points_of(const otio::Clip& clip) {
    if (!clip.source_range()) return {};
    const otio::TimeRange range = *clip.source_range();
    double scalar = 1;
    bool warped = false;
    for (const auto& effect : clip.effects()) {
        if (!effect || !effect->enabled()) continue;
        // This drops any scalar gathered so far, and a map without points yields an empty result.
        if (const auto* map = dynamic_cast<const otio::TimeMap*>(effect.get())) return variable_points(*map, range);
        if (const auto* warp = dynamic_cast<const otio::LinearTimeWarp*>(effect.get())) {
            scalar *= warp->time_scalar();
            warped = true;
        }
    }
    // Speeds of 2 and 0.5 cancel to 1 and need no points, though has_speed_effect still reports
    // them.
    if (!warped || scalar == 1) return {};
    const otio::RationalTime first = range.start_time();
    const otio::RationalTime length = range.duration();
    // From frame 10, 48 frames at speed 2 give 10->10 and 58->106.
    return {{first, first},
            {first + length, first + otio::RationalTime(length.value() * scalar, length.rate())}};
}

bool has_speed_effect(const otio::Clip& clip) {
    return std::any_of(clip.effects().begin(), clip.effects().end(), [](const auto& effect) {
        return effect && effect->enabled() && dynamic_cast<const otio::TimeEffect*>(effect.get());
    });
}

bool blends_frames(const otio::Clip& clip) {
    const otio::AnyDictionary* parameter = fcp7_parameter(clip, "timeremap", "frameblending");
    return parameter && text::equal_ignoring_case(metadata_text(parameter->get("value")), "true");
}

} // namespace fcpx_xml
