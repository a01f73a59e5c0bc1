// Wraps a compiled PCRE2 pattern behind a private Impl, which keeps pcre2.h out of the header. The
// constructor compiles once, and each search then allocates its own match data, so searching
// changes nothing in the Regex. The code unit width must be defined before pcre2.h is included.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "text/regex.h"

#include <pcre2.h>

#include <stdexcept>

namespace text {

struct Regex::Impl {
    pcre2_code* code = nullptr;
    // Also runs when the constructor throws; pcre2_code_free accepts the null left by a failed
    // compile.
    ~Impl() { pcre2_code_free(code); }
};

Regex::Regex(std::string_view pattern, unsigned flags) : _impl(std::make_unique<Impl>()) {
    uint32_t options = PCRE2_UTF | PCRE2_UCP;
    if (flags & CASELESS) options |= PCRE2_CASELESS;
    int error = 0;
    PCRE2_SIZE offset = 0;
    _impl->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error,
                                &offset, nullptr);
    if (!_impl->code) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(error, message, sizeof message);
        throw std::invalid_argument("bad regular expression at " + std::to_string(offset) + ": " +
                                    reinterpret_cast<const char*>(message));
    }
}

// Defaulted here, where Impl is complete, as unique_ptr needs that to delete it. A moved-from
// Regex holds no Impl and may only be assigned to or destroyed.
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

std::optional<std::vector<std::optional<std::string>>> Regex::search(std::string_view subject) const {
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(_impl->code, nullptr), &pcre2_match_data_free);
    if (!data) throw std::bad_alloc();
    const int rc = pcre2_match(_impl->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0,
                               data.get(), nullptr);
    if (rc < 0) return std::nullopt;  // no match, or a subject that is not valid UTF-8
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    // Counts the groups of the pattern, not those that took part: "(a)|(b)" on "a" yields three
    // entries, the last nullopt. An empty but matched group is an empty string instead.
    const uint32_t groups = pcre2_get_ovector_count(data.get());
    std::vector<std::optional<std::string>> out;
    for (uint32_t i = 0; i < groups; ++i) {
        if (ovector[2 * i] == PCRE2_UNSET) out.emplace_back();
        else out.emplace_back(std::string(subject.substr(ovector[2 * i], ovector[2 * i + 1] - ovector[2 * i])));
    }
    return out;
}

} // namespace text
