/*
 * Converts between exact seconds and FCPXML time text.
 */
#include "numeric/time_text.h"

namespace numeric {

std::string time_text(const mpq_class& seconds) {
    if (seconds == 0) return "0s";
    // Only here do the two writers differ: 2 becomes "2s" in this one, "2/1s" in the other.
    if (seconds.get_den() == 1) return seconds.get_num().get_str() + "s";
    return seconds.get_num().get_str() + "/" + seconds.get_den().get_str() + "s";
}

std::string duration_text(const mpq_class& seconds) {
    if (seconds == 0) return "0s";
    return seconds.get_num().get_str() + "/" + seconds.get_den().get_str() + "s";
}

std::optional<mpq_class> parse_time_text(std::string_view text) {
    if (text.empty() || text.back() != 's') return std::nullopt;
    mpq_class q;
    if (mpq_set_str(q.get_mpq_t(), std::string(text.substr(0, text.size() - 1)).c_str(), 10) != 0) return std::nullopt;
    // Must come before `canonicalize`, which cannot take a zero denominator.
    if (q.get_den() == 0) return std::nullopt;
    // GMP's arithmetic expects lowest terms, and parsing does not reduce: "2/4s" becomes 1/2.
    q.canonicalize();
    return q;
}

} // namespace numeric
