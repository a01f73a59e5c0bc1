#pragma once
// Reading values out of the metadata maps that the readers leave on timeline
// objects (the FCP7 map under "fcp_xml", AAF properties under "AAF"). Nothing
// here fails: a value of an unexpected shape counts as absent.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "otio/any.h"

namespace fcpx_xml {

// A key matches a name when both are equal after removing every underscore and
// lowercasing ("Display_Width", "displaywidth" and "DisplayWidth" are one key).
bool key_matches(std::string_view key, std::string_view name);

// The value of the first key of the map, in the map's own order, that matches
// any of the names; nullptr when none does or when `value` is not a map.
const otio::Any* mapping_value(const otio::AnyDictionary& map, std::initializer_list<std::string_view> names);
const otio::Any* mapping_value(const otio::Any* value, std::initializer_list<std::string_view> names);

// One key-matching step per name of the path; the final value must be a map.
const otio::AnyDictionary* nested_mapping(const otio::AnyDictionary& map, std::initializer_list<std::string_view> path);
const otio::AnyDictionary* nested_mapping(const otio::Any* value, std::initializer_list<std::string_view> path);

// A number: integers and doubles as they are; any other value but null and
// booleans as text, stripped and read exactly as a decimal ("-0.5", ".5", "1e3")
// or a fraction of whole numbers ("1/2"), then rounded correctly to the nearest
// double. Unreadable text, a zero denominator or an overflow give none.
std::optional<double> any_number(const otio::Any* value);
std::optional<double> number_from_text(std::string_view text);

// Plain text of a value: a map or a list gives the texts of its members joined
// by single spaces, null gives "", an integer its decimal form, a double its
// shortest round-trip form with ".0" when whole ("10.0"), booleans "True"/"False".
std::string metadata_text(const otio::Any* value);

// Shortest text that reads back as the same double, with ".0" when it is whole
// (25 -> "25.0", 29.97 -> "29.97", 1e16 -> "1e+16").
std::string repr_double(double value);

} // namespace fcpx_xml
