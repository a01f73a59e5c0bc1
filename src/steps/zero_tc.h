#pragma once
// Timecode-start zeroing of an FCPXML document: the top-level story elements
// of a sequence's spine move earlier by the sequence's tcStart, which becomes 0.
#include <gmpxx.h>

#include <optional>
#include <string>
#include <string_view>

namespace steps {

struct ZeroTcResult {
    mpq_class t0; // seconds subtracted, exact
    int shifted;  // spine children whose offset was rewritten
};

// An FCPXML time text ("3600s", "-18018/5s", surrounding white space allowed)
// as an exact fraction; nullopt for an empty text or one that is no time.
// Throws convert::ZeroDivisionError for a zero denominator.
std::optional<mpq_class> parse_time(std::string_view text);

// Seconds with exactly three decimals, rounded half away from zero: finite
// and exact however large the value ("3600.000", "-0.500").
std::string fmt_seconds(const mpq_class& value);

// Zeroes the sequence of the first project of the FCPXML file `in_path` (the
// first sequence below the root when no project holds one) and writes the
// result to `out_path` (which may be `in_path`). nullopt, and nothing written,
// when the document has no sequence below its root or that sequence has no
// spine.
// Throws convert::XmlSyntaxError, FileSystemError or ZeroDivisionError.
std::optional<ZeroTcResult> zero_tc(const std::string& in_path, const std::string& out_path);

} // namespace steps
