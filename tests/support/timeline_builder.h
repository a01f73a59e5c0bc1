#pragma once
// Timelines built in code for tests: clips of media files that do not exist
// (so nothing is probed), gaps, tracks, stacks, timelines and collections.
#include <optional>
#include <string>
#include <vector>

#include "otio/otio.h"

namespace support {

using Children = std::vector<otio::Retainer<otio::Composable>>;

// `duration` frames from frame `start`, at `rate`.
otio::TimeRange frames(double start, double duration, double rate);
// The same in seconds, counted in frames at `rate`.
otio::TimeRange seconds(double start, double duration, double rate = 25);

// A clip of the media file /media/<name>.mov.
otio::Retainer<otio::Clip> clip(const std::string& name, otio::TimeRange source_range,
                                otio::AnyDictionary metadata = {});
// The same, `duration` seconds from `source_start`, at 25 frames a second.
otio::Retainer<otio::Clip> clip(const std::string& name, double duration, double source_start = 0);

otio::Retainer<otio::Gap> gap(otio::TimeRange range, otio::AnyDictionary metadata = {});
// `duration` seconds, counted in frames at `rate`.
otio::Retainer<otio::Gap> gap(double duration, double rate = 25);

otio::Retainer<otio::Track> track(const std::string& name, const std::string& kind, Children children);
otio::Retainer<otio::Track> video(Children children);
otio::Retainer<otio::Track> audio(Children children);

otio::Retainer<otio::Stack> stack(const std::string& name, std::optional<otio::TimeRange> range, Children children);

otio::Retainer<otio::Timeline> timeline(const std::string& name, Children tracks);

otio::Retainer<otio::SerializableCollection> collection(const std::string& name,
                                                        std::vector<otio::Retainer<otio::SerializableObject>> children);

} // namespace support
