#include "steps/flatten_stacks.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "otio/time_effect.h"
#include "steps/loss_sites.h"

namespace steps {

namespace {

using otio::Composable;
using otio::RationalTime;
using otio::Retainer;
using otio::TimeRange;

using Items = std::vector<Retainer<Composable>>;

// The layers of a nest that a use of it on a track of `kind` plays: its tracks of
// that kind (a video use shows the nest's picture, an audio use plays its sound),
// and items standing directly in the stack.
std::vector<Items> layers_for(const otio::Stack& stack, const std::string& kind) {
    std::vector<Items> layers;
    for (const auto& child : stack.children()) {
        if (const auto* track = dynamic_cast<const otio::Track*>(child.get())) {
            if (track->kind() == kind) layers.push_back(track->children());
        } else if (dynamic_cast<const otio::Item*>(child.get()) && !dynamic_cast<const otio::Stack*>(child.get())) {
            layers.push_back({child});
        }
    }
    return layers;
}

bool holds_clip(const Items& items) {
    return std::any_of(items.begin(), items.end(), [](const auto& i) { return dynamic_cast<const otio::Clip*>(i.get()); });
}

RationalTime length_of(const Items& items) {
    RationalTime length;
    for (const auto& item : items)
        if (!item->overlapping()) length += item->duration();
    return length;
}

// The source time `offset` of track time after the item's first frame: a retimed
// item moves through its source at its own speed.
RationalTime source_offset(const otio::Item& item, RationalTime offset) {
    for (const auto& effect : item.effects())
        if (const auto* warp = dynamic_cast<const otio::LinearTimeWarp*>(effect.get()))
            return RationalTime(offset.value() * warp->time_scalar(), offset.rate());
    return offset;
}

// A variable speed's key points count from the item's first frame: a head trim moves them.
void trim_time_maps(otio::Item& item, RationalTime head) {
    for (auto& effect : item.effects())
        if (auto* map = dynamic_cast<otio::TimeMap*>(effect.get())) {
            std::vector<otio::TimeMap::Point> points = map->points();
            for (auto& point : points) point.time = (point.time - head).rescaled_to(point.time);
            map->set_points(std::move(points));
        }
}

// What a layer shows from `from` to `to` of the nest's time: copies of its items
// trimmed to that window, each starting at the source frame it showed there, and
// the transitions whose cut lies inside the window, shortened to fit it.
Items window_of(const Items& layer, RationalTime from, RationalTime to) {
    Items shown;
    RationalTime start;
    for (const auto& child : layer) {
        if (const auto* transition = dynamic_cast<const otio::Transition*>(child.get())) {
            // At an edge of the window only a fade with nothing on the far side fits.
            const bool head_inside = from < start || (start == from && transition->in_offset().value() == 0);
            const bool tail_inside = start < to || (start == to && transition->out_offset().value() == 0);
            if (head_inside && tail_inside) {
                auto copy = otio::deep_copy(*transition);
                copy->set_in_offset(std::min(transition->in_offset(), start - from));
                copy->set_out_offset(std::min(transition->out_offset(), to - start));
                shown.push_back(copy);
            } else if (from <= start && start <= to) {
                record_item_loss(*transition, base::LossKind::transition, base::LossAction::dropped,
                                 "it lies on the edge of the part of its nested sequence that the outer clip shows",
                                 "flattened_stacks");
            }
            continue;
        }
        const auto* item = dynamic_cast<const otio::Item*>(child.get());
        const RationalTime end = start + child->duration();
        const RationalTime lo = std::max(start, from), hi = std::min(end, to);
        if (item && lo < hi) {
            auto copy = otio::deep_copy(*item);
            const TimeRange source = item->trimmed_range();
            const RationalTime first = source.start_time() + source_offset(*item, lo - start);
            copy->set_source_range(
                TimeRange(first.rescaled_to(source.start_time()), (hi - lo).rescaled_to(source.duration())));
            if (start < lo) trim_time_maps(*copy, lo - start);
            shown.push_back(copy);
        }
        start = end;
        if (to < start) break;
    }
    return shown;
}

// Puts each of the nest's markers that the window shows on the item under it,
// in that item's source time, the first layer first. Markers outside the window
// are hidden in the source too.
void place_nest_markers(const otio::Stack& stack, std::vector<Items>& shown, RationalTime from, RationalTime to) {
    for (const auto& marker : stack.markers()) {
        const RationalTime at = marker->marked_range().start_time();
        if (at < from || !(at < to)) continue;
        otio::Item* holder = nullptr;
        RationalTime holder_start;
        for (auto& items : shown) {
            RationalTime start = from;
            for (auto& child : items) {
                if (child->overlapping()) continue;
                const RationalTime end = start + child->duration();
                if (start <= at && at < end) {
                    holder = dynamic_cast<otio::Item*>(child.get());
                    holder_start = start;
                    break;
                }
                start = end;
            }
            if (holder) break;
        }
        if (!holder) {
            record_marker_loss(stack, *marker, base::LossAction::dropped, "it lies where its nested sequence holds nothing");
            continue;
        }
        auto placed = otio::deep_copy(*marker);
        const RationalTime source = holder->trimmed_range().start_time();
        placed->set_marked_range(TimeRange((source + source_offset(*holder, at - holder_start)).rescaled_to(source),
                                           marker->marked_range().duration()));
        holder->markers().push_back(placed);
    }
}

// The nest's own state, which every item it shows takes on.
void carry_nest_state(const otio::Stack& stack, Items& items) {
    for (auto& child : items) {
        auto* item = dynamic_cast<otio::Item*>(child.get());
        if (!item || dynamic_cast<otio::Gap*>(item)) continue;
        if (!stack.enabled()) item->set_enabled(false);
        if (item->name().empty()) item->set_name(stack.name());
        for (const auto& effect : stack.effects()) item->effects().push_back(otio::deep_copy(*effect));
    }
}

// Tracks added beside a track for the layers of its nests beyond the first.
class ExtraTracks {
public:
    explicit ExtraTracks(const otio::Track& beside) : kind(beside.kind()) {}

