#include "steps/flatten_stacks.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "otio/effect_keyframes.h"
#include "otio/time_effect.h"
#include "steps/loss_sites.h"
#include "steps/nest_curve.h"
#include "steps/source_time.h"

namespace steps {

namespace {

using otio::RationalTime;
using otio::Retainer;
using otio::TimeRange;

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
            const RationalTime duration = item->duration();
            otio::keep_keyframes_at_their_frames(*copy, (lo - start).value_rescaled_to(duration),
                                                 (hi - lo).value_rescaled_to(duration));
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

// A copy of a nest's or a track's effect for an item or layer it covers: every
// copy of one effect carries its number.
Retainer<otio::Effect> covering_copy(otio::Effect& effect) {
    static std::atomic<int64_t> last{0};
    otio::Any& number = effect.metadata()[otio::COPY_OF_KEY];
    if (!number.is<int64_t>()) number = otio::Any(++last);
    return otio::deep_copy(effect);
}

// The nest's own state, which every item it shows takes on; its speed is
// played by retime() instead. The nest's keyframes count over the `shown`
// length the items fill: each item takes those of its own part.
void carry_nest_state(const otio::Stack& stack, Items& items, RationalTime shown) {
    RationalTime at;
    for (auto& child : items) {
        auto* item = dynamic_cast<otio::Item*>(child.get());
        if (!item) continue;
        const RationalTime start = at;
        if (!child->overlapping()) at += child->duration();
        if (dynamic_cast<otio::Gap*>(item)) continue;
        if (!stack.enabled()) item->set_enabled(false);
        if (item->name().empty()) item->set_name(stack.name());
        for (const auto& effect : stack.effects())
            if (!dynamic_cast<const otio::TimeEffect*>(effect.get())) {
                auto copy = covering_copy(*effect);
                otio::rescale_keyframes(*copy, shown.value_rescaled_to(shown), start.value_rescaled_to(shown),
                                        item->duration().value_rescaled_to(shown));
                item->effects().push_back(copy);
            }
    }
}

// The speed at which a use of a nest plays it: 1 without a time effect, 0 for a
// freeze. A variable speed that cannot be played frame by frame (its curve turns
// round inside a transition) counts as its average over the use, recorded as such.
double nest_speed(const otio::Stack& stack, RationalTime length) {
    for (const auto& effect : stack.effects()) {
        if (!effect || !effect->enabled()) continue;
        if (const auto* warp = dynamic_cast<const otio::LinearTimeWarp*>(effect.get())) return warp->time_scalar();
        if (const auto* map = dynamic_cast<const otio::TimeMap*>(effect.get()); map && map->points().size() >= 2) {
            const auto& first = map->points().front();
            const auto& last = map->points().back();
            const double span = (last.time - first.time).to_seconds();
            if (span <= 0 || length.value() <= 0) continue;
            record_item_loss(stack, base::LossKind::speed_change, base::LossAction::retimed,
                             "its variable speed plays the nested sequence's content at its average speed: its curve turns "
                             "round inside a transition there",
                             "flattened_stacks");
            return (last.value - first.value).to_seconds() / span;
        }
    }
    return 1;
}

// The part of the nest's time that a use at `speed` shows, from the nest frame at
// its first frame: backwards for a reverse, one frame for a freeze.
TimeRange nest_window(const TimeRange& use, double speed) {
    const RationalTime first = use.start_time();
    if (speed == 0) return TimeRange(first, RationalTime(1, first.rate()));
    const RationalTime span(use.duration().value_rescaled_to(first.rate()) * std::abs(speed), first.rate());
    return TimeRange(speed > 0 ? first : first - span, span);
}

// The item's own speed with the nest's composed into it: a constant speed
// multiplies, a map's times stretch (and turn round for a reverse), a freeze stays.
void compose_speed(otio::Item& item, double speed, RationalTime nest_length, RationalTime length) {
    for (auto& effect : item.effects()) {
        if (dynamic_cast<otio::FreezeFrame*>(effect.get())) return;
        if (auto* warp = dynamic_cast<otio::LinearTimeWarp*>(effect.get())) {
            warp->set_time_scalar(warp->time_scalar() * speed);
            return;
        }
        if (auto* map = dynamic_cast<otio::TimeMap*>(effect.get())) {
            std::vector<otio::TimeMap::Point> points;
            for (const auto& point : map->points()) {
                const RationalTime t = speed > 0 ? point.time : nest_length - point.time;
                points.push_back({RationalTime(t.value_rescaled_to(length.rate()) / std::abs(speed), length.rate()),
                                  point.value});
            }
            if (speed < 0) std::reverse(points.begin(), points.end());
            map->set_points(std::move(points));
            return;
        }
    }
    item.effects().push_back(std::make_shared<otio::LinearTimeWarp>("", "LinearTimeWarp", speed));
}

// Plays what a layer shows of the nest (`nest_length` of its time) as a use at
// `speed` does over `length` of its track: each item lasts its nest time over
// the speed, edges on whole frames of the track; a reverse plays the items last
// to first, each from its last source frame, with what the layer leaves empty
// at the window's end coming first. A freeze holds the layer's first frame.
Items retime(Items layer, double speed, RationalTime nest_length, RationalTime length) {
    const double rate = length.rate();
    if (speed == 0) {
        Items held;
        for (auto& child : layer)
            if (auto* item = dynamic_cast<otio::Item*>(child.get()); item && !child->overlapping()) {
                item->set_source_range(TimeRange(item->trimmed_range().start_time(), length));
                if (!dynamic_cast<otio::Gap*>(item)) item->effects().push_back(std::make_shared<otio::FreezeFrame>());
                held.push_back(child);
                break;
            }
        return held;
    }
    if (const RationalTime shown = length_of(layer); shown < nest_length)
        layer.push_back(std::make_shared<otio::Gap>((nest_length - shown).rescaled_to(nest_length)));
    const auto frames = [&](RationalTime nest_time) {
        return RationalTime(std::round(nest_time.value_rescaled_to(rate) / std::abs(speed)), rate);
    };
    Items played;
    RationalTime nest_position;
    for (auto& child : layer) {
        if (auto* transition = dynamic_cast<otio::Transition*>(child.get())) {
            RationalTime in = frames(transition->in_offset()), out = frames(transition->out_offset());
            if (speed < 0) std::swap(in, out);
            transition->set_in_offset(in);
            transition->set_out_offset(out);
            played.push_back(child);
            continue;
        }
        auto* item = dynamic_cast<otio::Item*>(child.get());
        if (!item) continue;
        const RationalTime nest_duration = item->duration();
        const RationalTime duration = frames(nest_position + nest_duration) - frames(nest_position);
        nest_position += nest_duration;
        const TimeRange source = item->trimmed_range();
        const RationalTime first = speed > 0 ? source.start_time() : source_at(*item, nest_duration);
        item->set_source_range(TimeRange(first.rescaled_to(source.start_time()), duration));
        if (!dynamic_cast<otio::Gap*>(item)) compose_speed(*item, speed, nest_duration, duration);
        played.push_back(child);
    }
    if (speed < 0) std::reverse(played.begin(), played.end());
    return played;
}

// What a use of the nest at one speed (or at the average of a variable one)
// shows of each layer, with the nest's markers and state; none without a clip.
std::vector<Items> played_at_one_speed(const otio::Stack& stack, const std::vector<Items>& layers,
                                       const TimeRange& window) {
    const double speed = nest_speed(stack, window.duration());
    const TimeRange shown_part = nest_window(window, speed);
    const RationalTime from = shown_part.start_time(), to = shown_part.end_time_exclusive();
    std::vector<Items> shown;
    for (const Items& layer : layers) shown.push_back(window_of(layer, from, to));
    if (std::none_of(shown.begin(), shown.end(), holds_clip)) return {};
    place_nest_markers(stack, shown, from, to);
    for (auto& items : shown) {
        carry_nest_state(stack, items, shown_part.duration());
        if (speed != 1) items = retime(std::move(items), speed, shown_part.duration(), window.duration());
    }
    return shown;
}

// The same for a use at variable speed, played frame by frame through its curve.
std::vector<Items> played_through(const otio::Stack& stack, const std::vector<Items>& layers, const NestCurve& curve) {
    std::vector<Items> shown;
    for (const Items& layer : layers) shown.push_back(play_through(layer, curve));
    if (std::none_of(shown.begin(), shown.end(), holds_clip)) return {};
    place_markers_through(stack, shown, curve);
    for (auto& items : shown) carry_nest_state(stack, items, stack.trimmed_range().duration());
    return shown;
}

// Tracks added beside a track for the layers of its nests beyond the first.
// A transition of the track into or out of a nest takes its further layers too
// (the channels of a stereo clip fade together), shortened to what they hold.
class ExtraTracks {
public:
    explicit ExtraTracks(const otio::Track& beside) : kind(beside.kind()) {}

