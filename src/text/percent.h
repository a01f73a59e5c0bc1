#pragma once
// Percent-decoding of URLs.
#include <string>
#include <string_view>

namespace text {

// Every "%" followed by two hexadecimal digits becomes that byte; everything
// else ("+" included) stays. The bytes are then read as UTF-8: each maximal
// invalid sequence becomes U+FFFD, so the result is always valid UTF-8.
std::string percent_decode(std::string_view s);

} // namespace text
