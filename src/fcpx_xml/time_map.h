#pragma once
// Speed changes of a clip as the key points of an FCPXML `timeMap`.
#include <vector>

#include "otio/otio.h"

namespace fcpx_xml {

// A time of the clip's own timeline and the source time that plays then.
struct TimePoint {
    otio::RationalTime time;
    otio::RationalTime value;
};

// The key points that reproduce which source frame plays at each frame of the
// clip, joined by straight lines, or none when it plays at normal speed. The
// clip's own time keeps its first source frame as its start, so its `start`
// and what is placed in it stay as they are; the points span at least the
// clip's whole length. Disabled time effects count for nothing; a variable
// speed map replaces any constant speed, and constant speeds multiply.
std::vector<TimePoint> time_points_of(const otio::Clip& clip);

// Whether the clip carries an enabled speed effect, even one that changes nothing.
bool has_speed_effect(const otio::Clip& clip);

// Whether the source blends neighbouring frames where the speed changes (FCP7's
// Time Remap "frameblending"), which the timeMap's frame sampling can keep.
bool blends_frames(const otio::Clip& clip);

} // namespace fcpx_xml
