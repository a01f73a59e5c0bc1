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

// The rates the host plays a project at.
inline constexpr std::array<double, 8> PLAYABLE_RATES{23.98, 24.0, 25.0, 29.97, 30.0, 50.0, 59.94, 60.0};

// Rescales the source range of every item below the top-level tracks whose
// rate lies within half a frame per second of a standard rate to that rate's
// snapped value, keeping its seconds (its frames, for another spelling of the
// same NTSC rate); returns the number of items changed. Then settles the
// sequence rate (settle_sequence_rate).
int normalize_rates(otio::Timeline& timeline);

// A sequence rate the host cannot play becomes the nearest playable rate, with
// a warning naming both; the timeline's start carries it to the writer.
void settle_sequence_rate(otio::Timeline& timeline);

// The rate itself when the host plays it (in any spelling), else the largest
// playable rate it is a whole multiple of (59.94 for 119.88, 50 for 100), else
// the nearest playable rate (the first of two as near).
double playable_rate(double rate);

// The snapped rate of the nearest standard rate when it is at most 0.5 away;
// otherwise the rate itself.
double snap_rate(double rate);

// The same span of seconds counted at the new rate; at another spelling of
// the same exact rate, the same frames.
otio::RationalTime rescale_time(otio::RationalTime time, double new_rate);

} // namespace steps
