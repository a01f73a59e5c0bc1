#include "steps/zero_tc.h"

#include "convert/errors.h"
#include "text/regex.h"
#include "xml/load.h"
#include "xml/serialize.h"

#include <fmt/format.h>
#include <mpfr.h>

#include <cstring>

namespace steps {
namespace {

const text::Regex& time_re() {
    static const text::Regex re(R"(^\s*(-?\d+)(?:/(\d+))?s\s*$)");
    return re;
}

// `\d` matches every Unicode decimal digit. Those come in runs of whole sets
// zero to nine, so a digit's value is its distance from the start of its run.
std::string ascii_digits(std::string_view digits) {
    static const text::Regex digit(R"(^\d$)");
    auto is_digit = [](char32_t c) {
        std::string utf8;
        if (c < 0x800) {
            utf8 = {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
        } else if (c < 0x10000) {
            utf8 = {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
        } else {
            utf8 = {char(0xF0 | (c >> 18)), char(0x80 | ((c >> 12) & 0x3F)), char(0x80 | ((c >> 6) & 0x3F)),
                    char(0x80 | (c & 0x3F))};
        }
        return digit.matches(utf8);
    };
    std::string out;
    out.reserve(digits.size());
    for (size_t i = 0; i < digits.size();) {
        const auto lead = static_cast<unsigned char>(digits[i]);
        if (lead < 0x80) {
            out += digits[i++];
            continue;
        }
        // The regular expression accepted valid UTF-8 only.
        const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        char32_t c = lead & (0x7F >> length);
        for (int k = 1; k < length; ++k)
            c = (c << 6) | (static_cast<unsigned char>(digits[i + k]) & 0x3F);
        i += length;
        char32_t zero = c;
        while (is_digit(zero - 1))
            --zero;
        out += char('0' + (c - zero) % 10);
    }
    return out;
}

// The nearest double, rounded once (mpq_get_d would truncate).
double nearest_double(const mpq_class& q) {
    const mpfr_exp_t emin = mpfr_get_emin();
    const mpfr_exp_t emax = mpfr_get_emax();
    mpfr_set_emin(-1073);
    mpfr_set_emax(1024);
    mpfr_t x;
    mpfr_init2(x, 53);
    const int rounding = mpfr_set_q(x, q.get_mpq_t(), MPFR_RNDN);
    mpfr_subnormalize(x, rounding, MPFR_RNDN);
    const double d = mpfr_get_d(x, MPFR_RNDN);
    mpfr_clear(x);
    mpfr_set_emin(emin);
    mpfr_set_emax(emax);
    return d;
}

bool named(pugi::xml_node n, const char* name) {
    return n.type() == pugi::node_element && std::strcmp(n.name(), name) == 0;
}

} // namespace

std::optional<mpq_class> parse_time(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    const auto groups = time_re().search(text);
    if (!groups)
        return std::nullopt;
    const mpz_class numerator(ascii_digits(*(*groups)[1]), 10);
    const mpz_class denominator((*groups)[2] ? mpz_class(ascii_digits(*(*groups)[2]), 10) : mpz_class(1));
    if (denominator == 0)
        throw convert::ZeroDivisionError(fmt::format("time value '{}' has a zero denominator", text));
    mpq_class value(numerator, denominator);
    value.canonicalize();
    return value;
}

std::string fmt_time(const mpq_class& value) {
    if (value == 0)
        return "0s";
    return fmt::format("{}/{}s", value.get_num().get_str(), value.get_den().get_str());
}

std::optional<ZeroTcResult> zero_tc(const std::string& in_path, const std::string& out_path) {
    pugi::xml_document doc;
    xml::parse_file(in_path, doc);

    const pugi::xml_node seq = doc.document_element().find_node([](pugi::xml_node n) { return named(n, "sequence"); });
    if (!seq)
        return std::nullopt;
    const mpq_class t0 = parse_time(seq.attribute("tcStart").value()).value_or(mpq_class(0));
    const pugi::xml_node spine = seq.child("spine");
    if (!spine)
        return std::nullopt;

    int shifted = 0;
    for (pugi::xml_node child = spine.first_child(); child; child = child.next_sibling()) {
        pugi::xml_attribute offset = child.attribute("offset");
        if (const auto value = parse_time(offset.value())) {
            offset.set_value(fmt_time(*value - t0).c_str());
            ++shifted;
        }
    }
    if (pugi::xml_attribute tc_start = seq.attribute("tcStart"))
        tc_start.set_value("0s");

    xml::write_file_atomically(out_path, xml::write_as_read(doc));
    return ZeroTcResult{nearest_double(t0), shifted};
}

} // namespace steps
