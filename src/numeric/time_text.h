#pragma once
// FCPXML time text: "0s", whole seconds ("5s") or a fraction of seconds
// ("1001/24000s"), always exact.
#include <gmpxx.h>

#include <optional>
#include <string>
#include <string_view>

namespace numeric {

// Seconds as time text: "0s", "2s" or "1001/24000s".
std::string time_text(const mpq_class& seconds);
// The same with the denominator always written ("2/1s"), as durations are.
std::string duration_text(const mpq_class& seconds);

// Time text as exact seconds: a fraction as GMP reads it ("N" or "N/D", D not
// zero) followed by "s"; none for anything else.
std::optional<mpq_class> parse_time_text(std::string_view text);

} // namespace numeric
