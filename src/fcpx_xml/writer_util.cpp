/*
 * Reads the writer's inputs: text from the "fcpx" metadata map, and the timelines to write.
 */
#include "fcpx_xml/writer_util.h"

#include "fcpx_xml/metadata_values.h"

namespace fcpx_xml {

// Each step hands on nullptr, so a missing map, an entry that is no map and a missing key all end
// in "".
std::string fcpx_entry(const otio::AnyDictionary& metadata, const char* key) {
    const otio::Any* fcpx = metadata.get("fcpx");
    const auto* map = fcpx ? fcpx->as<otio::AnyDictionary>() : nullptr;
    const otio::Any* value = map ? map->get(key) : nullptr;
    if (!value) return {};
    // Text is returned as it stands; other kinds of value are turned into text by `metadata_text`.
    if (const auto* text = value->as<std::string>()) return *text;
    return metadata_text(value);
}

std::vector<otio::Retainer<otio::Timeline>> timelines_of(const otio::SerializableObject& input) {
    if (auto* timeline = dynamic_cast<const otio::Timeline*>(&input)) {
        // A handle that does not own: the caller keeps the input alive.
        return {otio::Retainer<otio::Timeline>(otio::Retainer<otio::Timeline>(), const_cast<otio::Timeline*>(timeline))};
    }
    if (auto* collection = dynamic_cast<const otio::SerializableCollection*>(&input))
        return collection->find_children<otio::Timeline>();
    // Other input, such as a bare track, gives an empty list, not an error.
    return {};
}

} // namespace fcpx_xml
