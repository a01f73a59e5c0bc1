#include "fcpx_xml/writer_util.h"

#include "fcpx_xml/metadata_values.h"

namespace fcpx_xml {

std::string fcpx_entry(const otio::AnyDictionary& metadata, const char* key) {
    const otio::Any* fcpx = metadata.get("fcpx");
    const auto* map = fcpx ? fcpx->as<otio::AnyDictionary>() : nullptr;
    const otio::Any* value = map ? map->get(key) : nullptr;
    if (!value) return {};
    if (const auto* text = value->as<std::string>()) return *text;
    return metadata_text(value);
}

} // namespace fcpx_xml
