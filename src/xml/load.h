#pragma once
// Strict XML loading: expat checks well-formedness and feeds a pugixml tree.
// No DTD or external entity is ever loaded, internal entity expansion is
// bounded and so is nesting depth. Comments, processing instructions and the
// document type declaration are not kept; character data (whitespace included)
// is kept as one pcdata node per run of text, CDATA sections merged in.
#include <pugixml.hpp>

#include <string>
#include <string_view>

namespace xml {

// Deepest element nesting a document may have.
inline constexpr int MAX_DEPTH = 1000;

// Parses a whole document into `doc` (cleared first). Throws
// convert::XmlSyntaxError "<reason>: line L, column C" when the text is not
// well-formed or breaks a limit above.
void parse_document(std::string_view text, pugi::xml_document& doc);

// Reads a whole file as bytes. Throws convert::FileSystemError naming the path.
std::string read_file(const std::string& path);

// read_file + parse_document.
void parse_file(const std::string& path, pugi::xml_document& doc);

} // namespace xml
