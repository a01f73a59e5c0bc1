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

// The same checks and the same content in a tree that costs less: the first
// run of text of each element is the element's own value (pugixml's embedded
// PCDATA) instead of a child node, and the tree's strings point into the
// document's text, which the tree holds. Documents with comments, processing
// instructions, CDATA sections, namespace declarations, an internal DTD subset
// or another encoding than UTF-8 get parse_document's tree instead. Read an
// element's text with a function that takes both forms.
void parse_document_compact(std::string_view text, pugi::xml_document& doc);
void parse_file_compact(const std::string& path, pugi::xml_document& doc);

// Reads a whole file as bytes. Throws convert::FileSystemError naming the path.
std::string read_file(const std::string& path);

// read_file + parse_document.
void parse_file(const std::string& path, pugi::xml_document& doc);

} // namespace xml
