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

inline std::string_view tag_of(Element e) { return e.name(); }

// The first child element with the tag, or an empty element.

// The next sibling that is an element (skipping text), or an empty element.
Element next_element(Element e);
Element first_element_child(Element e);
bool has_child_elements(Element e);

// The character data before the element's first child element; absent when there is none.
// Takes both trees of xml/load.h: text in child nodes and the compact one's own value.
std::optional<std::string> element_text(Element e);

// "tag: clipitem id: clipitem-7".
std::string element_identification_string(Element e);

// The identification string, followed for an element without an `id` by that of
// its nearest ancestor with one: "tag: filter inside tag: clipitem id: clipitem-7".
std::string element_location(Element e);

// The text of the first `name` child; "" when missing or empty.
std::string name_from_element(Element e);

// True exactly when the text, lowercased, is "true".
bool bool_value(Element e);

// Whether the element's `enabled` child turns it off; an element without one is on.
bool is_disabled(Element e);

// Numbers of a required child: a base-10 integer or a finite double; throws
// convert::ValueError naming the child and the owner when missing or malformed.
int64_t int_child(Element owner, const char* tag);
double double_child(Element owner, const char* tag);
// The same for an element's own text.
int64_t int_value(Element e);
double double_value(Element e);
// The same without failing: absent when `e` is empty or its text is no finite number.
std::optional<double> number_value(Element e);

} // namespace fcp_xml