    // Adds the items of layer `index` (1 for the second layer) at `at` of the track,
    // with the track's transitions right before and after the nest.
    void add(std::size_t index, RationalTime at, Items items, const otio::Transition* before,
             const otio::Transition* after) {
        while (tracks.size() < index)
            tracks.push_back({std::make_shared<otio::Track>("", std::nullopt, kind), {}, nullptr});
        Layer& layer = tracks[index - 1];
        if (layer.end < at) {
            layer.track->append_child(std::make_shared<otio::Gap>((at - layer.end).rescaled_to(at)));
            layer.end = at;
            layer.last_transition = nullptr;
        }
        // A layer that fades at its edge of the window keeps its own fade there.
        if (items.front()->overlapping()) before = nullptr;
        if (items.back()->overlapping()) after = nullptr;
        if (before && before != layer.last_transition) {
            const auto& previous = layer.track->children();
            const RationalTime room = previous.empty() ? RationalTime() : previous.back()->duration();
            layer.track->append_child(fitted(*before, room, items.front()->duration()));
        }
        layer.end += length_of(items);
        const RationalTime last = items.back()->duration();
        for (auto& item : items) layer.track->append_child(std::move(item));
        layer.last_transition = after;
        if (after) layer.track->append_child(fitted(*after, last, after->out_offset()));
    }

