/*
 * Picks the segment for a time and interpolates on it; the held variant settles outside times
 * first.
 */
#include "numeric/polyline.h"

namespace numeric {

double value_on_lines(const std::vector<KeyPoint>& points, double time) {
    // Ends on the last segment at most, so later times extend it.
    std::size_t i = 1;
    while (i + 1 < points.size() && points[i].time < time) ++i;
    const KeyPoint& a = points[i - 1];
    const KeyPoint& b = points[i];
    return a.value + (b.value - a.value) * (time - a.time) / (b.time - a.time);
}

double value_held_on_lines(const std::vector<KeyPoint>& points, double time) {
    if (time <= points.front().time) return points.front().value;
    if (time >= points.back().time) return points.back().value;
    return value_on_lines(points, time);
}

} // namespace numeric
