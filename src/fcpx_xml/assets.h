#pragma once
// Pieces of assets and browser clips that need no writer state.
#include <pugixml.hpp>

#include <string>

#include "otio/otio.h"

namespace fcpx_xml {

// The media URL of a clip's asset: its external reference's target URL, or
// "file:///tmp/" and the clip's name when the media is missing. Generated
// media fails with convert::UnsupportedItemError.
std::string target_url_from_clip(const otio::Clip& clip);

// Children of a browser clip from a media reference's "fcpx" map: a `note`
// (when present and not empty), one `keyword` per map of the list, and a
// `metadata` element (when present) with one `md` per map of the list.
void create_note_element(pugi::xml_node parent, const otio::Any* note);
void create_keyword_elements(pugi::xml_node parent, const otio::Any* keywords);
void create_metadata_elements(pugi::xml_node parent, const otio::Any* metadata);

} // namespace fcpx_xml
