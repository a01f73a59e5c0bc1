#include "steps/normalize_rates.h"

#include <cmath>

namespace steps {

static_assert(
    [] {
        for (std::size_t i = 0; i < STANDARD_RATES.size(); ++i)
            if (RATE_SNAP[i].first != STANDARD_RATES[i]) return false;
        return true;
    }(),
    "RATE_SNAP lists the standard rates in their order");

double _snap_rate(double rate) {
    std::size_t nearest = 0;
    double distance = std::abs(STANDARD_RATES[0] - rate);
    for (std::size_t i = 1; i < STANDARD_RATES.size(); ++i) {
        const double d = std::abs(STANDARD_RATES[i] - rate);
        if (d < distance) nearest = i, distance = d;
    }
    if (distance > 0.5) return rate;
    return RATE_SNAP[nearest].second;
}

otio::RationalTime _rescale_time(otio::RationalTime time, double new_rate) { return time.rescaled_to(new_rate); }

int normalize_rates(otio::Timeline& timeline) {
    int count = 0;
    for (const auto& top : timeline.tracks()->children()) {
        const auto* track = dynamic_cast<const otio::Composition*>(top.get());
        if (!track) continue;
        for (const auto& child : track->find_children<otio::Composable>()) {
            // A transition's offsets follow its neighbours' rate: left at an NTSC rate
            // they would put a track ending in a transition, and so its sequence, at a
            // rate no format can carry. They are not counted as items.
            if (auto* transition = dynamic_cast<otio::Transition*>(child.get())) {
                transition->set_in_offset(_rescale_time(transition->in_offset(), _snap_rate(transition->in_offset().rate())));
                transition->set_out_offset(
                    _rescale_time(transition->out_offset(), _snap_rate(transition->out_offset().rate())));
                continue;
            }
            auto* item = dynamic_cast<otio::Item*>(child.get());
            if (!item) continue;
            const auto& range = item->source_range();
            if (!range) continue;
            const double old_rate = range->duration().rate();
            const double new_rate = _snap_rate(old_rate);
            if (new_rate == old_rate) continue;
            item->set_source_range(
                otio::TimeRange(_rescale_time(range->start_time(), new_rate), _rescale_time(range->duration(), new_rate)));
            ++count;
        }
    }
    return count;
}

} // namespace steps
