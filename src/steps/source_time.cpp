/*
 * Maps time on the track to time in the source for retimed items. source_at follows the first
 * TimeMap with at least two points; without one it adds source_offset to the start of the trimmed
 * range.
 */
#include "steps/source_time.h"

#include "otio/time_effect.h"

namespace steps {

using otio::RationalTime;

// The first LinearTimeWarp decides and later ones are ignored. The rate is kept: 48 frames at
// scalar 0.5 give 24.
RationalTime source_offset(const otio::Item& item, RationalTime offset) {
    for (const auto& effect : item.effects())
        if (const auto* warp = dynamic_cast<const otio::LinearTimeWarp*>(effect.get()))
            return RationalTime(offset.value() * warp->time_scalar(), offset.rate());
    return offset;
}

RationalTime source_at(const otio::Item& item, RationalTime offset) {
    const RationalTime start = item.trimmed_range().start_time();
    for (const auto& effect : item.effects()) {
        const auto* map = dynamic_cast<const otio::TimeMap*>(effect.get());
        if (!map || map->points().size() < 2) continue;
        const auto& points = map->points();
        std::size_t i = 1;
        while (i + 1 < points.size() && points[i].time < offset) ++i;
        // The segment ends at the first point not before the offset, else at the last point. With
        // points 0s to 0s and 2s to 4s, offset 3s gives along 1.5 and source time 6s.
        const auto& a = points[i - 1];
        const auto& b = points[i];
        const double t = (b.time - a.time).to_seconds();
        // Two points at the same time would divide by zero; the earlier one's value is used.
        const double along = t == 0 ? 0 : (offset - a.time).to_seconds() / t;
        const double rate = a.value.rate();
        return a.value + RationalTime((b.value - a.value).value_rescaled_to(rate) * along, rate);
    }
    return start + source_offset(item, offset);
}

} // namespace steps
