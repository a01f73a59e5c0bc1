#pragma once
// Snaps near-standard frame rates (such as exact NTSC 24000/1001) to the rates
// the FCPXML writer has frame durations for.
#include <array>
#include <utility>

#include "otio/otio.h"

namespace steps {

// The standard rates; the order breaks ties between equally near ones.
inline constexpr std::array<double, 9> STANDARD_RATES{23.976, 23.98, 24.0, 25.0, 29.97, 30.0, 50.0, 59.94, 60.0};

// The rate written for each standard rate: 23.976 becomes 23.98 too.
inline constexpr std::array<std::pair<double, double>, 9> RATE_SNAP{{
    {23.976, 23.98},
    {23.98, 23.98},
    {24.0, 24.0},
    {25.0, 25.0},
    {29.97, 29.97},
    {30.0, 30.0},
    {50.0, 50.0},
    {59.94, 59.94},
    {60.0, 60.0},
}};

// Rescales the source range of every item below the top-level tracks whose
// rate lies within half a frame per second of a standard rate to that rate's
// snapped value, keeping its seconds; returns the number of items changed.
int normalize_rates(otio::Timeline& timeline);

// The snapped rate of the nearest standard rate when it is at most 0.5 away;
// otherwise the rate itself.
double _snap_rate(double rate);

// The same span of seconds counted at the new rate.
otio::RationalTime _rescale_time(otio::RationalTime time, double new_rate);

} // namespace steps
