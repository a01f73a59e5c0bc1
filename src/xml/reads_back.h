#pragma once
// Whether a tree can skip the round trip through its own text.
#include <pugixml.hpp>

namespace xml {

// Whether parse_document(write_pretty(doc)) certainly succeeds and gives back
// `doc`: the same elements with the same attributes in the same order and the
// same text, apart from white space only text between child elements, which
// the pretty layout adds. False where that is not certain, so that the text is
// parsed to know: a character XML does not allow or bytes that are not UTF-8,
// a name other than ASCII letters, digits, "_", "-" and "." (or one starting
// with "xml"), an attribute named twice, other text beside child elements,
// nodes other than elements and text, nesting deeper than MAX_DEPTH, a start
// tag or text of many megabytes, a document without exactly one root element.
bool reads_back_unchanged(const pugi::xml_document& doc);

} // namespace xml
