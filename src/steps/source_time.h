#pragma once
// Which source time a retimed item shows at a time after its first frame.
#include "otio/otio.h"

namespace steps {

// The source time `offset` of track time after the item's first frame moves on:
// a constant speed scales it, a freeze holds; without either it moves as far.
otio::RationalTime source_offset(const otio::Item& item, otio::RationalTime offset);

// The item's source time `offset` of item time after its first frame, on the
// lines between a variable speed's key points (continued past the last one).
otio::RationalTime source_at(const otio::Item& item, otio::RationalTime offset);

} // namespace steps
