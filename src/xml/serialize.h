#pragma once
// Every way the program writes XML text, in one place.
#include <pugixml.hpp>

#include <functional>
#include <string>
#include <string_view>

namespace xml {

// The zero-tc layout: "<?xml version='1.0' encoding='UTF-8'?>" and a line feed,
// then the root with text and whitespace as read, " />" for empty elements,
// no final line feed.
std::string write_as_read(const pugi::xml_document& doc);

// The writer's layout: double-quoted declaration, "<!DOCTYPE fcpxml>", an empty
// line, one element per line indented by four spaces, "/>" without a space,
// a final line feed.
std::string write_pretty(const pugi::xml_document& doc);

// Receives a document's text in pieces, in order.
using TextSink = std::function<void(std::string_view)>;
// write_pretty's text, handed to `sink` piece by piece instead of held whole.
void write_pretty(const pugi::xml_document& doc, const TextSink& sink);

// The post-fix layout: single-quoted declaration, elements with element
// children re-indented by four spaces, other text kept, " />" for empty
// elements, no final line feed.
std::string write_reindented(const pugi::xml_document& doc);
void write_reindented(const pugi::xml_document& doc, const TextSink& sink);

// Writes `text` to `path` through a temporary file in the same directory that
// is renamed into place, so the path holds the old file or the whole new one.
// Throws convert::FileSystemError.
void write_file_atomically(const std::string& path, const std::string& text);

} // namespace xml
