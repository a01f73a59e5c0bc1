#pragma once
// FCPXML time values: "0s", whole seconds ("2s") or a fraction ("1001/24000s").
#include <optional>
#include <string>
#include <string_view>

#include "otio/item.h"
#include "otio/rational_time.h"

namespace fcpx_xml {

// value / rate as a time value: "0s" when the value truncates to 0; otherwise
// the fraction with denominator at most 1,000,000 closest to the exact double
// value / rate, whole seconds written without denominator ("2s").
// Throws convert::ZeroDivisionError when the rate is 0 and convert::ValueError
// when value / rate is not finite.
std::string from_rational_time(const opentime::RationalTime& time);

// The same, but the denominator is always written ("2/1s").
std::string _calculate_rational_number(double value, double rate);

// A time value read back as whole frames at the integer part of `fps`; an
// absent text or "0s" is 0 frames. Throws convert::ValueError when the text
// does not read as a number.
opentime::RationalTime to_rational_time(const std::optional<std::string>& text, double fps);

// The asset duration / start of an item: the available range of its media
// reference when that is not missing and has one, else the item's own
// duration / source range start ("0s" without source range).
std::string _find_asset_duration(const otio::Item& item);
std::string _find_asset_start(const otio::Item& item);

} // namespace fcpx_xml
