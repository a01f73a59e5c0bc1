#include "steps/nest_curve.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "numeric/polyline.h"
#include "steps/loss_sites.h"
#include "steps/source_time.h"

namespace steps {

namespace {

using otio::RationalTime;
using otio::Retainer;
using otio::TimeRange;

// Arithmetic noise in seconds, far below a frame at any rate.
constexpr double noise = 1e-7;

// Whether the span of one frame from `a` to `b` (either way round) shows time `t`;
// a frame that holds shows its one time.
bool spans(double a, double b, double t) {
    const double lo = std::min(a, b), hi = std::max(a, b);
    if (hi - lo < noise) return std::abs(t - lo) < noise;
    return lo <= t + noise && t + noise < hi;
}

// An item of a layer and the part of the nest's time it fills, in seconds.
struct Entry {
    const otio::Item* item;
    double from, to;
};

// A transition of a layer: the entries it joins (none for empty space or the
// layer's ends) and the nest time it fills around its cut, in seconds.
struct Joint {
    const otio::Transition* transition;
    const Entry* before;
    const Entry* after;
    double from, cut, to;
};

struct LayerTimes {
    std::vector<Entry> entries;
    std::vector<Joint> joints;
};

LayerTimes times_of(const Items& layer) {
    LayerTimes times;
    // Joints point into the entries.
    times.entries.reserve(layer.size());
    RationalTime start;
    const Entry* last = nullptr;
    std::size_t waiting = 0;  // the first joint still waiting for the item after it
    for (const auto& child : layer) {
        if (const auto* transition = dynamic_cast<const otio::Transition*>(child.get())) {
            const double cut = start.to_seconds();
            times.joints.push_back({transition, last, nullptr, cut - transition->in_offset().to_seconds(), cut,
                                    cut + transition->out_offset().to_seconds()});
            continue;
        }
        if (child->overlapping()) continue;
        const RationalTime end = start + child->duration();
        const auto* item = dynamic_cast<const otio::Item*>(child.get());
        last = nullptr;
        if (item && !dynamic_cast<const otio::Gap*>(item)) {
            times.entries.push_back({item, start.to_seconds(), end.to_seconds()});
            last = &times.entries.back();
        }
        for (; waiting < times.joints.size(); ++waiting) times.joints[waiting].after = last;
        start = end;
    }
    return times;
}

// The entry on show at frame `k` of the use: the one the curve is in as the frame
// begins, going backwards the one that ends where it stands (as a reversed clip
// shows the frame below where its map begins).
const Entry* entry_at_frame(const std::vector<Entry>& entries, const NestCurve& curve, std::size_t k) {
    const double at = curve.at_frame(k);
    const bool backwards = curve.at_frame(k + 1) < at - noise;
    for (const auto& entry : entries)
        if (backwards ? entry.from < at - noise && at - noise <= entry.to : entry.from <= at + noise && at + noise < entry.to)
            return &entry;
    return nullptr;
}

// The source time the entry's item shows at `nest_time`, its own speed continued past its ends.
RationalTime source_of(const Entry& entry, double nest_time) {
    const double rate = entry.item->trimmed_range().start_time().rate();
    return source_at(*entry.item, RationalTime((nest_time - entry.from) * rate, rate));
}

const otio::TimeMap* time_map_of(const otio::Item& item) {
    for (const auto& effect : item.effects())
        if (const auto* map = dynamic_cast<const otio::TimeMap*>(effect.get()); map && map->points().size() >= 2) return map;
    return nullptr;
}

// The seconds of the use, strictly between `from` and `to`, at which the curve passes `nest_time`.
std::vector<double> times_reaching(const NestCurve& curve, double nest_time, double from, double to) {
    std::vector<double> times;
    const auto& corners = curve.corners();
    for (std::size_t i = 1; i < corners.size(); ++i) {
        const double a = curve.at(corners[i - 1]), b = curve.at(corners[i]);
        if ((a - nest_time) * (b - nest_time) >= 0) continue;
        const double t = corners[i - 1] + (nest_time - a) * (corners[i] - corners[i - 1]) / (b - a);
        if (from < t && t < to) times.push_back(t);
    }
    return times;
}

bool at_normal_speed(const std::vector<otio::TimeMap::Point>& points, RationalTime start) {
    return std::all_of(points.begin(), points.end(), [&](const auto& p) {
        return std::abs((p.value - start).to_seconds() - p.time.to_seconds()) < noise;
    });
}

// The item's own markers at the first frame of the run that shows them, in the
// copy's own time; those it does not show are left to the other runs.
void place_own_markers(otio::Item& copy, const Entry& entry, const NestCurve& curve, std::size_t first,
                       std::size_t end) {
    const RationalTime start = copy.trimmed_range().start_time();
    std::vector<Retainer<otio::Marker>> shown;
    for (const auto& marker : copy.markers()) {
        const double at = marker->marked_range().start_time().to_seconds();
        for (std::size_t k = first; k < end; ++k) {
            if (!spans(source_of(entry, curve.at_frame(k)).to_seconds(),
                       source_of(entry, curve.at_frame(k + 1)).to_seconds(), at))
                continue;
            const RationalTime local(static_cast<double>(k - first), curve.rate());
            marker->set_marked_range(TimeRange((start + local).rescaled_to(start), marker->marked_range().duration()));
            shown.push_back(marker);
            break;
        }
    }
    copy.markers() = std::move(shown);
}

// A copy of the entry's item for frames `first` to `end` of the use, with a time
// map through the curve's corners and its own speed's key points. The map also
// covers the `head` frames before the copy and the `tail` frames after it, which
// a transition there shows of it.
Retainer<otio::Item> run_of(const Entry& entry, const NestCurve& curve, std::size_t first, std::size_t end,
                            std::size_t head, std::size_t tail) {
    const double rate = curve.rate();
    const double from = static_cast<double>(first) / rate, to = static_cast<double>(end) / rate;
    const double lo = static_cast<double>(first - head) / rate, hi = static_cast<double>(end + tail) / rate;
    std::vector<double> times{lo, from, to, hi};
    for (const double corner : curve.corners())
        if (lo < corner && corner < hi) times.push_back(corner);
    if (const otio::TimeMap* own = time_map_of(*entry.item))
        for (const auto& point : own->points())
            for (const double t : times_reaching(curve, entry.from + point.time.to_seconds(), lo, hi)) times.push_back(t);
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end(), [](double a, double b) { return b - a < noise; }), times.end());

