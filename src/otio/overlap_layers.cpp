/*
 * Spreads items with overlapping times over a track and further layers. Each layer remembers where
 * its content ends; place() picks a layer, fills the hole before the item with a gap, appends the
 * item and moves that end. The chosen layer is remembered between calls, so a transition must be
 * placed after the item before it and before the item that follows.
 */
#include "otio/overlap_layers.h"

#include <utility>

#include "otio/gap.h"

namespace otio {

bool is_overlap_layer(const Track& track) {
    const Any* flag = track.metadata().get(overlap_layer_key);
    return flag && flag->is<bool>() && *flag->as<bool>();
}

TrackLayers::TrackLayers(Retainer<Track> track, RationalTime origin) : _origin(origin) {
    _layers.push_back({std::move(track), origin});
}

TrackLayers::Layer& TrackLayers::layer_from(RationalTime start) {
    // The item after a transition may start before the layer's end, so the end test is skipped
    // once and the flag cleared.
    if (std::exchange(_after_transition, false)) return _layers[_current];
    // With layer ends 100 and 50 and a start of 40 none fits; the loop leaves _current at 2, the
    // index of the layer pushed below.
    for (_current = 0; _current < _layers.size(); ++_current)
        if (_layers[_current].end <= start) return _layers[_current];
    const Track& track = *_layers.front().track;
    AnyDictionary metadata = track.metadata();
    metadata[overlap_layer_key] = true;
    auto layer = std::make_shared<Track>(track.name(), std::nullopt, track.kind(), std::move(metadata));
    layer->set_enabled(track.enabled());
    // The new layer ends at the origin, so fill_up_to() puts a gap from there to its first item.
    _layers.push_back({std::move(layer), _origin});
    return _layers.back();
}

void TrackLayers::fill_up_to(Layer& layer, RationalTime at) const {
    if (layer.end >= at) return;
    layer.track->append_child(std::make_shared<Gap>((at - layer.end).rescaled_to(_origin.rate())));
    layer.end = at;
}

void TrackLayers::place(Retainer<Item> item, const TimeRange& range) {
    Layer& layer = layer_from(range.start_time());
    fill_up_to(layer, range.start_time());
    layer.track->append_child(std::move(item));
    layer.end = range.end_time_exclusive();
}

// The transition itself does not move the layer's end; only a gap before it does.
void TrackLayers::place_transition(Retainer<Transition> transition, RationalTime cut_point) {
    Layer& layer = _layers[_current];
    fill_up_to(layer, cut_point);
    layer.track->append_child(std::move(transition));
    _after_transition = true;
}

std::vector<Retainer<Track>> TrackLayers::tracks() const {
    std::vector<Retainer<Track>> out;
    for (const Layer& layer : _layers) out.push_back(layer.track);
    return out;
}

} // namespace otio
