#pragma once
// One way to set up expat for every reader in the XML layer: namespace-aware,
// never loading a DTD or external entity, with bounded entity expansion.
// The library is built with DTD support; its header shows the matching API
// (entity expansion limits) only when told so.
#ifndef XML_DTD
#define XML_DTD 1
#endif
#include <expat.h>

#include <memory>
#include <string>
#include <string_view>

namespace xml::detail {

// Separates namespace URI, local name and prefix in the names expat reports.
// U+0001 cannot occur in an XML 1.0 document, so it never clashes with a URI.
inline constexpr char NS_SEP = '\x01';

struct ParserFree {
    void operator()(XML_Parser p) const { XML_ParserFree(p); }
};
using ParserPtr = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree>;

// A fresh parser; names arrive as "uri<SEP>local<SEP>prefix", "uri<SEP>local"
// or "local". Throws std::bad_alloc.
ParserPtr make_parser();

// "line L, column C" of the parser's current event (columns count from 1).
std::string position(XML_Parser p);

// "<expat's reason>: line L, column C" for the parser's last error.
std::string error_message(XML_Parser p);

// The local part of a name as expat reports it.
std::string_view local_name(const char* name);

} // namespace xml::detail
