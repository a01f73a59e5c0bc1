/*
 * Pairs a start with a duration and derives the exclusive end from the two. Values are kept as
 * given, each with its own rate.
 */
#pragma once
// A span of time: a start and a duration, as OpenTimelineIO's opentime::TimeRange.
#include "otio/rational_time.h"

namespace opentime {

class TimeRange {
public:
    constexpr TimeRange() = default;
    // A start alone gives an empty range whose zero duration takes the start's rate.
    constexpr explicit TimeRange(RationalTime start_time) : _start_time(start_time), _duration(0, start_time.rate()) {}
    constexpr TimeRange(RationalTime start_time, RationalTime duration) : _start_time(start_time), _duration(duration) {}

    constexpr RationalTime start_time() const { return _start_time; }
    constexpr RationalTime duration() const { return _duration; }
    constexpr RationalTime end_time_exclusive() const { return _duration + _start_time; }
    // The inverse of end_time_exclusive(): start 10 and end 34 at one rate store a duration of 24.
    static constexpr TimeRange range_from_start_end_time(RationalTime start, RationalTime end_exclusive) {
        return TimeRange(start, end_exclusive - start);
    }

    friend constexpr bool operator==(TimeRange a, TimeRange b) {
        return a._start_time == b._start_time && a._duration == b._duration;
    }
    friend constexpr bool operator!=(TimeRange a, TimeRange b) { return !(a == b); }

private:
    RationalTime _start_time;
    RationalTime _duration;
};

} // namespace opentime
