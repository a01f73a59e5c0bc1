#pragma once
// Markers of a whole sequence or nest, placed on the items under them: an item
// is where a marker shows on the timeline and where writers look for it.
#include "otio/stack.h"

namespace otio {

// Moves each marker of the stack onto the item under its time (the stack's own
// time), in that item's source time: an item of the first video track when one
// lies there, else of the first track in the stack's order that has one. Gaps
// count as items; markers over no item stay on the stack.
void place_stack_markers_on_items(Stack& stack);

} // namespace otio
