#pragma once
// Probing the media files a document needs before writing it, many at a time.
#include <cstddef>

#include "fcpx_xml/ffprobe.h"
#include "otio/otio.h"

namespace fcpx_xml {

// Fills the probe's cache with the media files that writing `input` will
// probe, so that the writer then finds every answer there and writes the same
// document as when probing one file at a time. A format takes its name from
// the first of its clips whose probe answers, so for each format the files of
// its clips are probed in their order of use, in widening batches, until one
// answers.
void prefetch_format_names(const otio::SerializableObject& input, Ffprobe& probe, std::size_t max_in_flight = 8);

} // namespace fcpx_xml
