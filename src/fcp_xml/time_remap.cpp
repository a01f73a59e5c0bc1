#include "fcp_xml/time_remap.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "numeric/polyline.h"
#include "otio/time_effect.h"
#include "text/case.h"

namespace fcp_xml {

namespace {

using GraphPoint = numeric::KeyPoint;

Element parameter(Element effect, std::string_view id) {
    for (Element p = effect.child("parameter"); p; p = p.next_sibling("parameter"))
        if (element_text(p.child("parameterid")).value_or("") == id) return p;
    return {};
}

std::optional<double> parameter_number(Element effect, std::string_view id) {
    return number_value(parameter(effect, id).child("value"));
}

// The key frames in retimed time order, one per time; malformed ones are left out.
std::vector<GraphPoint> key_frames(Element effect) {
    std::vector<GraphPoint> points;
    const Element graph = parameter(effect, "graphdict");
    for (Element k = graph.child("keyframe"); k; k = k.next_sibling("keyframe")) {
        const auto when = number_value(k.child("when")), value = number_value(k.child("value"));
        if (when && value) points.push_back({*when, *value});
    }
    std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
    points.erase(std::unique(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.time == b.time; }),
                 points.end());
    return points;
}

constexpr double key_frame_noise = 1e-6;

// Played backwards, `position` (frames from the media's first frame) is where the
// item's first frame begins and the frame below it is on show, so the first source
// time on the frame grid is the whole frame at or above it. The `consumed` frames
// below it must lie in the media: Premiere's rounded virtual key frames, and its
// `out` running past a `duration` rounded down, would otherwise start lower.
double first_backwards(double position, double consumed) {
    return std::max(std::ceil(position - key_frame_noise), std::ceil(consumed - key_frame_noise));
}

// Played forwards, the frame on show at `position` (a map from frame 105.6 shows
// frame 105), but never so high that the `consumed` frames run past the media's
// end: key frames rounded up, or an `in` past the media, would otherwise reach there.
double first_forwards(double position, double consumed, std::optional<double> media_length) {
    const double shown = std::floor(position + key_frame_noise);
    if (!media_length) return shown;
    return std::min(shown, std::max(0.0, std::floor(*media_length - consumed + key_frame_noise)));
}

} // namespace

std::optional<Retiming> retiming_for_filter(Element filter, const RetimedItem& item) {
    const Element effect = filter.child("effect");
    if (!effect || is_disabled(filter)) return std::nullopt;
    if (!text::equal_ignoring_case(element_text(effect.child("effectid")).value_or(""), "timeremap")) return std::nullopt;

    const double speed = parameter_number(effect, "speed").value_or(100) / 100;
    const bool reverse = bool_value(parameter(effect, "reverse").child("value"));
    const std::vector<GraphPoint> graph = key_frames(effect);
    const bool graphed = graph.size() >= 2;
    const bool variable = graphed && parameter_number(effect, "variablespeed").value_or(0) != 0;
    if (!variable && speed == 1 && !reverse) return std::nullopt;

    double position;
    if (graphed) position = numeric::value_on_lines(graph, item.first);
    // A freeze has no retimed time to count `in` in.
    else if (speed == 0) position = item.first;
    else if (reverse && item.duration) position = (*item.duration - item.first) * speed;
    else position = item.first * speed;
    const auto source = [&](double frames) {
        return (opentime::RationalTime(frames, item.rate) + item.media_start).rescaled_to(item.rate);
    };
    const bool constant = !variable && speed != 0;
    const double consumed = speed * item.length;
    const opentime::RationalTime first_frame =
        source(constant ? (reverse ? first_backwards(position, consumed)
                                   : first_forwards(position, consumed, item.media_length))
                        : std::floor(position + key_frame_noise));
    std::string name = name_from_element(effect);

    if (variable) {
        std::vector<otio::TimeMap::Point> points;
        const auto add = [&](double t) {
            points.push_back({opentime::RationalTime(t, item.rate), source(numeric::value_on_lines(graph, item.first + t))});
        };
        add(0);
        for (const GraphPoint& p : graph)
            if (p.time > item.first && p.time < item.first + item.length) add(p.time - item.first);
        add(item.length);
        return Retiming{std::make_shared<otio::TimeMap>(std::move(name), std::move(points)), first_frame};
    }
    if (speed == 0) return Retiming{std::make_shared<otio::FreezeFrame>(std::move(name)), first_frame};
    return Retiming{std::make_shared<otio::LinearTimeWarp>(std::move(name), "LinearTimeWarp", reverse ? -speed : speed),
                    first_frame};
}

} // namespace fcp_xml