    std::vector<otio::TimeMap::Point> points;
    for (const double t : times)
        points.push_back({RationalTime((t - from) * rate, rate), source_of(entry, curve.at(t))});
    const RationalTime shown = source_of(entry, curve.at(from));
    // The copy's own time begins on a whole frame of its source; the map says what plays.
    const double whole = std::round(shown.value());
    const RationalTime start(std::abs(shown.value() - whole) < 1e-6 ? whole : std::floor(shown.value()), shown.rate());

    auto copy = otio::deep_copy(*entry.item);
    auto& effects = copy->effects();
    effects.erase(std::remove_if(effects.begin(), effects.end(),
                                 [](const auto& effect) { return dynamic_cast<const otio::TimeEffect*>(effect.get()); }),
                  effects.end());
    // At normal speed from a whole frame the copy needs no map.
    const bool normal = std::abs((shown - start).to_seconds()) < noise && at_normal_speed(points, start);
    copy->set_source_range(TimeRange(start, RationalTime(static_cast<double>(end - first), rate)));
    if (!normal) effects.push_back(std::make_shared<otio::TimeMap>(curve.map().name(), std::move(points), curve.map().metadata()));
    place_own_markers(*copy, entry, curve, first, end);
    return copy;
}

// The item of a played layer at frame `k` of the use, and the frame it begins at; none in a gap.
std::pair<otio::Item*, std::size_t> item_at_frame(Items& items, std::size_t k, double rate) {
    std::size_t begin = 0;
    for (auto& child : items) {
        if (child->overlapping()) continue;
        const auto frames = static_cast<std::size_t>(std::llround(child->duration().value_rescaled_to(rate)));
        if (k < begin + frames) return {dynamic_cast<otio::Item*>(child.get()), begin};
        begin += frames;
    }
    return {nullptr, 0};
}

bool inside(const Joint& joint, double at) { return joint.from <= at + noise && at + noise < joint.to; }

// Where the use plays a transition: at the boundary before frame `cut` of the use,
// where the curve crosses its cut, and over the frames either side that show it
// (their nest time lies in the transition). Unsteady when the curve turns round
// among those frames.
struct Crossing {
    const Joint* joint;
    std::size_t cut, in, out;
    bool steady;
};

// How a use through the curve shows a layer: the entry on show at each frame
// (none in empty space), the transitions it crosses, and those it drops: passed
// between two frames, or shown on one side only at the use's edges (as a
// constant speed drops them).
struct Plan {
    LayerTimes times;
    std::vector<const Entry*> shown;
    std::vector<Crossing> crossings;
    std::vector<const otio::Transition*> between_frames, at_edges;
};

