#include "aaf/time_warp.h"

#include <cmath>
#include <vector>

#include "aaf/metadata.h"
#include "numeric/polyline.h"

namespace aaf {

namespace {

using Point = numeric::KeyPoint;

// Avid's speed offset map: the source offset (from the input's first frame) at
// each frame of the group, in edit units.
std::vector<Point> offset_map(const otio::AnyDictionary& parameters) {
    std::vector<Point> points;
    const otio::Any* param = parameters.get("PARAM_SPEED_OFFSET_MAP_U");
    const auto* map = param ? param->as<otio::AnyDictionary>() : nullptr;
    const otio::Any* values = map ? map->get("keyframe_values") : nullptr;
    const auto* list = values ? values->as<otio::AnyVector>() : nullptr;
    if (!list) return points;
    for (const auto& element : *list) {
        const auto* pair = element.as<otio::AnyVector>();
        if (!pair || pair->size() != 2) continue;
        auto t = number_of((*pair)[0]), v = number_of((*pair)[1]);
        if (t && v && (points.empty() || *t > points.back().time)) points.push_back({*t, *v});
    }
    return points;
}

// The map at whole frames only, since the host reads key times on the frame
// grid: a point between frames (Avid's maps hold two per frame) gives way to the
// frames either side of it, taken from the map. Each frame still shows the
// source frame the map gives it; only the motion between frames, which no frame
// shows, is simplified.
std::vector<Point> on_frames(const std::vector<Point>& map) {
    std::vector<Point> points;
    const auto add = [&](Point p) {
        if (points.empty() || p.time > points.back().time) points.push_back(p);
    };
    for (const auto& p : map) {
        const double before = std::floor(p.time), after = std::ceil(p.time);
        if (before == after) {
            add(p);
            continue;
        }
        add({before, numeric::value_on_lines(map, before)});
        add({after, numeric::value_on_lines(map, after)});
    }
    return points;
}

bool on_one_line(const std::vector<Point>& p) {
    const double slope = (p.back().value - p.front().value) / (p.back().time - p.front().time);
    for (const auto& q : p)
        if (std::abs(p.front().value + slope * (q.time - p.front().time) - q.value) > 1e-6) return false;
    return true;
}

// SpeedRatio is the group's length over the source length ("2" for half speed);
// Avid writes a freeze as a ratio of the whole group to one frame.
std::optional<double> speed_from_ratio(const otio::AnyDictionary& parameters, double length) {
    for (const char* key : {"SpeedRatio", "Speed Ratio"})
        if (const otio::Any* v = parameters.get(key))
            if (auto ratio = number_of(*v); ratio && *ratio != 0 && std::isfinite(*ratio))
                return length > 1 && *ratio == length ? 0 : 1 / *ratio;
    return std::nullopt;
}

} // namespace

TimeWarp time_warp(std::string name, otio::AnyDictionary metadata, const otio::AnyDictionary& parameters,
                   const opentime::TimeRange& input, double length) {
    const opentime::RationalTime start = input.start_time();
    const double rate = start.rate();
    const auto at = [&](double offset) { return opentime::RationalTime(start.value() + offset, rate); };
    const std::vector<Point> map = offset_map(parameters);
    const double head = !map.empty() && map.front().time == 0 ? map.front().value : 0;

    if (map.size() > 2 && !on_one_line(map)) {
        std::vector<otio::TimeMap::Point> points;
        for (const auto& p : on_frames(map)) points.push_back({opentime::RationalTime(p.time, rate), at(p.value)});
        // The frame on show (offset 5.7 shows frame 5): the item's source start is
        // the origin of the key times, which must stay on the frame grid.
        return {std::make_shared<otio::TimeMap>(std::move(name), std::move(points), std::move(metadata)),
                at(std::floor(head + 1e-6))};
    }
    double speed;
    if (map.size() >= 2)
        speed = (map.back().value - map.front().value) / (map.back().time - map.front().time);
    else if (auto ratio = speed_from_ratio(parameters, length))
        speed = *ratio;
    else
        speed = length > 0 ? input.duration().value() / length : 1;
    if (speed == 0 || !std::isfinite(speed))
        return {std::make_shared<otio::FreezeFrame>(std::move(name), std::move(metadata)), at(head)};
    return {std::make_shared<otio::LinearTimeWarp>(std::move(name), "LinearTimeWarp", speed, std::move(metadata)),
            at(head)};
}

} // namespace aaf
