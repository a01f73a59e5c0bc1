#pragma once
// Regular expressions with Unicode semantics (PCRE2 with UTF and UCP): `\d`
// matches any Unicode decimal digit and `\s` any Unicode space.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace text {

class Regex {
public:
    enum Flags : unsigned { NONE = 0, CASELESS = 1 };

    // Throws std::invalid_argument when the pattern does not compile.
    explicit Regex(std::string_view pattern, unsigned flags = NONE);
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;

    // The groups of the first match in `subject` (group 0 is the whole match;
    // an unset group is nullopt), or nullopt when there is none. The subject
    // must be valid UTF-8; invalid UTF-8 never matches.
    std::optional<std::vector<std::optional<std::string>>> search(std::string_view subject) const;
    bool matches(std::string_view subject) const { return search(subject).has_value(); }

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

} // namespace text
