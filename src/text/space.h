#pragma once
// White space around numbers and tool output, as the C library's isspace
// sees it in the "C" locale: space, tab, line feed, carriage return, form
// feed and vertical tab. Locale-free, so other bytes (UTF-8 included) are
// never taken for space.
#include <string_view>

namespace text {

// `s` without ASCII white space at either end.
std::string_view trim_ascii_space(std::string_view s);

// `s` without ASCII white space at its end.
std::string_view trim_ascii_space_end(std::string_view s);

} // namespace text
