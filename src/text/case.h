#pragma once
// Comparing names and flags as the documents' authors write them, in any case.
#include <string_view>

namespace text {

// The same ASCII letters whatever their case; other bytes as they are.
bool equal_ignoring_case(std::string_view a, std::string_view b);
// Whether `part` stands somewhere in `text`, in any case.
bool contains_ignoring_case(std::string_view text, std::string_view part);

} // namespace text
