#pragma once
// A track plays its children one after another, so an item that a source places
// at its own time, starting before the end of what precedes it, cannot join that
// track without moving everything after it. It goes to an overlap layer instead:
// a further track of the same kind, name, state and metadata, at its true time.
#include <vector>

#include "otio/track.h"
#include "otio/transition.h"

namespace otio {

// Metadata flag (bool true) of an overlap layer; it stands right after the track it extends.
inline constexpr const char* overlap_layer_key = "overlap_layer";

bool is_overlap_layer(const Track& track);

class TrackLayers {
public:
    // Times are counted from the track's start; gaps get the rate of `origin`.
    TrackLayers(Retainer<Track> track, RationalTime origin);

    // The item spanning `range` joins the first layer (the track first) that ends
    // by its start, behind a gap over any empty time; with none, a new layer.
    // After a transition it joins the transition's layer, whose items it meets.
    void place(Retainer<Item> item, const TimeRange& range);
    // A transition sits at its cut point in the layer of the item before it.
    void place_transition(Retainer<Transition> transition, RationalTime cut_point);

    // The track, then its overlap layers in the order they were opened.
    std::vector<Retainer<Track>> tracks() const;

private:
    struct Layer {
        Retainer<Track> track;
        RationalTime end;
    };
    Layer& layer_from(RationalTime start);
    void fill_up_to(Layer& layer, RationalTime at) const;

    RationalTime _origin;
    std::vector<Layer> _layers;
    std::size_t _current = 0;
    bool _after_transition = false;
};

} // namespace otio
