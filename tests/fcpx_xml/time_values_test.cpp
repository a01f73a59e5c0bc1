/*
 * Pins the exact text of times written as fractions of a second, and which range of a clip the
 * asset times come from. The table runs one value and rate through two writers: from_rational_time
 * drops a denominator of 1, while calculate_rational_number keeps it, so two seconds are 2s in one
 * and 2/1s in the other. The other tests cover quotients that are not finite, and clips whose
 * media reference does or does not supply a usable range.
 */
#include <gtest/gtest.h>

#include "base/errors.h"
#include "fcpx_xml/time_values.h"
#include "otio/otio.h"

using namespace fcpx_xml;
using opentime::RationalTime;
using opentime::TimeRange;

namespace {

struct TimeCase {
    const char* label;
    double value;
    double rate;
    const char* short_form;  // from_rational_time
    const char* full_form;   // calculate_rational_number
};

class TimeValueTable : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimeValueTable, BothWriters) {
    const TimeCase& c = GetParam();
    EXPECT_EQ(from_rational_time(RationalTime(c.value, c.rate)), c.short_form);
    EXPECT_EQ(calculate_rational_number(c.value, c.rate), c.full_form);
}

// A rate of 29.97 is taken as 30000/1001, so one frame lasts 1001/30000 s, but 29.97 as a value at
// rate 1 stays 2997/100. Likewise 100 frames at 23.98 give 100 * 1001/24000 = 1001/240. Pi is cut
// to a denominator below a million, yet 1/1000001 keeps its larger one.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimeValueTable,
    ::testing::Values(TimeCase{"hundred_at_23_98", 100, 23.98, "1001/240s", "1001/240s"},
                      TimeCase{"two_seconds_at_24", 48, 24, "2s", "2/1s"},
                      TimeCase{"one_frame_at_ntsc_film", 1, 24000.0 / 1001, "1001/24000s", "1001/24000s"},
                      TimeCase{"half_frame", 0.5, 24, "1/48s", "1/48s"},
                      TimeCase{"minus_one_second", -25, 25, "-1s", "-1/1s"},
                      TimeCase{"minus_half_frame", -0.5, 25, "-1/50s", "-1/50s"},
                      TimeCase{"an_hour_at_25", 90000, 25, "3600s", "3600/1s"},
                      TimeCase{"rate_29_97_seconds", 29.97, 1, "2997/100s", "2997/100s"},
                      TimeCase{"rate_23_976_seconds", 23.976, 1, "2997/125s", "2997/125s"},
                      TimeCase{"exact_ntsc_fraction", 30000, 1001, "30000/1001s", "30000/1001s"},
                      TimeCase{"pi_near_the_bound", 3.141592653589793, 1, "3126535/995207s", "3126535/995207s"},
                      TimeCase{"denominator_at_the_bound", 1, 999999, "1/999999s", "1/999999s"},
                      TimeCase{"denominator_over_the_bound", 1, 1000001, "1/1000001s", "1/1000001s"},
                      TimeCase{"below_the_smallest_step", 1, 1e7, "1/10000000s", "1/10000000s"},
                      TimeCase{"one_frame_at_29_97", 1, 29.97, "1001/30000s", "1001/30000s"},
                      TimeCase{"one_frame_rescaled_from_ntsc", 0.9999999, 29.97, "1001/30000s", "1001/30000s"},
                      TimeCase{"one_frame_at_59_94", 1, 59.94, "1001/60000s", "1001/60000s"},
                      TimeCase{"thirty_thousand_frames_at_29_97", 30000, 29.97, "1001s", "1001/1s"},
                      TimeCase{"zero", 0, 25, "0s", "0s"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(TimeValues, ZeroRateAndNonFiniteValuesFailClearly) {
    EXPECT_EQ(from_rational_time(RationalTime(0, 0)), "0s");
    EXPECT_THROW(from_rational_time(RationalTime(5, 0)), convert::ZeroDivisionError);
    // The quotient would be about 1e616, beyond the range of a double, so this fails as a value
    // error and not as a division by zero.
    EXPECT_THROW(calculate_rational_number(1e308, 1e-308), convert::ValueError);
}

TEST(TimeValues, AssetDurationAndStartPreferTheAvailableRange) {
    const TimeRange available(RationalTime(10, 25), RationalTime(250, 25));
    const TimeRange source(RationalTime(50, 25), RationalTime(100, 25));
    otio::Clip with_media("a", std::make_shared<otio::ExternalReference>("file:///a.mov", available), source);
    EXPECT_EQ(find_asset_duration(with_media), "10/1s");
    EXPECT_EQ(find_asset_start(with_media), "2/5s");

    // This reference carries an available range too, but a missing reference's range is passed
    // over: 100/25 and 50/25 come from the clip's source range.
    otio::Clip missing("b", std::make_shared<otio::MissingReference>("", available), source);
    EXPECT_EQ(find_asset_duration(missing), "4/1s");
    EXPECT_EQ(find_asset_start(missing), "2/1s");

    otio::Clip no_range("c", std::make_shared<otio::ExternalReference>("file:///c.mov"), source);
    EXPECT_EQ(find_asset_duration(no_range), "4/1s");
    EXPECT_EQ(find_asset_start(no_range), "2/1s");
}

} // namespace
