#pragma once
// The entry points of the components that read and write timelines, each
// known by its adapter name.
#include <pugixml.hpp>

#include <string>
#include <vector>

#include "otio/otio.h"

namespace convert {

inline constexpr const char* ADAPTER_AAF = "AAF";       // the AAF reader (".aaf")
inline constexpr const char* ADAPTER_FCP7 = "fcp_xml";  // the FCP7 XML reader (root `xmeml`)
inline constexpr const char* ADAPTER_FCPX = "fcpx_xml"; // the FCPXML writer

// The AAF reader's result for the file, unchanged: a Timeline or a
// SerializableCollection of timelines. Failures are passed on.
otio::Retainer<otio::SerializableObject> read_aaf(const std::string& path);

// The FCP7 XML reader's result for the file: a Timeline, or a
// SerializableCollection when the document has several top-level sequences.
// An unreadable file or a document the reader rejects fails.
// `warnings`, when given, receives what the read replaced or could not carry.
otio::Retainer<otio::SerializableObject> read_fcp7_xml(const std::string& path,
                                                       std::vector<std::string>* warnings = nullptr);

// The timeline as an FCPXML document's tree (xml::write_pretty gives its
// text). Failures are passed on.
pugi::xml_document write_fcpx_document(const otio::Timeline& timeline);

} // namespace convert
