#include "numeric/polyline.h"

#include <gtest/gtest.h>

namespace {

using numeric::KeyPoint;

// Speed graphs bend at their key points and keep their outer slopes beyond
// the first and last one.
TEST(ValueOnLines, FollowsEachSegmentAndExtendsTheOuterOnes) {
    const std::vector<KeyPoint> bent = {{0, 0}, {10, 20}, {20, 25}};
    const struct {
        double time, value;
    } cases[] = {
        {0, 0}, {5, 10}, {10, 20}, {12, 21}, {20, 25}, {30, 30}, {-5, -10},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(numeric::value_on_lines(bent, c.time), c.value) << "at " << c.time;
}

TEST(ValueOnLines, TwoPointsAreOneLine) {
    const std::vector<KeyPoint> reverse = {{0, 48}, {24, 0}};
    EXPECT_DOUBLE_EQ(numeric::value_on_lines(reverse, 12), 24);
    EXPECT_DOUBLE_EQ(numeric::value_on_lines(reverse, 36), -24);
}

} // namespace
