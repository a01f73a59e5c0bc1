#include "steps/normalize_rates.h"

#include <fmt/format.h>

#include <cmath>
#include <optional>

#include "numeric/exact_rate.h"
#include "otio/time_effect.h"
#include "steps/log.h"
#include "steps/loss_sites.h"

namespace steps {

static_assert(
    [] {
        for (std::size_t i = 0; i < STANDARD_RATES.size(); ++i)
            if (RATE_SNAP[i].first != STANDARD_RATES[i]) return false;
        return true;
    }(),
    "RATE_SNAP lists the standard rates in their order");

namespace {

// The rate of the tracks' duration; none (0) when it cannot be known.
double model_rate(const otio::Stack& tracks) {
    try {
        return tracks.duration().rate();
    } catch (const std::logic_error&) {
        return 0;
    }
}

// A variable speed's key points take the snapped spelling of their rates too:
// added to the item's start at another spelling, 24000/1001 against 23.98, a
// key time would leave the frame grid.
void snap_time_maps(otio::Item& item) {
    for (auto& effect : item.effects())
        if (auto* map = dynamic_cast<otio::TimeMap*>(effect.get())) {
            std::vector<otio::TimeMap::Point> points = map->points();
            for (auto& p : points) {
                p.time = rescale_time(p.time, snap_rate(p.time.rate()));
                p.value = rescale_time(p.value, snap_rate(p.value.rate()));
            }
            map->set_points(std::move(points));
        }
}

} // namespace

double snap_rate(double rate) {
    std::size_t nearest = 0;
    double distance = std::abs(STANDARD_RATES[0] - rate);
    for (std::size_t i = 1; i < STANDARD_RATES.size(); ++i) {
        const double d = std::abs(STANDARD_RATES[i] - rate);
        if (d < distance) nearest = i, distance = d;
    }
    if (distance > 0.5) return rate;
    return RATE_SNAP[nearest].second;
}

otio::RationalTime rescale_time(otio::RationalTime time, double new_rate) {
    // Another spelling of the same rate (23.976 for 24000/1001) counts the same frames.
    const auto old_exact = numeric::exact_rate(time.rate());
    if (old_exact && old_exact == numeric::exact_rate(new_rate)) return otio::RationalTime(time.value(), new_rate);
    return time.rescaled_to(new_rate);
}

double playable_rate(double rate) {
    const auto exact = numeric::exact_rate(rate);
    double nearest = PLAYABLE_RATES[0];
    std::optional<double> divisor;
    for (const double playable : PLAYABLE_RATES) {
        const auto playable_exact = numeric::exact_rate(playable);
        if (exact && exact == playable_exact) return rate;
        if (std::abs(playable - rate) < std::abs(nearest - rate)) nearest = playable;
        // A whole fraction of the rate (59.94 of 119.88) keeps every other frame's edits on its grid.
        if (exact && playable_exact) {
            const mpq_class ratio = *exact / *playable_exact;
            if (ratio.get_den() == 1 && (!divisor || playable > *divisor)) divisor = playable;
        }
    }
    return divisor.value_or(nearest);
}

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
                transition->set_in_offset(rescale_time(transition->in_offset(), snap_rate(transition->in_offset().rate())));
                transition->set_out_offset(
                    rescale_time(transition->out_offset(), snap_rate(transition->out_offset().rate())));
                continue;
            }
            auto* item = dynamic_cast<otio::Item*>(child.get());
            if (!item) continue;
            snap_time_maps(*item);
            const auto& range = item->source_range();
            if (!range) continue;
            const double old_rate = range->duration().rate();
            const double new_rate = snap_rate(old_rate);
            if (new_rate == old_rate) continue;
            // 30000/1001 written as 29.97 is the same rate to the editor; 24.5 played at 24 is not.
            if (dynamic_cast<const otio::Clip*>(item) && std::abs(new_rate - old_rate) > 0.01)
                record_item_loss(*item, base::LossKind::clip, base::LossAction::conformed,
                                 fmt::format("its rate of {:g} frames per second has no FCPXML format; it plays at {:g}",
                                             old_rate, new_rate),
                                 "normalized_items");
            item->set_source_range(
                otio::TimeRange(rescale_time(range->start_time(), new_rate), rescale_time(range->duration(), new_rate)));
            ++count;
        }
    }
    settle_sequence_rate(timeline);
    return count;
}

void settle_sequence_rate(otio::Timeline& timeline) {
    // The project is made at the source sequence's rate, which the readers give
    // the timeline's start; without one the tracks' rate stands in.
    const auto& start = timeline.global_start_time();
    const double rate = start ? start->rate() : model_rate(*timeline.tracks());
    if (!std::isfinite(rate) || !(rate > 0) || rate > 1000) return;  // no frame rate to settle
    const double playable = playable_rate(rate);
    if (playable == rate) return;
    log_warning(fmt::format("the sequence rate {} fps is not one the host plays; the project uses {} fps instead",
                            rate, playable));
    timeline.set_global_start_time(start ? start->rescaled_to(playable) : otio::RationalTime(0, playable));
}

} // namespace steps
