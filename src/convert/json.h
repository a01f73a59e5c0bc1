#pragma once
// The one-line JSON objects of the convert result contract: ", " and ": "
// separators, no other white space, non-ASCII text written as it is.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace convert::json {

// `text` as a JSON string literal: \" \\ \b \f \n \r \t, other control
// characters as \u00xx (lowercase hex), everything else as it is.
std::string quote(std::string_view text);

// A JSON object built member by member in insertion order.
class Object {
public:
    Object& add(std::string_view key, std::string_view text);
    Object& add(std::string_view key, const char* text) { return add(key, std::string_view(text)); }
    Object& add(std::string_view key, const std::string& text) { return add(key, std::string_view(text)); }
    Object& add(std::string_view key, const std::optional<std::string>& text);  // null when absent
    Object& add(std::string_view key, bool value);
    Object& add(std::string_view key, long long value);
    Object& add(std::string_view key, int value) { return add(key, static_cast<long long>(value)); }
    Object& add(std::string_view key, const Object& object);
    Object& add(std::string_view key, const std::vector<std::string>& texts);
    Object& add(std::string_view key, const std::vector<Object>& objects);
    Object& add(std::string_view key, double value);  // the shortest text that reads back the same
    Object& add_null(std::string_view key);

    std::string str() const { return "{" + _members + "}"; }

private:
    Object& add_raw(std::string_view key, std::string_view value);
    std::string _members;
};

} // namespace convert::json