std::optional<Crossing> crossing_at(const Joint& joint, const Plan& plan, const NestCurve& curve, std::size_t k) {
    const std::size_t frames = curve.frames();
    const Entry* one;    // the side of the joint shown before the boundary
    const Entry* other;  // and after it
    bool forward;
    if (0 < k && k < frames) {
        const double a = curve.at_frame(k - 1), b = curve.at_frame(k);
        one = plan.shown[k - 1];
        other = plan.shown[k];
        if (b > a && one == joint.before && other == joint.after) forward = true;
        else if (b < a && one == joint.after && other == joint.before) forward = false;
        else return std::nullopt;
    } else {
        // At the use's first or last frame, only a transition cut exactly there
        // with nothing on its side beyond the edge.
        if (frames == 0 || std::abs(curve.at_frame(k) - joint.cut) >= noise) return std::nullopt;
        one = other = plan.shown[k == 0 ? 0 : frames - 1];
        const bool after_inside = one == joint.after;
        if (!after_inside && one != joint.before) return std::nullopt;
        if (after_inside ? joint.from != joint.cut : joint.to != joint.cut) return std::nullopt;
        forward = (k == 0) == after_inside;
    }
    Crossing crossing{&joint, k, 0, 0, true};
    while (crossing.in < k && plan.shown[k - 1 - crossing.in] == one &&
           inside(joint, curve.at_frame(k - 1 - crossing.in)))
        ++crossing.in;
    while (k + crossing.out < frames && plan.shown[k + crossing.out] == other &&
           inside(joint, curve.at_frame(k + crossing.out)))
        ++crossing.out;
    for (std::size_t j = k - crossing.in; j + 1 < k + crossing.out; ++j) {
        const double step = curve.at_frame(j + 1) - curve.at_frame(j);
        if (forward ? step < -noise : step > noise) crossing.steady = false;
    }
    return crossing;
}

// The plan of the layer's use through the curve; none when a transition cannot
// follow it: the curve turns round inside it, away from the use's edges.
std::optional<Plan> plan_of(const Items& layer, const NestCurve& curve) {
    Plan plan{times_of(layer), {}, {}, {}, {}};
    const std::size_t frames = curve.frames();
    for (std::size_t k = 0; k < frames; ++k) plan.shown.push_back(entry_at_frame(plan.times.entries, curve, k));
    for (const Joint& joint : plan.times.joints) {
        if (joint.before == joint.after) continue;
        std::vector<bool> covered(frames, false);
        bool placed = false;
        for (std::size_t k = 0; k <= frames; ++k) {
            const std::optional<Crossing> crossing = crossing_at(joint, plan, curve, k);
            if (!crossing) continue;
            if (!crossing->steady) return std::nullopt;
            if (crossing->in + crossing->out == 0) continue;
            placed = true;
            std::fill(covered.begin() + static_cast<std::ptrdiff_t>(k - crossing->in),
                      covered.begin() + static_cast<std::ptrdiff_t>(k + crossing->out), true);
            plan.crossings.push_back(*crossing);
        }
        const auto shows_joint = [&](std::size_t k) {
            return !covered[k] && (plan.shown[k] == joint.before || plan.shown[k] == joint.after) &&
                   inside(joint, curve.at_frame(k));
        };
        bool at_edge = false;
        for (std::size_t k = 0; k < frames; ++k) {
            if (!shows_joint(k)) continue;
            std::size_t end = k + 1;
            while (end < frames && shows_joint(end)) ++end;
            if (k != 0 && end != frames) return std::nullopt;
            at_edge = true;
            k = end;
        }
        if (at_edge) plan.at_edges.push_back(joint.transition);
        // The curve passes its cut, but no frame shows it.
        else if (!placed && curve.lowest() < joint.cut && joint.cut < curve.highest())
            plan.between_frames.push_back(joint.transition);
    }
    return plan;
}

} // namespace

NestCurve::NestCurve(const otio::TimeMap& map, RationalTime length) : _map(map), _rate(length.rate()) {
    for (const auto& p : map.points())
        if (_points.empty() || _points.back().time < p.time.to_seconds())
            _points.push_back({p.time.to_seconds(), p.value.to_seconds()});
    const auto count = static_cast<std::size_t>(std::max(0LL, std::llround(length.value())));
    const double end = static_cast<double>(count) / _rate;
    _corners.push_back(0);
    for (const auto& p : _points)
        if (0 < p.time && p.time < end) _corners.push_back(p.time);
    _corners.push_back(end);
    for (std::size_t k = 0; k <= count; ++k) _at_frame.push_back(at(static_cast<double>(k) / _rate));
}

