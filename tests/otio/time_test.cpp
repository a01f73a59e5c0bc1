/*
 * Pins down how time values convert, add, compare and parse: two times are equal when their
 * seconds are, whatever value and rate they are written with. The cases use literal numbers and
 * share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <type_traits>

#include "otio/rational_time.h"
#include "otio/time_range.h"

using opentime::RationalTime;
using opentime::TimeRange;

TEST(RationalTime, RescalingKeepsSeconds) {
    // 100 frames at 24000/1001 last 4.170833... s; at 23.98 that is 100 * 23.98 * 1001 / 24000 frames.
    const RationalTime t(100, 24000.0 / 1001.0);
    EXPECT_NEAR(t.rescaled_to(23.98).value(), 100.01658333333, 1e-9);
    EXPECT_EQ(t.rescaled_to(23.98).rate(), 23.98);
    EXPECT_EQ(RationalTime(48, 24).value_rescaled_to(24), 48);  // same rate: value untouched
    EXPECT_DOUBLE_EQ(RationalTime(48, 24).to_seconds(), 2.0);
    EXPECT_DOUBLE_EQ(RationalTime::from_seconds(2.5, 30).value(), 75.0);
}

// A bare number is not a time: `t + 1.0` must not compile as "one second later".
static_assert(!std::is_convertible_v<double, RationalTime>);
static_assert(std::is_constructible_v<RationalTime, double, double>);

TEST(RationalTime, ArithmeticAcrossRatesUsesTheLargerRate) {
    // 24 at rate 24 becomes 25 at rate 25, and 25 + 25 = 50.
    const RationalTime sum = RationalTime(24, 24) + RationalTime(25, 25);
    EXPECT_EQ(sum.rate(), 25);
    EXPECT_DOUBLE_EQ(sum.value(), 50);
    // Both sides are half a second: 12 at 24 becomes 50 at 100, which leaves 0 at the larger rate.
    const RationalTime diff = RationalTime(12, 24) - RationalTime(50, 100);
    EXPECT_EQ(diff.rate(), 100);
    EXPECT_DOUBLE_EQ(diff.value(), 0);
    EXPECT_EQ(RationalTime(10, 24) - RationalTime(2, 24), RationalTime(8, 24));
}

TEST(RationalTime, ComparesBySeconds) {
    EXPECT_EQ(RationalTime(24, 24), RationalTime(25, 25));
    EXPECT_LT(RationalTime(23, 24), RationalTime(25, 25));
    EXPECT_GT(RationalTime(1, 1), RationalTime(23, 24));
    // Equal seconds are not enough for strict equality, which also looks at how the time is
    // written.
    EXPECT_FALSE(RationalTime(24, 24).strictly_equal(RationalTime(25, 25)));
}

TEST(RationalTime, FromTimecode) {
    struct Case {
        const char* text;
        double rate;
        double frames;
    };
    // "00:01:00;02" is nominally frame 1802, less the 2 skipped numbers gives 1800. Ten minutes
    // skip 2 in 9 of them: 18000 - 18 = 17982. At 60000/1001 four numbers go per skipping minute,
    // 4 * 54 = 216.
    const Case cases[] = {
        {"00:00:01:00", 24, 24},
        {"01:00:00:00", 25, 90000},
        {"00:00:00:23", 24, 23},
        // Drop frame: one hour at 29.97 skips 2 frames in 54 of its 60 minutes.
        {"01:00:00;00", 30000.0 / 1001.0, 108000 - 108},
        {"00:01:00;02", 29.97, 1800},
        {"00:10:00;00", 29.97, 17982},
        {"01:00:00;00", 60000.0 / 1001.0, 216000 - 216},
        // Without the ';' divider the count is nominal even at an NTSC rate.
        {"01:00:00:00", 30000.0 / 1001.0, 108000},
    };
    for (const auto& c : cases) {
        const RationalTime t = RationalTime::from_timecode(c.text, c.rate);
        EXPECT_EQ(t.value(), c.frames) << c.text;
        EXPECT_EQ(t.rate(), c.rate) << c.text;
    }
}

TEST(RationalTime, FromTimecodeRejectsMalformedText) {
    // In order: no text, three fields, letters, frame 24 at a rate where 23 is the last, a
    // drop-frame divider at a rate without drop frame, five fields.
    for (const char* bad : {"", "01:00:00", "aa:00:00:00", "00:00:00:24", "00:00:00;00", "1:2:3:4:5"})
        EXPECT_THROW(RationalTime::from_timecode(bad, 24), std::invalid_argument) << bad;
    EXPECT_THROW(RationalTime::from_timecode("00:00:00:00", 0), std::invalid_argument);
}

TEST(TimeRange, EndTimeExclusive) {
    const TimeRange r(RationalTime(10, 24), RationalTime(48, 24));
    EXPECT_EQ(r.end_time_exclusive(), RationalTime(58, 24));
    // Building from both ends gives the same range, since the duration is end minus start: 58 - 10
    // = 48.
    EXPECT_EQ(TimeRange::range_from_start_end_time(RationalTime(10, 24), RationalTime(58, 24)), r);
}
