#pragma once

// Curves given by key points and drawn as straight lines between them, as
// speed graphs and offset maps are.

#include <vector>

namespace numeric {

struct KeyPoint {
    double time, value;
};

// The value at `time` on straight lines between `points` (by increasing time,
// at least two), continuing the first or last line beyond them.
double value_on_lines(const std::vector<KeyPoint>& points, double time);
// The same between the first and last of `points` (by increasing time, at least
// one), holding their values before and after them, as automation does.
double value_held_on_lines(const std::vector<KeyPoint>& points, double time);

} // namespace numeric