    std::vector<Retainer<otio::Track>> made() const {
        std::vector<Retainer<otio::Track>> out;
        for (const auto& layer : tracks) out.push_back(layer.track);
        return out;
    }

private:
    struct Layer {
        Retainer<otio::Track> track;
        RationalTime end;
        const otio::Transition* last_transition = nullptr; // of the track, last added after a nest
    };

    // A copy of the transition reaching no further into its neighbours than they last.
    static Retainer<otio::Transition> fitted(const otio::Transition& transition, RationalTime before,
                                             RationalTime after) {
        auto copy = otio::deep_copy(transition);
        copy->set_in_offset(std::min(transition.in_offset(), before.rescaled_to(transition.in_offset())));
        copy->set_out_offset(std::min(transition.out_offset(), after.rescaled_to(transition.out_offset())));
        return copy;
    }

    std::string kind;
    std::vector<Layer> tracks;
};

int expand_stacks_in(otio::Stack& parent);

// Replaces each nest in the track by what it shows; the nest's further layers go to `extra`.
int expand_stacks_in(otio::Track& track, ExtraTracks& extra) {
    int count = 0;
    Items children;
    RationalTime position;
    const Items& track_children = track.children();
    for (std::size_t k = 0; k < track_children.size(); ++k) {
        const auto& child = track_children[k];
        auto* stack = dynamic_cast<otio::Stack*>(child.get());
        if (!stack) {
            children.push_back(child);
            if (!child->overlapping()) position += child->duration();
            continue;
        }
        count += expand_stacks_in(*stack);
        const TimeRange window = stack->trimmed_range();
        const std::vector<Items> layers = layers_for(*stack, track.kind());
        std::optional<NestCurve> curve;
        if (const otio::TimeMap* map = variable_speed_of(*stack)) curve.emplace(*map, window.duration());
        const bool through_curve = curve && std::all_of(layers.begin(), layers.end(), [&](const Items& layer) {
            return follows_curve(layer, *curve);
        });
        std::vector<Items> shown = through_curve ? played_through(*stack, layers, *curve)
                                                 : played_at_one_speed(*stack, layers, window);
        if (shown.empty()) {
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
            ++count;
            // The first layer takes the nest's place, filled out to its length.
            const RationalTime shown_length = length_of(shown.front());
            children.insert(children.end(), shown.front().begin(), shown.front().end());
            if (shown_length < window.duration())
                children.push_back(
                    std::make_shared<otio::Gap>((window.duration() - shown_length).rescaled_to(window.duration())));
            const auto transition_at = [&](std::size_t at) {
                return at < track_children.size() ? dynamic_cast<const otio::Transition*>(track_children[at].get())
                                                  : nullptr;
            };
            for (std::size_t i = 1; i < shown.size(); ++i)
                if (holds_clip(shown[i]))
                    extra.add(i, position, std::move(shown[i]), k > 0 ? transition_at(k - 1) : nullptr,
                              transition_at(k + 1));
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
            // The layers play on their track: its state (a mute, a pan over its time) is theirs.
            if (!track->enabled()) added->set_enabled(false);
            added->metadata() = track->metadata();
            for (const auto& effect : track->effects()) added->effects().push_back(covering_copy(*effect));
            children.push_back(added);
        }
    }
    parent.set_children(std::move(children));
    return count;
}

} // namespace

int flatten_stacks(otio::Timeline& timeline) { return expand_stacks_in(*timeline.tracks()); }

} // namespace steps
