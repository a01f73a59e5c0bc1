#include "otio/marker_placement.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "otio/track.h"

namespace otio {

namespace {

struct Spot {
    Item* item;
    RationalTime start;  // of the item in its track
    double start_seconds;
    double end_seconds;
};

// The items of a track that can hold a marker, with their places, built once
// per track: a sequence with many markers and many items is placed in
// n log n, not n squared.
class TrackSpots {
public:
    explicit TrackSpots(const Track& track) {
        RationalTime start;
        for (const auto& child : track.children()) {
            if (child->overlapping()) continue;
            const RationalTime end = start + child->duration();
            auto* item = dynamic_cast<Item*>(child.get());
            if (item && item->source_range()) {
                const Spot spot{item, start, seconds(start), seconds(end)};
                _ordered = _ordered && std::isfinite(spot.start_seconds) && std::isfinite(spot.end_seconds) &&
                           (_spots.empty() || (_spots.back().start_seconds <= spot.start_seconds &&
                                               _spots.back().end_seconds <= spot.end_seconds));
                _spots.push_back(spot);
            }
            start = end;
        }
    }

    // The first item whose place holds `time`.
    std::optional<Spot> at(RationalTime time) const {
        const double t = seconds(time);
        const auto holds = [t](const Spot& s) { return s.start_seconds <= t && t < s.end_seconds; };
        if (!_ordered) {
            const auto found = std::find_if(_spots.begin(), _spots.end(), holds);
            return found == _spots.end() ? std::nullopt : std::optional<Spot>(*found);
        }
        // Starts and ends both ascend: the items holding `time` are those that
        // end after it up to the first that starts after it.
        const auto first = std::partition_point(_spots.begin(), _spots.end(),
                                                [t](const Spot& s) { return !(t < s.end_seconds); });
        if (first == _spots.end() || !(first->start_seconds <= t)) return std::nullopt;
        return *first;
    }

private:
    // Times compare as their values over their rates.
    static double seconds(RationalTime time) { return time.value() / time.rate(); }

    std::vector<Spot> _spots;
    bool _ordered = true;
};

} // namespace

void place_stack_markers_on_items(Stack& stack) {
    if (stack.markers().empty()) return;
    std::vector<TrackSpots> tracks;
    for (const auto& child : stack.children())
        if (const auto* track = dynamic_cast<const Track*>(child.get()); track && track->kind() == Track::Kind::video) {
            tracks.emplace_back(*track);
            break;
        }
    for (const auto& child : stack.children())
        if (const auto* track = dynamic_cast<const Track*>(child.get())) tracks.emplace_back(*track);

    std::vector<Retainer<Marker>> unplaced;
    for (auto& marker : stack.markers()) {
        const TimeRange marked = marker->marked_range();
        std::optional<Spot> spot;
        for (const TrackSpots& track : tracks)
            if ((spot = track.at(marked.start_time()))) break;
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
