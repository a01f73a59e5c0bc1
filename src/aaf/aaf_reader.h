#pragma once
// The AAF reader: an AAF file as timelines, with the AAF properties of every
// object kept in its metadata under "AAF" (see METADATA.md beside this file).
#include <cstddef>
#include <cstdint>
#include <string>

#include "otio/otio.h"

namespace aaf {

// A Timeline, or a SerializableCollection of timelines when the file holds
// several sequences. Throws convert::FileSystemError when the file cannot be
// opened and convert::AafError when it is not a readable AAF file.
otio::Retainer<otio::SerializableObject> read_aaf(const std::string& path);

// The same for a file's bytes in memory.
otio::Retainer<otio::SerializableObject> read_aaf_bytes(const uint8_t* data, std::size_t size);

} // namespace aaf
