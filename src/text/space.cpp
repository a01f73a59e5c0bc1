/*
 * Trims by narrowing the view without copying, so the result is valid only while the caller's text
 * is; text of nothing but space gives an empty view.
 */
#include "text/space.h"

namespace text {

namespace {

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

} // namespace

std::string_view trim_ascii_space_end(std::string_view s) {
    while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view trim_ascii_space(std::string_view s) {
    while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
    return trim_ascii_space_end(s);
}

} // namespace text
