#pragma once
// The FCPXML writer's entry point: a timeline (or a collection holding
// timelines, clips or stacks) as the text of an FCPXML 1.8 document.
#include <pugixml.hpp>

#include <string>

#include "fcpx_xml/ffprobe.h"
#include "otio/otio.h"

namespace fcpx_xml {

// The raw document. Media files are probed with `ffprobe` to name formats;
// failures of the timeline's shape throw convert::ValueError and kin.
std::string write_to_string(const otio::SerializableObject& input);
// The same, naming formats through the given probe.
std::string write_to_string(const otio::SerializableObject& input, Ffprobe& probe);

// The raw document as a tree, which xml::write_pretty turns into the text above.
pugi::xml_document write_document(const otio::SerializableObject& input);
pugi::xml_document write_document(const otio::SerializableObject& input, Ffprobe& probe);

} // namespace fcpx_xml
