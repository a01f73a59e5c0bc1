#pragma once
// Reading the elements of an FCP7 document: child look-ups, text, numbers and
// the short identification used in failure messages.
#include <pugixml.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fcp_xml {

using Element = pugi::xml_node;

inline std::string_view _tag(Element e) { return e.name(); }

// The first child element with the tag, or an empty element.
inline Element _first_child(Element e, const char* tag) { return e.child(tag); }

// The next sibling that is an element (skipping text), or an empty element.
Element _next_element(Element e);
Element _first_element_child(Element e);
bool _has_child_elements(Element e);

// The character data before the element's first child element; absent when there is none.
std::optional<std::string> _text(Element e);

// "tag: clipitem id: clipitem-7".
std::string _element_identification_string(Element e);

// The identification string, followed for an element without an `id` by that of
// its nearest ancestor with one: "tag: filter inside tag: clipitem id: clipitem-7".
std::string _element_location(Element e);

// The text of the first `name` child; "" when missing or empty.
std::string _name_from_element(Element e);

// True exactly when the text, lowercased, is "true".
bool _bool_value(Element e);

// Whether the element's `enabled` child turns it off; an element without one is on.
bool _is_disabled(Element e);

// Numbers of a required child: a base-10 integer or a finite double; throws
// convert::ValueError naming the child and the owner when missing or malformed.
int64_t _int_child(Element owner, const char* tag);
double _double_child(Element owner, const char* tag);
// The same for an element's own text.
int64_t _int_value(Element e);
double _double_value(Element e);
// The same without failing: absent when `e` is empty or its text is no finite number.
std::optional<double> number_value(Element e);

} // namespace fcp_xml
