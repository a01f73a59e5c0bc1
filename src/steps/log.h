#pragma once
// The program's one logging facility: warning lines on standard error, in the
// form the host and users see from every clean-up step.
#include <string>
#include <string_view>

namespace steps {

// Writes "WARNING:root:<message>" and a line feed to standard error.
void log_warning(std::string_view message);

// The text as a quoted literal, the way the warnings show names: enclosed in
// single quotes, or in double quotes when it holds a single quote and no
// double quote; backslash, the enclosing quote, line feed, carriage return and
// tab are escaped with a backslash; other characters of the Unicode categories
// "other" (controls, format, unassigned, private use) and "separator" (other
// than the ASCII blank) become \xhh, \uhhhh or \Uhhhhhhhh; any other character
// stays as it is. A byte that is not part of valid UTF-8 becomes \xhh.
std::string quoted_literal(std::string_view text);

} // namespace steps
