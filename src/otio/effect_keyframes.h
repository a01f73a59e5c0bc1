#pragma once
// Effect parameters keyframed over the range of the item they sit on, as the AAF
// reader keeps them: each parameter of the "Parameters" map of an effect's "AAF"
// metadata that holds "keyframe_values" [[time, value], ...], with time 0 at the
// item's first frame and 1 at its end. Where the range changes, the points move
// so that each keeps its frame.
#include "otio/item.h"

namespace otio {

// The effect's points counted over `span` are to count over the part of it that
// starts `head` into it and lasts `length` (all in one unit of time).
void rescale_keyframes(Effect& effect, double span, double head, double length);

// The item is to show the part of its range that starts `head` into it and lasts
// `length`, in units of its duration. Speed effects count their own units and stay.
void keep_keyframes_at_their_frames(Item& item, double head, double length);

} // namespace otio
