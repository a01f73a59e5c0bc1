#include "numeric/polyline.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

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

// Automation holds its first and last values beyond its key points; one point holds everywhere.
TEST(ValueHeldOnLines, HoldsTheOuterValues) {
    const std::vector<KeyPoint> bent = {{0, 0}, {10, 20}, {20, 25}};
    for (const auto& [time, value] : {std::pair{-5.0, 0.0}, {5, 10}, {12, 21}, {30, 25}})
        EXPECT_DOUBLE_EQ(numeric::value_held_on_lines(bent, time), value) << "at " << time;
    EXPECT_DOUBLE_EQ(numeric::value_held_on_lines({{3, 7}}, 0), 7);
    EXPECT_DOUBLE_EQ(numeric::value_held_on_lines({{3, 7}}, 9), 7);
}

} // namespace