    // Adds the items of layer `index` (1 for the second layer) at `at` of the track.
    void add(std::size_t index, RationalTime at, Items items) {
        while (tracks.size() < index) tracks.push_back({std::make_shared<otio::Track>("", std::nullopt, kind), {}});
        auto& [track, end] = tracks[index - 1];
        if (end < at) {
            track->append_child(std::make_shared<otio::Gap>((at - end).rescaled_to(at)));
            end = at;
        }
        end += length_of(items);
        for (auto& item : items) track->append_child(std::move(item));
    }

    std::vector<Retainer<otio::Track>> made() const {
        std::vector<Retainer<otio::Track>> out;
        for (const auto& entry : tracks) out.push_back(entry.first);
        return out;
    }

private:
    std::string kind;
    std::vector<std::pair<Retainer<otio::Track>, RationalTime>> tracks;
};

int expand_stacks_in(otio::Stack& parent);

// Replaces each nest in the track by what it shows; the nest's further layers go to `extra`.
int expand_stacks_in(otio::Track& track, ExtraTracks& extra) {
    int count = 0;
    Items children;
    RationalTime position;
    for (const auto& child : track.children()) {
        auto* stack = dynamic_cast<otio::Stack*>(child.get());
        if (!stack) {
            children.push_back(child);
            if (!child->overlapping()) position += child->duration();
            continue;
        }
        count += expand_stacks_in(*stack);
        const TimeRange window = stack->trimmed_range();
        const RationalTime from = window.start_time(), to = window.end_time_exclusive();
        std::vector<Items> shown;
        for (const Items& layer : layers_for(*stack, track.kind())) shown.push_back(window_of(layer, from, to));
        if (std::none_of(shown.begin(), shown.end(), holds_clip)) {
            record_item_loss(*stack, base::LossKind::nested_sequence, base::LossAction::replaced_by_gap,
                             "the nest shows no clip here", "flattened_stacks");
            for (const auto& effect : stack->effects())
                record_item_loss(*stack, base::LossKind::effect, base::LossAction::dropped,
                                 fmt::format("the effect '{}' belongs to a nest that shows no clip here", effect->name()));
            // The gap takes the nest's whole length, so that nothing after it moves,
            // and its markers, in the same time as the nest's.
            auto gap = std::make_shared<otio::Gap>(window);
            gap->markers() = stack->markers();
            children.push_back(std::move(gap));
        } else {
            place_nest_markers(*stack, shown, from, to);
            ++count;
            for (auto& items : shown) carry_nest_state(*stack, items);
            // The first layer takes the nest's place, filled out to its length.
            const RationalTime shown_length = length_of(shown.front());
            children.insert(children.end(), shown.front().begin(), shown.front().end());
            if (shown_length < window.duration())
                children.push_back(
                    std::make_shared<otio::Gap>((window.duration() - shown_length).rescaled_to(window.duration())));
            for (std::size_t i = 1; i < shown.size(); ++i)
                if (holds_clip(shown[i])) extra.add(i, position, std::move(shown[i]));
        }
        position += window.duration();
    }
    track.set_children(std::move(children));
    return count;
}

// Expands the nests in every track of the stack; their further layers become
// tracks of the stack right after the track that holds them, so that they
// composite between it and the tracks above it.
int expand_stacks_in(otio::Stack& parent) {
    int count = 0;
    Items children;
    for (const auto& child : parent.children()) {
        children.push_back(child);
        auto* track = dynamic_cast<otio::Track*>(child.get());
        if (!track) continue;
        ExtraTracks extra(*track);
        count += expand_stacks_in(*track, extra);
        for (auto& added : extra.made()) {
            if (!track->enabled()) added->set_enabled(false);
            children.push_back(added);
        }
    }
    parent.set_children(std::move(children));
    return count;
}

} // namespace

int flatten_stacks(otio::Timeline& timeline) { return expand_stacks_in(*timeline.tracks()); }

} // namespace steps
