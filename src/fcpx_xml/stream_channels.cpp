/*
 * Turns a probe's text into channel counts per audio stream, then relates channels numbered from 1
 * over the whole file to those counts. The counts must stay in stream order, and their sum is the
 * file's total; an empty list totals 0, so no channel fits.
 */
#include "fcpx_xml/stream_channels.h"

#include <algorithm>
#include <charconv>
#include <numeric>
#include <set>

namespace fcpx_xml {

std::vector<int64_t> audio_stream_channels(std::string_view probe_output) {
    std::vector<int64_t> counts;
    while (!probe_output.empty()) {
        const std::string_view line = probe_output.substr(0, probe_output.find('\n'));
        // The last line may lack a newline, so the step past it is capped at what remains.
        probe_output.remove_prefix(std::min(line.size() + 1, probe_output.size()));
        // libavcodec counts a stream's channels in an int: sums of such counts cannot overflow.
        int count = 0;
        const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), count);
        // One bad line, even a blank one, discards the counts already read.
        if (error != std::errc() || end != line.data() + line.size() || count < 1) return {};
        counts.push_back(count);
    }
    return counts;
}

bool is_every_channel(const std::vector<int64_t>& stream_channels, const std::vector<int64_t>& channels) {
    const int64_t in_file = std::accumulate(stream_channels.begin(), stream_channels.end(), int64_t{0});
    const std::set<int64_t> distinct(channels.begin(), channels.end());
    // N distinct whole numbers from 1 to N leave no gap; order and repeats in the input don't
    // matter.
    return !distinct.empty() && *distinct.begin() == 1 && *distinct.rbegin() == in_file &&
           static_cast<int64_t>(distinct.size()) == in_file;
}

std::variant<otio::SourceChannels, UnplacedChannels> place_in_stream(const std::vector<int64_t>& stream_channels,
                                                                     const std::vector<int64_t>& channels) {
    const int64_t in_file = std::accumulate(stream_channels.begin(), stream_channels.end(), int64_t{0});
    // Checked first, since the walk over the counts below has no end test of its own.
    if (std::ranges::any_of(channels, [in_file](int64_t channel) { return channel > in_file; }))
        return UnplacedChannels::beyond_file;
    otio::SourceChannels placed;
    for (const int64_t channel : channels) {
        // The stream holding the channel, and the channels before that stream.
        int64_t stream = 1, before = 0;
        // With counts 2 and 2, channel 4 passes the first stream and becomes channel 2 of stream
        // 2.
        for (auto count = stream_channels.begin(); channel > before + *count; ++count, ++stream) before += *count;
        if (placed.source_id && *placed.source_id != stream) return UnplacedChannels::several_streams;
        placed.source_id = stream;
        placed.channels.push_back(channel - before);
    }
    return placed;
}

} // namespace fcpx_xml
