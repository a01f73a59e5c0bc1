#pragma once
// Time values of the timeline model, with the names and semantics of
// OpenTimelineIO's opentime library: a value counted at a rate, both doubles.
#include <string>

namespace opentime {

class RationalTime {
public:
    constexpr RationalTime() = default;
    explicit constexpr RationalTime(double value, double rate = 1.0) : _value(value), _rate(rate) {}

    constexpr double value() const { return _value; }
    constexpr double rate() const { return _rate; }

    // The same instant counted at another rate; a time already at that rate keeps its value.
    constexpr double value_rescaled_to(double new_rate) const {
        return new_rate == _rate ? _value : (_value * new_rate) / _rate;
    }
    constexpr double value_rescaled_to(RationalTime rt) const { return value_rescaled_to(rt._rate); }
    constexpr RationalTime rescaled_to(double new_rate) const {
        return RationalTime(value_rescaled_to(new_rate), new_rate);
    }
    constexpr RationalTime rescaled_to(RationalTime rt) const { return rescaled_to(rt._rate); }

    constexpr double to_seconds() const { return value_rescaled_to(1.0); }
    static constexpr RationalTime from_seconds(double seconds, double rate) {
        return RationalTime(seconds, 1.0).rescaled_to(rate);
    }

    // Parses "HH:MM:SS:FF", or "HH:MM:SS;FF" for drop-frame at 29.97/59.94 rates.
    // Throws std::invalid_argument on a malformed text or a rate that cannot carry it.
    static RationalTime from_timecode(const std::string& timecode, double rate);
    static bool is_dropframe_rate(double rate);

    // Arithmetic across rates is expressed at the larger of the two rates.
    friend constexpr RationalTime operator+(RationalTime lhs, RationalTime rhs) {
        return lhs._rate < rhs._rate ? RationalTime(lhs.value_rescaled_to(rhs._rate) + rhs._value, rhs._rate)
                                     : RationalTime(rhs.value_rescaled_to(lhs._rate) + lhs._value, lhs._rate);
    }
    friend constexpr RationalTime operator-(RationalTime lhs, RationalTime rhs) {
        return lhs._rate < rhs._rate ? RationalTime(lhs.value_rescaled_to(rhs._rate) - rhs._value, rhs._rate)
                                     : RationalTime(lhs._value - rhs.value_rescaled_to(lhs._rate), lhs._rate);
    }
    RationalTime& operator+=(RationalTime rhs) { return *this = *this + rhs; }
    RationalTime& operator-=(RationalTime rhs) { return *this = *this - rhs; }

    // Comparison by seconds.
    friend constexpr bool operator<(RationalTime a, RationalTime b) { return a._value / a._rate < b._value / b._rate; }
    friend constexpr bool operator>(RationalTime a, RationalTime b) { return b < a; }
    friend constexpr bool operator<=(RationalTime a, RationalTime b) { return !(b < a); }
    friend constexpr bool operator>=(RationalTime a, RationalTime b) { return !(a < b); }
    friend constexpr bool operator==(RationalTime a, RationalTime b) { return a.value_rescaled_to(b._rate) == b._value; }
    friend constexpr bool operator!=(RationalTime a, RationalTime b) { return !(a == b); }

    // Same value and same rate, not only the same instant.
    constexpr bool strictly_equal(RationalTime other) const { return _value == other._value && _rate == other._rate; }

private:
    double _value = 0.0;
    double _rate = 1.0;
};

} // namespace opentime
