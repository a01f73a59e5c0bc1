#pragma once
// Nested sequences and compound clips arrive as stacks inside tracks; the
// FCPXML writer takes tracks without them.
#include "otio/otio.h"

namespace steps {

// Replaces each stack in a track (nests within nests too) by what it shows:
// the items of its tracks of the track's kind, each at its time on the timeline
// and its source frame there, trimmed to the stack's range, with the stack's
// enabled state, effects and markers. Its first such track takes its place;
// further ones become tracks right after the one holding it. A stack showing no
// clip becomes a gap of its length. Returns the number of stacks replaced by clips.
int flatten_stacks(otio::Timeline& timeline);

} // namespace steps
