/*
 * Loads an AAF file or its bytes into a Document that lives for one call, and has build_timelines
 * produce the result.
 */
#include "aaf/aaf_reader.h"

#include "aaf/document.h"
#include "aaf/object.h"
#include "aaf/timeline_builder.h"

namespace aaf {

otio::Retainer<otio::SerializableObject> read_aaf(const std::string& path) {
    Document doc(load_file(path));
    return build_timelines(doc);
}

otio::Retainer<otio::SerializableObject> read_aaf_bytes(const uint8_t* data, std::size_t size) {
    Document doc(load_memory(data, size));
    return build_timelines(doc);
}

} // namespace aaf
