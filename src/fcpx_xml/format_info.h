#pragma once
// What a `format` resource says about an item: frame duration, frame size,
// colour space and the format name. These are pure look-ups over timeline
// objects; finding or creating the `format` element itself is the writer's.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fcpx_xml/ffprobe.h"
#include "otio/otio.h"

namespace fcpx_xml {

// Frame rate -> `frameDuration` text.
extern const std::vector<std::pair<double, std::string_view>> FRAMERATE_FRAMEDURATION;

struct FrameSize {
    double width = 0;   // whole numbers
    double height = 0;
    std::string width_text() const;   // decimal whole number, "1920"
    std::string height_text() const;
    friend bool operator==(const FrameSize&, const FrameSize&) = default;
};
// AAF sequence format type text -> frame size ("10" -> 1920 x 1080).
extern const std::vector<std::pair<std::string_view, FrameSize>> AAF_SEQUENCE_FORMAT_DIMENSIONS;

struct FormatInfo {
    std::optional<FrameSize> size;
    std::optional<std::string> color_space;  // one of the canonical texts
};

// The `frameDuration` text of a frame rate: the table's text for the rates it
// holds (23.976 and 23.98 alike), else one frame in seconds ("1/48s",
// "1001/48000s"); "" for a rate that is no frame rate.
std::string framerate_to_frame_duration(double rate);

// The canonical colour space named by the lowercased text of a value, or none.
std::optional<std::string> canonical_color_space(const otio::Any* value);
// The colour space of a map from its colorspace / colorprimaries /
// codingequations / transfercharacteristic keys; none for anything else.
std::optional<std::string> explicit_color_space(const otio::Any* value);
std::optional<std::string> explicit_color_space(const otio::AnyDictionary& map);

// Width and height of a map (width / DisplayWidth / StoredWidth / SampledWidth,
// first matching key), both positive, rounded half to even; none otherwise.
std::optional<FrameSize> positive_dimensions(const otio::Any* value);
std::optional<FrameSize> positive_dimensions(const otio::AnyDictionary& map);

// The `samplecharacteristics` map of the FCP7 metadata of a sequence
// (sequence_format) or of a media file; nullptr when there is none.
const otio::AnyDictionary* fcp7_sample_characteristics(const otio::AnyDictionary& metadata, bool sequence_format);
// The frame size of an AAF timeline from its mob attributes.
std::optional<FrameSize> aaf_sequence_dimensions(const otio::AnyDictionary& metadata);
// metadata["AAF"]["EssenceDescription"] when that is a map.
const otio::AnyDictionary* aaf_essence_description(const otio::AnyDictionary& metadata);

// The timeline whose root stack is the item or the item's parent, or nullptr.
const otio::Timeline* top_level_timeline(const std::vector<otio::Retainer<otio::Timeline>>& timelines,
                                          const otio::Composable& item);
// Frame size and colour space of a top-level stack or track (from its
// timeline) or of a clip (from its media reference).
FormatInfo format_info_for_item(const std::vector<otio::Retainer<otio::Timeline>>& timelines,
                                 const otio::Composable& item);

// The file path that naming the item's format would probe: the target URL of a
// clip's external reference without "file://" and percent-decoded; none for
// stacks, tracks, clips without or with a missing reference.
std::optional<std::string> clip_media_path(const otio::Composable& item);
// The file the host opens for the item's media: the same path, except that a
// file://localhost/ URL names the absolute path after the host name.
std::optional<std::string> clip_media_file(const otio::Composable& item);
// "FFVideoFormat<size>p<rate>" from the probe of the media file, or "".
std::string format_name(double rate, const std::string& url, Ffprobe& probe);
std::string clip_format_name(const otio::Composable& item, Ffprobe& probe);
// The name from a probe output such as "1920x1080" ("" for an empty output).
std::string format_name_from_probe(double rate, std::string_view probe_output);

} // namespace fcpx_xml
