/*
 * Builds JSON as text, without a tree in between. Each add overload renders its value and ends,
 * directly or through another overload, in add_raw, which places separators and quotes the key;
 * str() then adds the braces.
 */
#include "convert/json.h"

#include <fmt/format.h>

#include <cmath>

namespace convert::json {

std::string quote(std::string_view text) {
    std::string quoted = "\"";
    for (char c : text) {
        switch (c) {
        case '"': quoted += "\\\""; break;
        case '\\': quoted += "\\\\"; break;
        case '\b': quoted += "\\b"; break;
        case '\f': quoted += "\\f"; break;
        case '\n': quoted += "\\n"; break;
        case '\r': quoted += "\\r"; break;
        case '\t': quoted += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                quoted += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
            else
                quoted += c;
        }
    }
    return quoted + "\"";
}

// The value must already be valid JSON, as it is appended unchecked. Keys are not compared either,
// so adding one twice writes it twice. Adding a = 1 and then b = true leaves "a": 1, "b": true.
Object& Object::add_raw(std::string_view key, std::string_view value) {
    if (!_members.empty()) _members += ", ";
    _members += quote(key);
    _members += ": ";
    _members += value;
    return *this;
}

Object& Object::add(std::string_view key, std::string_view text) { return add_raw(key, quote(text)); }

Object& Object::add(std::string_view key, const std::optional<std::string>& text) {
    return text ? add(key, std::string_view(*text)) : add_null(key);
}

Object& Object::add(std::string_view key, bool value) { return add_raw(key, value ? "true" : "false"); }

Object& Object::add(std::string_view key, long long value) { return add_raw(key, fmt::format("{}", value)); }

// The object is rendered now; members added to it later do not appear here.
Object& Object::add(std::string_view key, const Object& object) { return add_raw(key, object.str()); }

Object& Object::add(std::string_view key, const std::vector<std::string>& texts) {
    std::string list = "[";
    for (size_t i = 0; i < texts.size(); ++i) list += (i ? ", " : "") + quote(texts[i]);
    return add_raw(key, list + "]");
}

Object& Object::add(std::string_view key, const std::vector<Object>& objects) {
    std::string list = "[";
    for (size_t i = 0; i < objects.size(); ++i) list += (i ? ", " : "") + objects[i].str();
    return add_raw(key, list + "]");
}

Object& Object::add(std::string_view key, double value) {
    // JSON has no form for NaN or the infinities, so they become null.
    return std::isfinite(value) ? add_raw(key, fmt::format("{}", value)) : add_null(key);
}

Object& Object::add_null(std::string_view key) { return add_raw(key, "null"); }

} // namespace convert::json
