/*
 * Converts the model's floating-point times into exact fractions of a second and writes them as
 * text. Values pass through exact_seconds, which divides a frame count by the exact rate; asset
 * times are then also snapped to whole frames of their own rate. Rounding to a bounded denominator
 * happens only where a frame count is fractional.
 */
#include "fcpx_xml/time_values.h"

#include <fmt/format.h>

#include <cmath>

#include "base/errors.h"
#include "numeric/exact_rate.h"
#include "otio/clip.h"

namespace fcpx_xml {

namespace {

constexpr unsigned long MAX_DENOMINATOR = 1'000'000;

mpq_class signed_approximation(const mpq_class& x) { return numeric::best_rational_approximation(x, MAX_DENOMINATOR); }

// Rounds towards minus infinity, also below zero, which on_grid relies on to send halves later:
// -1.5 frames becomes -1.
mpz_class floor_of(const mpq_class& x) {
    mpz_class q;
    mpz_fdiv_q(q.get_mpz_t(), x.get_num_mpz_t(), x.get_den_mpz_t());
    return q;
}

const otio::MediaReference* available_reference(const otio::Item& item) {
    const auto* clip = dynamic_cast<const otio::Clip*>(&item);
    if (!clip || !clip->media_reference() || clip->media_reference()->is_missing_reference()) return nullptr;
    return clip->media_reference()->available_range() ? clip->media_reference().get() : nullptr;
}

// A media time on the grid of its own rate (none to speak of for a rate that is not one).
std::string media_time_value(const opentime::RationalTime& t) {
    // Converting first lets a zero time pass with any rate; a nonzero time with an unusable rate
    // throws here, before any snapping.
    const mpq_class seconds = exact_seconds(t);
    return numeric::duration_text(std::isfinite(t.rate()) && t.rate() > 0 ? on_grid(seconds, exact_rate(t.rate())) : seconds);
}

} // namespace

mpq_class exact_rate(double rate) {
    if (auto exact = numeric::exact_rate(rate)) return *exact;
    throw convert::ValueError(fmt::format("{} is not a frame rate", rate));
}

bool is_frame_rate(double rate) { return std::isfinite(rate) && rate > 0 && rate <= 1000; }

mpq_class exact_seconds(const opentime::RationalTime& time) {
    const double value = time.value();
    // Zero must be answered before the rate is checked, and non-finite values refused before GMP,
    // which cannot represent them, sees them.
    if (value == 0) return 0;
    if (!std::isfinite(value)) throw convert::ValueError(fmt::format("cannot write {} frames as a time value", value));
    if (time.rate() == 0) throw convert::ZeroDivisionError("float division by zero");
    const double whole = std::round(value);
    // 47.9999999 counts as frame 48, whereas 47.5 stays fractional.
    const mpq_class frames = std::abs(value - whole) <= 1e-6 ? mpq_class(whole) : signed_approximation(mpq_class(value));
    const mpq_class seconds = frames / exact_rate(time.rate());
    // Whole frames keep their exact quotient however large its denominator, so no drift enters;
    // one frame at 24000/1001 is 1001/24000.
    return seconds.get_den() <= MAX_DENOMINATOR || frames.get_den() == 1 ? seconds : signed_approximation(seconds);
}

mpq_class on_grid(const mpq_class& seconds, const mpq_class& rate) {
    const mpq_class frames = seconds * rate + mpq_class(1, 2);
    // At rate 24, 0.05 seconds is 1.2 frames; adding a half gives 1.7, floored to 1, hence 1/24.
    // The rate must not be zero.
    mpq_class snapped(floor_of(frames));
    snapped /= rate;
    return snapped;
}

std::string from_rational_time(const opentime::RationalTime& time) { return numeric::time_text(exact_seconds(time)); }

std::string calculate_rational_number(double value, double rate) {
    return numeric::duration_text(exact_seconds(opentime::RationalTime(value, rate)));
}

std::string find_asset_duration(const otio::Item& item) {
    const auto* ref = available_reference(item);
    // The fallback is the item's own duration, so gaps and stacks get an answer too.
    return media_time_value(ref ? ref->available_range()->duration() : item.duration());
}

std::string find_asset_start(const otio::Item& item) {
    if (const auto* ref = available_reference(item)) return media_time_value(ref->available_range()->start_time());
    if (!item.source_range()) return "0s";
    return media_time_value(item.source_range()->start_time());
}

} // namespace fcpx_xml
