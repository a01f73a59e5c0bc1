#pragma once
// The audio channels of its media that a clip plays when it does not play them
// all: an editor may set channels of a file apart, each as a clip of its own.
// Kept in the clip's metadata under "source_channels" as
//   {"source_id": the file's audio stream, from 1 (1 when it has one stream);
//    "channels": [channels within that stream, from 1]}
// Without "source_id", the channels are counted over the whole file as the
// source application counts them, and how the file divides them into streams
// is not known: the clip then plays the whole file, and the loss report says so.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "otio/item.h"

namespace otio {

inline constexpr std::string_view SOURCE_CHANNELS_KEY = "source_channels";

struct SourceChannels {
    std::optional<int64_t> source_id;
    std::vector<int64_t> channels;

    friend bool operator==(const SourceChannels&, const SourceChannels&) = default;
};

void set_source_channels(Item& item, const SourceChannels& selection);
// None when the item plays all its channels, or when the entry is not of the
// shape above (a stream or channel below 1, no channel at all).
std::optional<SourceChannels> source_channels(const Item& item);

} // namespace otio
