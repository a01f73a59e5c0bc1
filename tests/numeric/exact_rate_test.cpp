// Rates as the fractions they stand for, and seconds counted with them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "numeric/exact_rate.h"

namespace {

struct RateCase {
    double rate;
    const char* expected;  // "" for none
};

TEST(ExactRate, EverySpellingOfARateMeansOneFraction) {
    const RateCase cases[] = {
        {25, "25"},
        {30000.0 / 1001, "30000/1001"},
        {29.97, "30000/1001"},
        {23.976, "24000/1001"},
        {59.94, "60000/1001"},
        {119.88, "120000/1001"},
        {24.5, "49/2"},  // not an NTSC rate: the closest small fraction
        {48000, "48000"},
        {0, ""},
        {-25, ""},
        {std::numeric_limits<double>::infinity(), ""},
        {std::nan(""), ""},
    };
    for (const RateCase& c : cases) {
        const auto exact = numeric::exact_rate(c.rate);
        // Looks at the first character, since comparing the pointer with "" would not compare
        // text. Zero, negative, infinite and NaN rates must yield no fraction.
        if (*c.expected == '\0') {
            EXPECT_FALSE(exact) << c.rate;
        } else {
            // An assertion, not an expectation, because the next line dereferences the result.
            ASSERT_TRUE(exact) << c.rate;
            EXPECT_EQ(exact->get_str(), c.expected) << c.rate;
        }
    }
}

// The limit on the denominator is inclusive: 113 allows 355/113 and 4 leaves 3/4 as it is. With a
// limit of 10, 3.14159 becomes 22/7, and a negative value keeps its sign.
TEST(ExactRate, ApproximationPicksTheClosestFractionWithinTheDenominator) {
    EXPECT_EQ(numeric::best_rational_approximation(mpq_class(314159, 100000), 10).get_str(), "22/7");
    EXPECT_EQ(numeric::best_rational_approximation(mpq_class(-314159, 100000), 113).get_str(), "-355/113");
    EXPECT_EQ(numeric::best_rational_approximation(mpq_class(3, 4), 4).get_str(), "3/4");
}

// The doubles are compared for equality, without tolerance. At 23.976, 24000 frames last 24000 x
// 1001/24000 = 1001 s.
TEST(ExactRate, SecondsCountAtTheExactRate) {
    // Thirty frames at "29.97" last 1.001 s, not 30 / 29.97 = 1.001001 s.
    EXPECT_EQ(numeric::seconds_at_rate(30, 29.97), 1.001);
    EXPECT_EQ(numeric::seconds_at_rate(24000, 23.976), 1001);
    EXPECT_EQ(numeric::seconds_at_rate(50, 25), 2);
    EXPECT_EQ(numeric::seconds_at_rate(0, 29.97), 0);
}

} // namespace
