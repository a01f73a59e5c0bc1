#include "fcpx_xml/time_values.h"

#include <fmt/format.h>
#include <gmpxx.h>

#include <cmath>

#include "base/errors.h"
#include "fcpx_xml/metadata_values.h"
#include "otio/clip.h"

namespace fcpx_xml {

namespace {

constexpr unsigned long MAX_DENOMINATOR = 1'000'000;

// The fraction with denominator at most MAX_DENOMINATOR closest to x (x >= 0),
// by continued fractions; of two equally close candidates the convergent wins.
mpq_class best_rational_approximation(const mpq_class& x) {
    if (x.get_den() <= MAX_DENOMINATOR) return x;
    mpz_class p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    mpz_class n = x.get_num(), d = x.get_den();
    for (;;) {
        const mpz_class a = n / d;  // both positive: truncation is the floor
        const mpz_class q2 = q0 + a * q1;
        if (q2 > MAX_DENOMINATOR) break;
        const mpz_class p2 = p0 + a * p1;
        p0 = p1, q0 = q1, p1 = p2, q1 = q2;
        const mpz_class r = n - a * d;
        n = d, d = r;
        if (d == 0) break;
    }
    const mpz_class k = (MAX_DENOMINATOR - q0) / q1;
    const mpq_class semiconvergent(p0 + k * p1, q0 + k * q1), convergent(p1, q1);
    return abs(convergent - x) <= abs(semiconvergent - x) ? convergent : semiconvergent;
}

// value / rate as the closest bounded fraction, or none for "0s".
std::optional<mpq_class> seconds_fraction(double value, double rate) {
    if (std::trunc(value) == 0) return std::nullopt;
    if (rate == 0) throw convert::ZeroDivisionError("float division by zero");
    const double q = value / rate;
    if (!std::isfinite(q)) throw convert::ValueError(fmt::format("cannot write {} / {} as a time value", value, rate));
    const mpq_class exact(q);
    mpq_class f = best_rational_approximation(abs(exact));
    if (exact < 0) f = -f;
    return f;
}

double read_time_number(std::string_view text) {
    const auto number = _number_from_text(text);
    if (!number) throw convert::ValueError(fmt::format("could not convert string to float: '{}'", text));
    return *number;
}

std::string without_letter_s(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != 's') out += c;
    return out;
}

const otio::MediaReference* available_reference(const otio::Item& item) {
    const auto* clip = dynamic_cast<const otio::Clip*>(&item);
    if (!clip || !clip->media_reference() || clip->media_reference()->is_missing_reference()) return nullptr;
    return clip->media_reference()->available_range() ? clip->media_reference().get() : nullptr;
}

std::string time_value(const opentime::RationalTime& t) { return _calculate_rational_number(t.value(), t.rate()); }

} // namespace

std::string from_rational_time(const opentime::RationalTime& time) {
    const auto f = seconds_fraction(time.value(), time.rate());
    if (!f) return "0s";
    if (f->get_den() == 1) return f->get_num().get_str() + "s";
    return f->get_num().get_str() + "/" + f->get_den().get_str() + "s";
}

std::string _calculate_rational_number(double value, double rate) {
    const auto f = seconds_fraction(value, rate);
    if (!f) return "0s";
    return f->get_num().get_str() + "/" + f->get_den().get_str() + "s";
}

opentime::RationalTime to_rational_time(const std::optional<std::string>& text, double fps) {
    const double rate = std::trunc(fps);
    if (!text || *text == "0s") return opentime::RationalTime(0, rate);
    double frames;
    if (const auto slash = text->find('/'); slash != std::string::npos) {
        const std::string_view rest = std::string_view(*text).substr(slash + 1);
        const double numerator = read_time_number(std::string_view(*text).substr(0, slash));
        const double denominator = read_time_number(without_letter_s(rest.substr(0, rest.find('/'))));
        if (denominator == 0) throw convert::ZeroDivisionError("float division by zero");
        frames = numerator / denominator * fps;
    } else {
        frames = read_time_number(without_letter_s(*text)) * fps;
    }
    if (!std::isfinite(frames)) throw convert::ValueError(fmt::format("time value out of range: '{}'", *text));
    return opentime::RationalTime(std::trunc(frames), rate);
}

std::string _find_asset_duration(const otio::Item& item) {
    const auto* ref = available_reference(item);
    return time_value(ref ? ref->available_range()->duration() : item.duration());
}

std::string _find_asset_start(const otio::Item& item) {
    if (const auto* ref = available_reference(item)) return time_value(ref->available_range()->start_time());
    if (!item.source_range()) return "0s";
    return time_value(item.source_range()->start_time());
}

} // namespace fcpx_xml
