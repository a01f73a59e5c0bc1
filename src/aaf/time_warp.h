#pragma once
// Speed changes of AAF time-warp operation groups (Avid's Motion Control,
// Premiere's Video Speed Control) as the timeline model's time effects.
#include <string>

#include "otio/otio.h"

namespace aaf {

struct TimeWarp {
    otio::Retainer<otio::TimeEffect> effect;
    opentime::RationalTime first_frame;  // the source frame shown at the item's first frame
};

// `parameters` is the group's decoded parameter map; `input` the range its input
// holds (its first source frame and the source length it consumes) and `length`
// the group's length on the track, both at the track's rate. The effect keeps
// the operation's name and metadata.
TimeWarp time_warp(std::string name, otio::AnyDictionary metadata, const otio::AnyDictionary& parameters,
                   const opentime::TimeRange& input, double length);

} // namespace aaf
