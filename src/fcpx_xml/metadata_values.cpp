/*
 * Finds values in loosely structured metadata and turns them into numbers or text. Lookups return
 * pointers into the caller's map, and the overloads taking a value accept null, so steps can be
 * chained without checks between them. Numeric text goes through number_from_text to the fraction
 * or the decimal reader. Both build an exact GMP rational and round it once at the end, which
 * avoids accumulated rounding errors.
 */
#include "fcpx_xml/metadata_values.h"
#include "numeric/nearest_double.h"
#include "text/space.h"

#include <fmt/format.h>
#include <gmpxx.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace fcpx_xml {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares two keys with underscores skipped and ASCII letters folded, without
// building the folded texts.
bool keys_equal_folded(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    for (;;) {
        while (i < a.size() && a[i] == '_') ++i;
        while (j < b.size() && b[j] == '_') ++j;
        // Underscores are skipped before this test, so trailing ones do not count: "width_" equals
        // "width". Reaching the end of only one key means they differ.
        if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
        if (ascii_lower(a[i]) != ascii_lower(b[j])) return false;
        ++i, ++j;
    }
}

// The nearest double to an exact rational; none when it does not fit.
std::optional<double> nearest_double(const mpq_class& q) {
    const double d = numeric::nearest_double(q);
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

// The number of ASCII digits at `pos`.
std::size_t digit_run(std::string_view s, std::size_t pos) {
    std::size_t end = pos;
    while (end < s.size() && is_digit(s[end])) ++end;
    return end - pos;
}

// A sign is accepted only in front of the numerator: "-1/2" gives -0.5, "1/-2" gives none. A
// second slash lands in the denominator and fails the digit check.
std::optional<double> read_fraction(std::string_view s, std::size_t slash) {
    std::string_view num = s.substr(0, slash), den = s.substr(slash + 1);
    bool negative = false;
    if (!num.empty() && (num[0] == '+' || num[0] == '-')) {
        negative = num[0] == '-';
        num.remove_prefix(1);
    }
    // Has to precede the mpz_class constructors, which throw on text that is not a number.
    if (num.empty() || den.empty() || digit_run(num, 0) != num.size() || digit_run(den, 0) != den.size())
        return std::nullopt;
    mpz_class n(std::string(num), 10), d(std::string(den), 10);
    // GMP treats a zero denominator as a division by zero, so it must not reach canonicalize.
    if (d == 0) return std::nullopt;
    mpq_class q(negative ? mpz_class(-n) : n, d);
    q.canonicalize();
    return nearest_double(q);
}

std::optional<double> read_decimal(std::string_view s) {
    std::size_t pos = 0;
    bool negative = false;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) negative = s[pos++] == '-';
    const std::size_t int_len = digit_run(s, pos);
    // Integer and fraction digits are collected as one whole number and the point is accounted for
    // in the scale: "-12.5e1" gives digits "125", one fraction digit and exponent 1, so scale 0
    // and the value -125.
    std::string digits(s.substr(pos, int_len));
    pos += int_len;
    std::size_t frac_len = 0;
    if (pos < s.size() && s[pos] == '.') {
        frac_len = digit_run(s, pos + 1);
        digits.append(s.substr(pos + 1, frac_len));
        pos += 1 + frac_len;
    }
    // Accepts "5." and ".5" but refuses a lone "." and words such as "inf".
    if (digits.empty()) return std::nullopt;
    long long exponent = 0;
    if (pos < s.size() && (s[pos] == 'e' || s[pos] == 'E')) {
        ++pos;
        bool exp_negative = false;
        if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) exp_negative = s[pos++] == '-';
        const std::size_t exp_len = digit_run(s, pos);
        if (exp_len == 0) return std::nullopt;
        for (std::size_t k = 0; k < exp_len; ++k)  // saturates: far beyond any double's range either way
            exponent = std::min(exponent * 10 + (s[pos + k] - '0'), 1'000'000'000'000LL);
        if (exp_negative) exponent = -exponent;
        pos += exp_len;
    }
    // Anything left over, as in "25fps", makes the whole text unreadable.
    if (pos != s.size()) return std::nullopt;

    const auto first = digits.find_first_not_of('0');
    // Zero leaves before the range checks, so "0e999" is 0 and not an overflow. The sign is
    // handled here because a GMP number has no negative zero.
    if (first == std::string::npos) return negative ? -0.0 : 0.0;
    digits.erase(0, first);
    // value = digits * 10^scale, about 10^magnitude
    const long long scale = exponent - static_cast<long long>(frac_len);
    // The power of ten of the leading digit: "0.05" leaves digits "5" with scale -2, so -2.
    // Checking it before the power is computed keeps an input like "1e999999999" from building an
    // enormous integer.
    const long long magnitude = static_cast<long long>(digits.size()) - 1 + scale;
    if (magnitude > 309) return std::nullopt;       // above the largest double
    if (magnitude < -325) return negative ? -0.0 : 0.0;  // below half the smallest subnormal
    mpz_class n(digits, 10), power;
    mpz_ui_pow_ui(power.get_mpz_t(), 10, static_cast<unsigned long>(scale < 0 ? -scale : scale));
    mpq_class q = scale < 0 ? mpq_class(n, power) : mpq_class(n * power);
    q.canonicalize();
    if (negative) q = -q;
    const auto d = nearest_double(q);
    // A tiny negative such as "-1e-325" passes the range check and can still round to zero, so its
    // sign is restored here.
    if (d && *d == 0 && negative) return -0.0;
    return d;
}

} // namespace

