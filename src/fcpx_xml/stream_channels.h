#pragma once
// Channels counted over a whole media file, placed in the file's audio
// streams as FCP X numbers them: `srcID` the stream, from 1 in the file's
// stream order, `srcCh` the channels within it.
#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "otio/source_channels.h"

namespace fcpx_xml {

// The channel count of each audio stream from an audio-channels probe's answer
// ("1\n1"); empty when the file has no audio stream or could not be probed,
// and when the answer lists streams in lines of other shapes (those of the
// file's programs, side data), since its order then is not the file's own.
std::vector<int64_t> audio_stream_channels(std::string_view probe_output);

// Why channels counted over a whole file are not channels of one stream.
enum class UnplacedChannels {
    beyond_file,      // one of them is past the file's last channel
    several_streams,  // they lie in different streams
};

// Whether `channels` are every channel of the file whose audio streams hold
// `stream_channels` channels each.
bool is_every_channel(const std::vector<int64_t>& stream_channels, const std::vector<int64_t>& channels);

// `channels` (over the whole file, from 1; at least one) as channels of the one stream of
// `stream_channels` (the counts of the file's audio streams) that holds them all.
std::variant<otio::SourceChannels, UnplacedChannels> place_in_stream(const std::vector<int64_t>& stream_channels,
                                                                     const std::vector<int64_t>& channels);

} // namespace fcpx_xml
