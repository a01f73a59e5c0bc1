#pragma once
// Reader of FCP7 XML interchange documents (root `xmeml`), as written by Final
// Cut Pro 7, Premiere Pro and Resolve, into the timeline model.
#include <string>
#include <string_view>
#include <vector>

#include "otio/otio.h"

namespace fcp_xml {

// A Timeline for a document with one top-level sequence, a SerializableCollection
// named "Sequences" of timelines for several. Throws convert::XmlSyntaxError for a
// document that is not well-formed, convert::ValueError when there is no top-level
// sequence or content is malformed, convert::UnsupportedItemError for a clip item
// the model cannot hold.
// `warnings`, when given, receives what the read replaced or could not carry.
otio::Retainer<otio::SerializableObject> read_from_string(std::string_view text,
                                                          std::vector<std::string>* warnings = nullptr);

// The same for the document in a file, whose text is read once and becomes the
// strings of the tree the reader walks (no copy of it beside the tree). Throws convert::FileSystemError naming
// the path when the file cannot be read.
otio::Retainer<otio::SerializableObject> read_from_file(const std::string& path,
                                                        std::vector<std::string>* warnings = nullptr);

} // namespace fcp_xml
