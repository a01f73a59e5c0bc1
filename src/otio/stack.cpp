/*
 * Places layered children at zero and takes the longest one's duration as the stack's extent.
 */
#include "otio/stack.h"

#include <algorithm>
#include <stdexcept>

namespace otio {

TimeRange Stack::range_of_child_at_index(std::size_t index) const {
    if (index >= children().size()) throw std::out_of_range("child index out of range");
    const RationalTime d = children()[index]->duration();
    return TimeRange(RationalTime(0, d.rate()), d);
}

TimeRange Stack::available_range() const {
    if (children().empty()) return TimeRange();
    // Seeded from the first child, so the result carries a child's rate; children of 48 and 30
    // frames give 48.
    RationalTime duration = children().front()->duration();
    for (const auto& child : children()) duration = std::max(duration, child->duration());
    return TimeRange(RationalTime(0, duration.rate()), duration);
}

} // namespace otio
