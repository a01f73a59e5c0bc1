/*
 * Turns rates held as doubles into exact fractions and counts seconds with them. Whole and NTSC
 * rates are recognised first, and the rest go through a continued fraction; seconds are then
 * rounded to a double just once, at the end.
 */
#include "numeric/exact_rate.h"
#include "numeric/nearest_double.h"

#include <cmath>

namespace numeric {

namespace {

// Expects x >= 0. p1/q1 is the latest convergent and p0/q0 the one before it.
mpq_class nonnegative_approximation(const mpq_class& x, unsigned long max_denominator) {
    if (x.get_den() <= max_denominator) return x;
    mpz_class p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    mpz_class n = x.get_num(), d = x.get_den();
    for (;;) {
        const mpz_class a = n / d;  // both non-negative: truncation is the floor
        const mpz_class q2 = q0 + a * q1;
        // Leaves before the update, so q1 stays within the limit.
        if (q2 > max_denominator) break;
        const mpz_class p2 = p0 + a * p1;
        p0 = p1, q0 = q1, p1 = p2, q1 = q2;
        const mpz_class r = n - a * d;
        n = d, d = r;
        if (d == 0) break;
    }
    // The largest step that keeps the denominator within the limit. For 3.14159 and a limit of
    // 100, the loop stops at 22/7 with 3/1 before it; k = (100 - 1) / 7 = 14 gives 311/99, which
    // is closer and wins.
    const mpz_class k = (max_denominator - q0) / q1;
    const mpq_class semiconvergent(p0 + k * p1, q0 + k * q1), convergent(p1, q1);
    return abs(convergent - x) <= abs(semiconvergent - x) ? convergent : semiconvergent;
}

} // namespace

mpq_class best_rational_approximation(const mpq_class& x, unsigned long max_denominator) {
    const mpq_class a = nonnegative_approximation(abs(x), max_denominator);
    return x < 0 ? mpq_class(-a) : a;
}

std::optional<mpq_class> exact_rate(double rate) {
    if (!std::isfinite(rate) || !(rate > 0)) return std::nullopt;
    if (std::trunc(rate) == rate) return mpq_class(rate);
    // 29.97 * 1.001 is about 29.99997, so base is 30 and the result 30000/1001; 12.5 gives 13,
    // fails the tolerance and ends as 25/2.
    const double base = std::round(rate * 1001 / 1000);
    if (base >= 2) {
        const double ntsc = base * 1000 / 1001;
        if (std::abs(rate - ntsc) <= ntsc * 0.0002) return mpq_class(mpz_class(base * 1000), mpz_class(1001));
    }
    mpq_class approximation = best_rational_approximation(mpq_class(rate), 1'000'000);
    // A rate of 1e-7 comes out as 0, which could not serve as a divisor.
    if (approximation == 0) return std::nullopt;  // too slow to count
    return approximation;
}

double seconds_at_rate(double value, double rate) {
    const auto exact = exact_rate(rate);
    if (!exact || !std::isfinite(value)) return value / rate;
    return nearest_double(mpq_class(value) / *exact);
}

} // namespace numeric
