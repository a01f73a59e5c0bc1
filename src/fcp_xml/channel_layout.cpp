#include "fcp_xml/channel_layout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "text/case.h"

namespace fcp_xml {

namespace {

// Formats that hold one stream of interleaved channels, and never more.
constexpr std::array<std::string_view, 7> SINGLE_STREAM_FORMATS = {"wav", "wave", "bwf", "aif", "aiff", "aifc", "mp3"};

std::optional<int64_t> positive_count(Element e) {
    const auto count = number_value(e);
    if (!count || !(*count >= 1 && *count <= 1e6) || std::floor(*count) != *count) return std::nullopt;
    return static_cast<int64_t>(*count);
}

// The channels the `media/audio` elements count (`channelcount`); none when one
// of them does not count its own.
std::optional<int64_t> channel_count(Element media) {
    int64_t total = 0;
    for (Element audio = media.child("audio"); audio; audio = audio.next_sibling("audio")) {
        const auto count = positive_count(audio.child("channelcount"));
        if (!count) return std::nullopt;
        total += *count;
    }
    return total ? std::optional<int64_t>(total) : std::nullopt;
}

// Premiere writes one `media/audio` element per channel, naming the file's
// channel it takes (`audiochannel/sourcechannel`); an editor may have mapped
// them in another order, and then the item's channel is not the file's.
bool in_file_order(Element media) {
    int64_t position = 0;
    for (Element audio = media.child("audio"); audio; audio = audio.next_sibling("audio"))
        for (Element channel = audio.child("audiochannel"); channel; channel = channel.next_sibling("audiochannel"))
            if (positive_count(channel.child("sourcechannel")) != ++position) return false;
    return true;
}

bool is_single_stream_format(Element file) {
    std::string path = element_text(file.child("pathurl")).value_or("");
    if (path.empty()) path = name_from_element(file);
    const std::string_view file_name = std::string_view(path).substr(path.find_last_of('/') + 1);
    const std::size_t dot = file_name.find_last_of('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view extension = file_name.substr(dot + 1);
    return std::any_of(SINGLE_STREAM_FORMATS.begin(), SINGLE_STREAM_FORMATS.end(),
                       [&](std::string_view format) { return text::equal_ignoring_case(extension, format); });
}

} // namespace

std::optional<SingleStream> single_audio_stream(Element file) {
    const Element media = file.child("media");
    if (media && !in_file_order(media)) return std::nullopt;
    const auto channels = media ? channel_count(media) : std::nullopt;
    if (channels == 1 || is_single_stream_format(file)) return SingleStream{channels};
    return std::nullopt;
}

std::unordered_set<std::string> files_numbering_channels(Element root) {
    std::unordered_set<std::string> ids;
    std::vector<Element> pending{root};
    while (!pending.empty()) {
        const Element e = pending.back();
        pending.pop_back();
        for (Element child = first_element_child(e); child; child = next_element(child)) pending.push_back(child);
        if (tag_of(e) != "clipitem") continue;
        const auto channel = positive_count(e.child("sourcetrack").child("trackindex"));
        if (const auto id = e.child("file").attribute("id"); id && channel && *channel >= 2) ids.insert(id.value());
    }
    return ids;
}

} // namespace fcp_xml
