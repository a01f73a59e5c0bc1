#pragma once
// Helpers shared by the FCP7 reader tests.
#include <pugixml.hpp>

#include <string>
#include <string_view>

#include "otio/otio.h"

namespace test_support {

std::string fixture(const std::string& name);  // text of tests/fcp_xml/data/<name>

// Reads a document and expects one timeline.
otio::Retainer<otio::Timeline> read_timeline(std::string_view text);

// Parses `text` into `doc` and returns its root element.
pugi::xml_node parse(std::string_view text, pugi::xml_document& doc);

// The message of the failure that reading `text` raises, as "<kind>: <message>"; "" when it reads.
std::string read_failure(std::string_view text);

// The "fcp_xml" map of an object's metadata (must be present).
const otio::AnyDictionary& fcp(const otio::SerializableObjectWithMetadata& object);

} // namespace test_support
