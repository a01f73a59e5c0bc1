#pragma once
// Frame rates as the exact fractions they stand for. Editors spell NTSC rates
// many ways (29.97, 23.976, 30000/1001 rounded to a double); all of them mean
// n*1000/1001 frames per second, and timing must be computed with that.
#include <gmpxx.h>

#include <optional>

namespace numeric {

// The fraction with denominator at most `max_denominator` closest to x, by
// continued fractions; of two equally close candidates the convergent wins.
mpq_class best_rational_approximation(const mpq_class& x, unsigned long max_denominator);

// The exact rate a rate stands for: a whole number as it is, a rate within
// 0.02% of n*1000/1001 (n >= 2) that rate, any other the closest fraction with
// a denominator of at most 1,000,000. None for a rate that is not finite and
// positive.
std::optional<mpq_class> exact_rate(double rate);

// Seconds of `value` frames at `rate`, counted at the exact rate it stands for
// (a rate without one divides as it is).
double seconds_at_rate(double value, double rate);

} // namespace numeric
