/*
 * Adds zero-length blue markers to a timeline's items for losses that have a place and count as
 * missing. mark_losses tries the tracks in a fixed order, item_at picks the item on each, and the
 * first hit takes the marker, converted from timeline time to the item's own time.
 */
#include "steps/mark_losses.h"

#include <fmt/format.h>

namespace steps {

namespace {

// The item that shows the timeline at `at`, with its range on the track:
// the last one starting at or before it, so that a place past the end still
// lands on the track's last item.
std::optional<std::pair<otio::Item*, otio::TimeRange>> item_at(const otio::Track& track, otio::RationalTime at) {
    std::optional<std::pair<otio::Item*, otio::TimeRange>> found;
    const auto ranges = track.range_of_all_children();
    for (const auto& child : track.children()) {
        auto* item = dynamic_cast<otio::Item*>(child.get());
        if (!item || child->overlapping()) continue;
        const otio::TimeRange range = ranges.at(child.get());
        // The first item is accepted even if it starts after `at`, so only a track without items
        // yields nothing. With items at 0, 50 and 100, a time of 70 gives the one at 50.
        if (found && range.start_time() > at) break;
        found = std::make_pair(item, range);
    }
    return found;
}

std::vector<const otio::Track*> tracks_in_marking_order(const otio::Timeline& timeline) {
    std::vector<const otio::Track*> order;
    for (const auto& track : timeline.video_tracks()) order.push_back(track.get());
    for (const auto& track : timeline.audio_tracks()) order.push_back(track.get());
    return order;
}

} // namespace

std::string loss_marker_name(const base::Loss& loss) {
    return fmt::format("{} '{}' {}", base::to_text(loss.kind), loss.name, base::to_text(loss.action));
}

int mark_losses(otio::Timeline& timeline, const std::vector<base::Loss>& losses) {
    const auto tracks = tracks_in_marking_order(timeline);
    int count = 0;
    for (const base::Loss& loss : losses) {
        if (!loss.at || !base::is_missing(loss.action)) continue;
        const otio::RationalTime at(loss.at->value, loss.at->rate);
        for (const otio::Track* track : tracks) {
            const auto found = item_at(*track, at);
            if (!found) continue;
            auto [item, range] = *found;
            const otio::RationalTime item_start =
                item->source_range() ? item->source_range()->start_time() : otio::RationalTime(0, range.start_time().rate());
            // For an item at 50 on the track whose source range starts at 200, a loss at 70 is
            // marked at 200 + (70 - 50) = 220.
            const otio::RationalTime start = item_start + (at - range.start_time());
            item->markers().push_back(std::make_shared<otio::Marker>(
                loss_marker_name(loss), otio::TimeRange(start, otio::RationalTime(0, start.rate())),
                otio::Marker::Color::blue, otio::AnyDictionary{}, loss.why));
            ++count;
            // One marker per loss: later tracks are not tried.
            break;
        }
    }
    return count;
}

} // namespace steps
