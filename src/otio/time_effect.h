#pragma once
// Effects that change which source frame plays at each time of an item, with
// OpenTimelineIO's names. As there, the item's source range keeps its length on
// the track: its start is the first source frame shown and its duration the time
// the item takes in its track; the media consumed follows from the effect.
#include <utility>
#include <vector>

#include "otio/effect.h"
#include "otio/rational_time.h"

namespace otio {

using opentime::RationalTime;

class TimeEffect : public Effect {
public:
    using Effect::Effect;
    OTIO_CLONEABLE(TimeEffect, "TimeEffect")
};

// Constant speed: source time advances time_scalar times as fast as the track
// (2 is double speed, -1 plays backwards, 0 holds one frame).
class LinearTimeWarp : public TimeEffect {
public:
    explicit LinearTimeWarp(std::string name = {}, std::string effect_name = "LinearTimeWarp",
                            double time_scalar = 1.0, AnyDictionary metadata = {})
        : TimeEffect(std::move(name), std::move(effect_name), std::move(metadata)), _time_scalar(time_scalar) {}
    OTIO_CLONEABLE(LinearTimeWarp, "LinearTimeWarp")

    double time_scalar() const { return _time_scalar; }
    void set_time_scalar(double s) { _time_scalar = s; }

private:
    double _time_scalar;
};

// Holds the item's first source frame for its whole length.
class FreezeFrame : public LinearTimeWarp {
public:
    explicit FreezeFrame(std::string name = {}, AnyDictionary metadata = {})
        : LinearTimeWarp(std::move(name), "FreezeFrame", 0.0, std::move(metadata)) {}
    OTIO_CLONEABLE(FreezeFrame, "FreezeFrame")
};

// Variable speed: key points pairing a time of the item (0 at its first frame on
// the track) with the source time that plays then, in the media's own time (as
// the source range's start); between two points source time is interpolated linearly.
class TimeMap : public TimeEffect {
public:
    struct Point {
        RationalTime time;
        RationalTime value;
    };

    explicit TimeMap(std::string name = {}, std::vector<Point> points = {}, AnyDictionary metadata = {})
        : TimeEffect(std::move(name), "TimeMap", std::move(metadata)), _points(std::move(points)) {}
    OTIO_CLONEABLE(TimeMap, "TimeMap")

    const std::vector<Point>& points() const { return _points; }
    void set_points(std::vector<Point> p) { _points = std::move(p); }

private:
    std::vector<Point> _points;
};

} // namespace otio
