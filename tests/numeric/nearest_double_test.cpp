// Fractions to the nearest double, where a plain division of the parts would truncate or overflow.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "numeric/nearest_double.h"

namespace {

TEST(NearestDouble, RoundsToNearestWithTiesToEven) {
    EXPECT_EQ(numeric::nearest_double(mpq_class(1, 3)), 1.0 / 3);
    EXPECT_EQ(numeric::nearest_double(mpq_class(1001, 30000)), 1001.0 / 30000);
    EXPECT_EQ(numeric::nearest_double(mpq_class(-7, 2)), -3.5);
    // 2^53 + 1 lies halfway between two doubles: the even one wins.
    const mpz_class halfway = (mpz_class(1) << 53) + 1;
    EXPECT_EQ(numeric::nearest_double(mpq_class(halfway)), 9007199254740992.0);
    // Just above halfway rounds up, which truncation would not.
    const mpq_class above(mpz_class(halfway * 4 + 1), 4);
    EXPECT_EQ(numeric::nearest_double(above), 9007199254740994.0);
}

TEST(NearestDouble, OutOfRangeAndSubnormal) {
    const mpq_class huge(mpz_class(1) << 1100);
    EXPECT_EQ(numeric::nearest_double(huge), std::numeric_limits<double>::infinity());
    EXPECT_EQ(numeric::nearest_double(-huge), -std::numeric_limits<double>::infinity());
    const double smallest = std::numeric_limits<double>::denorm_min();
    EXPECT_EQ(numeric::nearest_double(mpq_class(mpz_class(1), mpz_class(1) << 1074)), smallest);
    EXPECT_EQ(numeric::nearest_double(mpq_class(0)), 0.0);
}

} // namespace
