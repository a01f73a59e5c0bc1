/*
 * Turns timecode text into a frame count at a rate. from_timecode() checks the rate, splits the
 * text at its dividers and has parse_field() read each part, then counts frames at the rate
 * rounded up and takes off the skipped numbers when a semicolon asks for drop frame. Input that
 * fails a check ends in std::invalid_argument.
 */
#include "otio/rational_time.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace opentime {

// Compares exactly, so the rounded and the fractional forms are both listed; 29.971 does not
// match.
bool RationalTime::is_dropframe_rate(double rate) {
    return rate == 29.97 || rate == 30000.0 / 1001.0 || rate == 59.94 || rate == 60000.0 / 1001.0;
}

namespace {

// At most nine digits keep the value within a 32-bit int; signs and spaces are refused as
// non-digits.
int parse_field(const std::string& field, const std::string& timecode) {
    if (field.empty() || field.size() > 9) throw std::invalid_argument("invalid timecode string: " + timecode);
    int v = 0;
    for (char c : field) {
        if (c < '0' || c > '9') throw std::invalid_argument("invalid timecode string: " + timecode);
        v = v * 10 + (c - '0');
    }
    return v;
}

} // namespace

RationalTime RationalTime::from_timecode(const std::string& timecode, double rate) {
    // The negated test also refuses NaN, for which rate > 0 is false.
    if (!(rate > 0) || !std::isfinite(rate)) throw std::invalid_argument("invalid timecode rate: " + std::to_string(rate));
    const bool uses_dropframe = timecode.find(';') != std::string::npos;
    if (uses_dropframe && !is_dropframe_rate(rate))
        throw std::invalid_argument("timecode '" + timecode + "' uses the drop-frame divider at a rate without drop frame");

    std::vector<std::string> fields(1);
    for (char c : timecode) {
        if (c == ':' || c == ';') fields.emplace_back();
        else fields.back() += c;
    }
    if (fields.size() != 4) throw std::invalid_argument("invalid timecode string: " + timecode);
    const long long hours = parse_field(fields[0], timecode);
    const long long minutes = parse_field(fields[1], timecode);
    const long long seconds = parse_field(fields[2], timecode);
    const long long frames = parse_field(fields[3], timecode);

    const long long nominal_fps = static_cast<long long>(std::ceil(rate));
    if (frames >= nominal_fps)
        throw std::invalid_argument("timecode '" + timecode + "' has frames beyond the rate's " +
                                    std::to_string(nominal_fps - 1));

    // Drop frame skips frame numbers 0 and 1 (0-3 at 59.94) each minute except every tenth.
    long long dropframes = 0;
    if (uses_dropframe) dropframes = (rate == 29.97 || rate == 30000.0 / 1001.0) ? 2 : 4;
    const long long total_minutes = hours * 60 + minutes;
    // At 29.97, 00:10:00;00 gives 18000 - 2 * (10 - 1) = 17982: nine of the ten minutes skip two
    // numbers.
    const long long value =
        ((total_minutes * 60 + seconds) * nominal_fps + frames) - dropframes * (total_minutes - total_minutes / 10);
    return RationalTime(static_cast<double>(value), rate);
}

} // namespace opentime
