/*
 * Stores a channel selection in an item's metadata and reads it back. Writing replaces the whole
 * entry; reading checks the type and range of each part and gives nullopt on a mismatch, not a
 * partial selection.
 */
#include "otio/source_channels.h"

namespace otio {

void set_source_channels(Item& item, const SourceChannels& selection) {
    AnyDictionary entry;
    if (selection.source_id) entry["source_id"] = *selection.source_id;
    entry["channels"] = AnyVector(selection.channels.begin(), selection.channels.end());
    item.metadata()[SOURCE_CHANNELS_KEY] = std::move(entry);
}

std::optional<SourceChannels> source_channels(const Item& item) {
    const Any* entry = item.metadata().get(SOURCE_CHANNELS_KEY);
    const auto* map = entry ? entry->as<AnyDictionary>() : nullptr;
    if (!map) return std::nullopt;
    SourceChannels selection;
    // An absent id leaves source_id unset, but a present one must be an int64_t of at least 1.
    if (const Any* id = map->get("source_id")) {
        const auto* source_id = id->as<int64_t>();
        if (!source_id || *source_id < 1) return std::nullopt;
        selection.source_id = *source_id;
    }
    const Any* list = map->get("channels");
    const auto* channels = list ? list->as<AnyVector>() : nullptr;
    // An empty list reads as no selection, though set_source_channels() can write one.
    if (!channels || channels->empty()) return std::nullopt;
    for (const Any& channel : *channels) {
        const auto* number = channel.as<int64_t>();
        if (!number || *number < 1) return std::nullopt;
        selection.channels.push_back(*number);
    }
    return selection;
}

} // namespace otio
