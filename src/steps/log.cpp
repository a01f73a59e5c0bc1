#include "steps/log.h"

#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <optional>

#include "text/regex.h"

namespace steps {

void log_warning(std::string_view message) {
    // One write per line, so that a line is never split by other output.
    fmt::print(stderr, "WARNING:root:{}\n", message);
}

namespace {

struct CodePoint {
    char32_t value;
    std::size_t length;  // bytes taken
};

// The UTF-8 sequence starting at `pos`, or nullopt for a byte that does not
// begin a valid one (stray continuation, overlong form, surrogate, beyond U+10FFFF).
std::optional<CodePoint> decode_utf8(std::string_view s, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(s[pos]);
    std::size_t length;
    char32_t value;
    char32_t minimum;
    if (lead < 0x80) return CodePoint{lead, 1};
    if ((lead & 0xE0) == 0xC0) length = 2, value = lead & 0x1F, minimum = 0x80;
    else if ((lead & 0xF0) == 0xE0) length = 3, value = lead & 0x0F, minimum = 0x800;
    else if ((lead & 0xF8) == 0xF0) length = 4, value = lead & 0x07, minimum = 0x10000;
    else return std::nullopt;
    if (pos + length > s.size()) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(s[pos + i]);
        if ((byte & 0xC0) != 0x80) return std::nullopt;
        value = (value << 6) | (byte & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return CodePoint{value, length};
}

bool is_printable_non_ascii(std::string_view encoded) {
    static const text::Regex non_printable(R"(^[\p{C}\p{Z}]$)");
    return !non_printable.matches(encoded);
}

void append_escaped(std::string& out, char32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    if (v <= 0xFF) out += fmt::format("\\x{:02x}", v);
    else if (v <= 0xFFFF) out += fmt::format("\\u{:04x}", v);
    else out += fmt::format("\\U{:08x}", v);
}

} // namespace

std::string quoted_literal(std::string_view text) {
    const bool has_single = text.find('\'') != std::string_view::npos;
    const bool has_double = text.find('"') != std::string_view::npos;
    const char quote = has_single && !has_double ? '"' : '\'';

    std::string out(1, quote);
    for (std::size_t pos = 0; pos < text.size();) {
        const auto cp = decode_utf8(text, pos);
        if (!cp) {
            append_escaped(out, static_cast<unsigned char>(text[pos]));
            ++pos;
            continue;
        }
        const std::string_view encoded = text.substr(pos, cp->length);
        pos += cp->length;
        const char32_t c = cp->value;
        if (c == static_cast<char32_t>(quote) || c == U'\\') out += '\\', out += static_cast<char>(c);
        else if (c == U'\t') out += "\\t";
        else if (c == U'\n') out += "\\n";
        else if (c == U'\r') out += "\\r";
        else if (c < 0x20 || c == 0x7F) append_escaped(out, c);
        else if (c < 0x80 || is_printable_non_ascii(encoded)) out += encoded;
        else append_escaped(out, c);
    }
    out += quote;
    return out;
}

} // namespace steps
