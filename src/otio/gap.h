/*
 * Stands for empty time in a composition: an invisible item whose length comes from its source
 * range.
 */
#pragma once
#include "otio/item.h"

namespace otio {

class Gap : public Item {
public:
    explicit Gap(std::optional<TimeRange> source_range = {}, std::string name = {}, AnyDictionary metadata = {})
        : Item(std::move(name), source_range, std::move(metadata)) {}
    // A duration of 48 at rate 24 becomes the source range from 0 lasting 48, both at rate 24.
    explicit Gap(RationalTime duration, std::string name = {}, AnyDictionary metadata = {})
        : Gap(TimeRange(RationalTime(0, duration.rate()), duration), std::move(name), std::move(metadata)) {}
    OTIO_CLONEABLE(Gap, "Gap")

    bool visible() const override { return false; }
    // A gap without a source range is empty.
    TimeRange available_range() const override { return TimeRange(); }
};

} // namespace otio
