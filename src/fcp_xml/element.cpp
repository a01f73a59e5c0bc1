/*
 * Reads text, flags and numbers from pugixml nodes and words the errors for what cannot be read.
 * Flags and numbers get their characters through element_text, which is why they work on the
 * compact tree as well as on one with text nodes. The int and double readers throw
 * convert::ValueError with the place in the document, whereas number_value returns nothing and
 * bool_value returns false.
 */
#include "fcp_xml/element.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <type_traits>

#include "base/errors.h"
#include "text/space.h"

namespace fcp_xml {

namespace {

bool is_text(Element n) { return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata; }

// Names the owner's place, since a value element seldom has an id: "start 'x' is not a whole
// number in tag: clipitem id: clipitem-7".
[[noreturn]] void bad_number(Element e, std::string_view wanted) {
    const auto text = element_text(e);
    const Element owner = e.parent();
    throw convert::ValueError(fmt::format("{} '{}' is not {} in {}", tag_of(e), text.value_or(""), wanted,
                                          element_location(owner)));
}

// The element's text as a number, surrounding whitespace and a leading '+' allowed.
template <class T> std::optional<T> number_in_text(Element e) {
    // Kept in a named string because the view below points into it. Missing text becomes empty and
    // is refused like empty text.
    const std::string text = element_text(e).value_or("");
    std::string_view s = text::trim_ascii_space(text);
    // std::from_chars does not accept a leading plus sign itself.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    T value{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The whole text must be used up: "25.0" is no int64_t, because parsing stops at the point. A
    // value out of range fails through ec.
    bool ok = !s.empty() && ec == std::errc() && end == s.data() + s.size();
    // std::from_chars reads "inf" and "nan" as valid doubles, so they are refused here.
    if constexpr (std::is_floating_point_v<T>) ok = ok && std::isfinite(value);
    return ok ? std::optional<T>(value) : std::nullopt;
}

template <class T> T parse_number(Element e, std::string_view wanted) {
    const std::optional<T> value = number_in_text<T>(e);
    if (!value) bad_number(e, wanted);
    return *value;
}

Element required_child(Element owner, const char* tag) {
    const Element child = owner.child(tag);
    if (!child)
        throw convert::ValueError(fmt::format("missing {} element in {}", tag, element_location(owner)));
    return child;
}

} // namespace

Element next_element(Element e) {
    for (Element n = e.next_sibling(); n; n = n.next_sibling())
        if (n.type() == pugi::node_element) return n;
    return {};
}

Element first_element_child(Element e) {
    for (Element n = e.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_element) return n;
    return {};
}

bool has_child_elements(Element e) { return bool(first_element_child(e)); }

std::optional<std::string> element_text(Element e) {
    // A compact tree holds the first run as the element's own value.
    const char* own = e.type() == pugi::node_element ? e.value() : "";
    Element n = e.first_child();
    if (!*own && (!n || !is_text(n))) return std::nullopt;
    std::string text = own;
    // Adjacent text and CDATA nodes are joined, "a" and "b" giving "ab", up to the first node of
    // another type.
    for (; n && is_text(n); n = n.next_sibling()) text += n.value();
    return text;
}

std::string element_identification_string(Element e) {
    std::string s = fmt::format("tag: {}", tag_of(e));
    if (const auto id = e.attribute("id")) s += fmt::format(" id: {}", id.value());
    return s;
}

std::string element_location(Element e) {
    std::string s = element_identification_string(e);
    if (e.attribute("id")) return s;
    // The document node above the root is not an element, so the climb ends there.
    for (Element a = e.parent(); a && a.type() == pugi::node_element; a = a.parent())
        if (a.attribute("id")) return fmt::format("{} inside {}", s, element_identification_string(a));
    return s;
}

std::string name_from_element(Element e) { return element_text(e.child("name")).value_or(""); }

bool bool_value(Element e) {
    // The text is not trimmed, so "TRUE" is true but " TRUE " is false.
    const auto text = element_text(e);
    if (!text) return false;
    std::string lower = *text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower == "true";
}

bool is_disabled(Element e) {
    // An enabled child that is present but empty turns the element off; only a missing one leaves
    // it on.
    const Element enabled = e.child("enabled");
    return enabled && !bool_value(enabled);
}

int64_t int_value(Element e) { return parse_number<int64_t>(e, "a whole number"); }
double double_value(Element e) { return parse_number<double>(e, "a finite number"); }
std::optional<double> number_value(Element e) { return e ? number_in_text<double>(e) : std::nullopt; }

int64_t int_child(Element owner, const char* tag) { return int_value(required_child(owner, tag)); }
double double_child(Element owner, const char* tag) { return double_value(required_child(owner, tag)); }

} // namespace fcp_xml