double NestCurve::at(double seconds) const {
    return _points.size() < 2 ? (_points.empty() ? 0 : _points.front().value) : numeric::value_on_lines(_points, seconds);
}

double NestCurve::lowest() const { return *std::min_element(_at_frame.begin(), _at_frame.end()); }

double NestCurve::highest() const { return *std::max_element(_at_frame.begin(), _at_frame.end()); }

const otio::TimeMap* variable_speed_of(const otio::Stack& stack) {
    for (const auto& effect : stack.effects()) {
        if (!effect || !effect->enabled()) continue;
        if (dynamic_cast<const otio::LinearTimeWarp*>(effect.get())) return nullptr;
        if (const auto* map = dynamic_cast<const otio::TimeMap*>(effect.get()); map && map->points().size() >= 2 &&
                                                                                map->points().front().time <
                                                                                    map->points().back().time)
            return map;
    }
    return nullptr;
}

bool follows_curve(const Items& layer, const NestCurve& curve) { return plan_of(layer, curve).has_value(); }

Items play_through(const Items& layer, const NestCurve& curve) {
    const Plan plan = plan_of(layer, curve).value();
    for (const otio::Transition* transition : plan.between_frames)
        record_item_loss(*transition, base::LossKind::transition, base::LossAction::dropped,
                         "the speed of its nested sequence's use passes it between two frames", "flattened_stacks");
    for (const otio::Transition* transition : plan.at_edges)
        record_item_loss(*transition, base::LossKind::transition, base::LossAction::dropped,
                         "it lies on the edge of the part of its nested sequence that the outer clip shows",
                         "flattened_stacks");
    const auto crossing_at_frame = [&](std::size_t k) -> const Crossing* {
        for (const Crossing& crossing : plan.crossings)
            if (crossing.cut == k) return &crossing;
        return nullptr;
    };
    Items played;
    const double rate = curve.rate();
    // A transition stands between the runs it joins, as long on each side as the frames that show it.
    const auto place_transition = [&](std::size_t k) {
        const Crossing* crossing = crossing_at_frame(k);
        if (!crossing) return;
        auto transition = otio::deep_copy(*crossing->joint->transition);
        transition->set_in_offset(RationalTime(static_cast<double>(crossing->in), rate));
        transition->set_out_offset(RationalTime(static_cast<double>(crossing->out), rate));
        played.push_back(transition);
    };
    const std::size_t frames = curve.frames();
    for (std::size_t first = 0; first < frames;) {
        place_transition(first);
        const Entry* entry = plan.shown[first];
        std::size_t end = first + 1;
        while (end < frames && plan.shown[end] == entry) ++end;
        if (entry) {
            const Crossing* head = crossing_at_frame(first);
            const Crossing* tail = crossing_at_frame(end);
            played.push_back(run_of(*entry, curve, first, end, head ? head->in : 0, tail ? tail->out : 0));
        } else {
            played.push_back(std::make_shared<otio::Gap>(RationalTime(static_cast<double>(end - first), rate)));
        }
        first = end;
    }
    place_transition(frames);
    return played;
}

void place_markers_through(const otio::Stack& stack, std::vector<Items>& shown, const NestCurve& curve) {
    for (const auto& marker : stack.markers()) {
        const double at = marker->marked_range().start_time().to_seconds();
        std::size_t k = 0;
        while (k < curve.frames() && !spans(curve.at_frame(k), curve.at_frame(k + 1), at)) ++k;
        if (k == curve.frames()) continue;
        // The first layer showing a clip there holds it; else the first layer's gap.
        std::pair<otio::Item*, std::size_t> holder{nullptr, 0};
        for (auto& items : shown) {
            const auto found = item_at_frame(items, k, curve.rate());
            if (!holder.first) holder = found;
            if (found.first && !dynamic_cast<otio::Gap*>(found.first)) {
                holder = found;
                break;
            }
        }
        if (!holder.first) {
            record_marker_loss(stack, *marker, base::LossAction::dropped, "it lies where its nested sequence holds nothing");
            continue;
        }
        auto placed = otio::deep_copy(*marker);
        const RationalTime start = holder.first->trimmed_range().start_time();
        const RationalTime local(static_cast<double>(k - holder.second), curve.rate());
        placed->set_marked_range(TimeRange((start + local).rescaled_to(start), marker->marked_range().duration()));
        holder.first->markers().push_back(placed);
    }
}

} // namespace steps
