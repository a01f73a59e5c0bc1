#pragma once
// A nest used at variable speed, played as the source plays it: at each frame
// of the use the nest's curve names a nest time, the item there shows its own
// source time for it, and each run of frames in one item becomes a copy of that
// item carrying the composed curve.
#include <cstddef>
#include <optional>
#include <vector>

#include "numeric/polyline.h"
#include "otio/otio.h"
#include "otio/time_effect.h"

namespace steps {

using Items = std::vector<otio::Retainer<otio::Composable>>;

// The nest time (seconds from the nest's first frame) at each whole frame of a
// use `length` long, and at its end.
class NestCurve {
public:
    NestCurve(const otio::TimeMap& map, otio::RationalTime length);

    const otio::TimeMap& map() const { return _map; }
    double rate() const { return _rate; }
    std::size_t frames() const { return _at_frame.size() - 1; }
    // At frame `k` of the use, or at its end for k == frames().
    double at_frame(std::size_t k) const { return _at_frame[k]; }
    // At `seconds` after the use's first frame.
    double at(double seconds) const;
    // The seconds of the use at which the curve's straight pieces begin and end.
    const std::vector<double>& corners() const { return _corners; }
    double lowest() const;
    double highest() const;

private:
    const otio::TimeMap& _map;
    double _rate;
    std::vector<numeric::KeyPoint> _points;
    std::vector<double> _corners;
    std::vector<double> _at_frame;
};

// The curve of an enabled variable speed of the stack, or none.
const otio::TimeMap* variable_speed_of(const otio::Stack& stack);

// Whether the transitions of the layer (items from the nest's first frame) that
// the curve shows can be played through it: the curve does not turn round
// inside one, away from the use's edges.
bool follows_curve(const Items& layer, const NestCurve& curve);

// What the use shows of a layer that follows the curve: a copy of an item for
// each run of frames the curve spends in it, with a time map reproducing the
// source time it shows at each frame (and at the frames a transition shows of
// it beyond the run) and its own markers where they show, gaps where the layer
// holds nothing; exactly the use's length. A transition the curve crosses stands
// between the runs it joins, cut where the curve crosses its cut and as long on
// each side as the frames whose nest time lies in it; one passed between two
// frames, or shown only beyond the use's edges, is dropped and recorded.
Items play_through(const Items& layer, const NestCurve& curve);

// Puts each of the stack's markers on the item shown, the first layer first, at
// the first frame where the curve reaches it; markers it never reaches are hidden
// in the source too.
void place_markers_through(const otio::Stack& stack, std::vector<Items>& shown, const NestCurve& curve);

} // namespace steps
