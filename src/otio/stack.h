#pragma once
#include "otio/composition.h"

namespace otio {

class Stack : public Composition {
public:
    using Composition::Composition;
    OTIO_CLONEABLE(Stack, "Stack")

    // Children are layered: each starts at zero.
    TimeRange range_of_child_at_index(std::size_t index) const override;
    // As long as the longest child.
    TimeRange available_range() const override;
};

} // namespace otio
