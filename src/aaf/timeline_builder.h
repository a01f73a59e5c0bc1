#pragma once
// Turns the compositions of an AAF document into timelines.
#include "aaf/document.h"
#include "otio/otio.h"

namespace aaf {

// One Timeline per top-level composition (or per composition, or per master
// mob, when the file marks none); a SerializableCollection when there are several.
otio::Retainer<otio::SerializableObject> build_timelines(const Document& doc);

} // namespace aaf
