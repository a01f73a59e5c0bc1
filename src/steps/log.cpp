/*
 * Writes warning lines to stderr and renders text as a quoted literal, decoding it as UTF-8 one
 * code point at a time and escaping what would not print.
 */
#include "steps/log.h"

#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <optional>

#include "text/regex.h"
#include "text/utf8.h"

namespace steps {

void log_warning(std::string_view message) {
    // One write per line, so that a line is never split by other output.
    fmt::print(stderr, "WARNING:root:{}\n", message);
}

namespace {

bool is_printable_non_ascii(std::string_view encoded) {
    // Static, so the pattern is built once, on the first call.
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
    // Double quotes serve only text with a single quote and no double one; otherwise single quotes
    // inside are escaped.
    const char quote = has_single && !has_double ? '"' : '\'';

    std::string out(1, quote);
    for (std::size_t pos = 0; pos < text.size();) {
        const auto cp = text::decode_utf8(text, pos);
        if (!cp) {
            // An undecodable byte is escaped alone and decoding resumes at the next. The unsigned
            // cast stops sign extension, so 0xFF gives \xff.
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