bool key_matches(std::string_view key, std::string_view name) { return keys_equal_folded(key, name); }

const otio::Any* mapping_value(const otio::AnyDictionary& map, std::initializer_list<std::string_view> names) {
    // A scan of the whole map, because the map's own lookup would compare keys exactly.
    for (const auto& [key, value] : map)
        for (std::string_view name : names)
            if (keys_equal_folded(key, name)) return &value;
    return nullptr;
}

const otio::Any* mapping_value(const otio::Any* value, std::initializer_list<std::string_view> names) {
    const auto* map = value ? value->as<otio::AnyDictionary>() : nullptr;
    return map ? mapping_value(*map, names) : nullptr;
}

const otio::AnyDictionary* nested_mapping(const otio::AnyDictionary& map, std::initializer_list<std::string_view> path) {
    const otio::AnyDictionary* current = &map;
    for (std::string_view name : path) {
        // Follows only the first matching key. If its value is not a map the walk ends, even when
        // a later key would match too. An empty path returns the starting map.
        const otio::Any* next = mapping_value(*current, {name});
        current = next ? next->as<otio::AnyDictionary>() : nullptr;
        if (!current) return nullptr;
    }
    return current;
}

const otio::AnyDictionary* nested_mapping(const otio::Any* value, std::initializer_list<std::string_view> path) {
    const auto* map = value ? value->as<otio::AnyDictionary>() : nullptr;
    return map ? nested_mapping(*map, path) : nullptr;
}

std::optional<double> number_from_text(std::string_view text) {
    const std::string_view s = text::trim_ascii_space(text);
    const auto slash = s.find('/');
    return slash == std::string_view::npos ? read_decimal(s) : read_fraction(s, slash);
}

std::optional<double> any_number(const otio::Any* value) {
    if (!value) return std::nullopt;
    if (const auto* i = value->as<int64_t>()) return static_cast<double>(*i);
    // Passed on unchecked, so NaN and infinity can come out here and callers have to deal with
    // them.
    if (const auto* d = value->as<double>()) return *d;
    if (const auto* s = value->as<std::string>()) return number_from_text(*s);
    return std::nullopt;  // null, booleans, lists and maps never read as numbers
}

std::string repr_double(double value) {
    std::string text = fmt::format("{}", value);
    // "1e+16" already shows that it is a floating-point number, and "inf" and "nan" must not
    // become "inf.0" or "nan.0".
    if (text.find_first_of(".e") == std::string::npos && std::isfinite(value)) text += ".0";
    return text;
}

std::string metadata_text(const otio::Any* value) {
    if (!value || value->is_null()) return {};
    if (const auto* b = value->as<bool>()) return *b ? "True" : "False";
    if (const auto* i = value->as<int64_t>()) return fmt::format("{}", *i);
    if (const auto* d = value->as<double>()) return repr_double(*d);
    if (const auto* s = value->as<std::string>()) return *s;
    std::string joined;
    bool first = true;
    // Nested lists and maps are flattened by recursion and map keys are left out: the list
    // ["Rec.", [601, "NTSC"]] gives "Rec. 601 NTSC". A null member adds no text but still gets its
    // separator.
    auto append = [&](const otio::Any& member) {
        if (!first) joined += ' ';
        first = false;
        joined += metadata_text(&member);
    };
    if (const auto* list = value->as<otio::AnyVector>())
        for (const auto& member : *list) append(member);
    if (const auto* map = value->as<otio::AnyDictionary>())
        for (const auto& [key, member] : *map) append(member);
    return joined;
}

} // namespace fcpx_xml
