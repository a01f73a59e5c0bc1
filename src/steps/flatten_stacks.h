#pragma once
// Nested sequences and compound clips arrive as stacks inside tracks; the
// FCPXML writer takes tracks without them.
#include "otio/otio.h"

namespace steps {

// Replaces each stack that sits directly in a top-level track by a copy of the
// clip `_first_clip_in_stack` finds, trimmed to the stack's range, or by a gap
// of that range when it finds none; returns the number replaced by a clip.
int flatten_stacks(otio::Timeline& timeline);

// The first clip directly in the stack, or directly in one of its tracks, in
// the stack's order; null when there is none.
otio::Retainer<otio::Clip> _first_clip_in_stack(const otio::Stack& stack);

} // namespace steps
