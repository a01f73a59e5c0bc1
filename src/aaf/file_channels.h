#pragma once
// Which channel of a sound file a clip plays. Applications that keep one file
// for several channels (DaVinci Resolve) describe each channel by a file
// source mob of its own whose slot's PhysicalTrackNumber is the channel; files
// of one channel each (Avid's) number their slots after the clip's channel,
// which then says nothing about the file.
#include <cstdint>
#include <optional>

#include "aaf/document.h"

namespace aaf {

struct FileChannel {
    int64_t channel = 1;           // the slot's track number, from 1
    std::optional<int64_t> count;  // the file's channels; unknown when its descriptor declares none,
                                   // or fewer than the track number
};

// The channel of its file that the slot of a file source mob stands for;
// nothing when a clip of it plays the whole file: the file has one channel,
// or the slot is numbered 1 (or not at all) and the file's channels are unknown.
std::optional<FileChannel> file_channel(const Document& doc, const Object& file_mob, const Object& file_slot);

// Whether the slot stands for the first channel of a file whose channels are
// unknown: the whole file, unless further channels of it play on their own.
bool is_first_of_unknown_channels(const Document& doc, const Object& file_mob, const Object& file_slot);

// The channels a sound descriptor declares: its Channels, else those of the
// WAV or AIFF header in its Summary.
std::optional<int64_t> declared_channel_count(const Document& doc, const Object& descriptor);

} // namespace aaf
