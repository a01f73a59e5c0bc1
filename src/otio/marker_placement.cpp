#include "otio/marker_placement.h"

#include <optional>
#include <vector>

#include "otio/track.h"

namespace otio {

namespace {

struct Spot {
    Item* item;
    RationalTime start;  // of the item in its track
};

std::optional<Spot> item_at(const Track& track, RationalTime time) {
    RationalTime start;
    for (const auto& child : track.children()) {
        if (child->overlapping()) continue;
        const RationalTime end = start + child->duration();
        auto* item = dynamic_cast<Item*>(child.get());
        if (item && item->source_range() && start <= time && time < end) return Spot{item, start};
        start = end;
    }
    return std::nullopt;
}

} // namespace

void place_stack_markers_on_items(Stack& stack) {
    std::vector<const Track*> tracks;
    for (const auto& child : stack.children())
        if (const auto* track = dynamic_cast<const Track*>(child.get()); track && track->kind() == Track::Kind::video) {
            tracks.push_back(track);
            break;
        }
    for (const auto& child : stack.children())
        if (const auto* track = dynamic_cast<const Track*>(child.get())) tracks.push_back(track);

    std::vector<Retainer<Marker>> unplaced;
    for (auto& marker : stack.markers()) {
        const TimeRange marked = marker->marked_range();
        std::optional<Spot> spot;
        for (const Track* track : tracks)
            if ((spot = item_at(*track, marked.start_time()))) break;
        if (!spot) {
            unplaced.push_back(marker);
            continue;
        }
        const RationalTime source_start = spot->item->source_range()->start_time();
        const RationalTime at = source_start + (marked.start_time() - spot->start);
        marker->set_marked_range(TimeRange(at.rescaled_to(source_start.rate()), marked.duration()));
        spot->item->markers().push_back(marker);
    }
    stack.markers() = std::move(unplaced);
}

} // namespace otio
