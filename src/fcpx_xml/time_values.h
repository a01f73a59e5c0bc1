#pragma once
// FCPXML time values: "0s", whole seconds ("2s") or a fraction ("1001/24000s"),
// computed exactly. A rate of the timeline model is a double; NTSC rates in any
// of their spellings (29.97, 30000/1001 as a double) are the exact n*1000/1001.
#include <gmpxx.h>

#include <string>

#include "numeric/time_text.h"
#include "otio/item.h"
#include "otio/rational_time.h"

namespace fcpx_xml {

// The exact rate a model rate stands for: a whole number as it is, a rate
// within 0.02% of n*1000/1001 that rate, any other the closest fraction with a
// denominator of at most 1,000,000. Throws convert::ValueError for a rate that
// is not finite and positive.
mpq_class exact_rate(double rate);

// Whether a model rate counts frames of pictures: finite, positive and at most
// 1000 per second (audio sample rates are far above).
bool is_frame_rate(double rate);

// The seconds a time stands for: its value, a whole frame when within a
// millionth of one, over its exact rate. A zero value is 0 whatever the rate.
mpq_class exact_seconds(const opentime::RationalTime& time);

// The whole frame of `rate` nearest to `seconds` (halves go later), in seconds.
mpq_class on_grid(const mpq_class& seconds, const mpq_class& rate);

// A model time as a time value, exactly.
std::string from_rational_time(const opentime::RationalTime& time);
// value at rate as a time value with its denominator.
std::string calculate_rational_number(double value, double rate);

// The asset duration / start of an item: the available range of its media
// reference when that is not missing and has one, else the item's own
// duration / source range start ("0s" without source range); each on the
// frame grid of its own rate.
std::string find_asset_duration(const otio::Item& item);
std::string find_asset_start(const otio::Item& item);

} // namespace fcpx_xml
