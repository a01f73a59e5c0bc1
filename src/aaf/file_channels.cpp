/*
 * Weighs a slot's track number against the channel count of its mob's descriptor, which both slot
 * functions take from declared_channel_count and treat as unknown when there is no descriptor.
 */
#include "aaf/file_channels.h"

#include "aaf/model.h"
#include "aaf/sound_chunks.h"

namespace aaf {

std::optional<int64_t> declared_channel_count(const Document& doc, const Object& descriptor) {
    if (auto channels = doc.integer(descriptor, pid_channels)) {
        if (*channels > 0) return channels;
        // A Channels value that is present but zero or less ends the search here, without trying
        // the Summary headers.
        return std::nullopt;
    }
    for (uint16_t pid : {pid_wave_summary, pid_aifc_summary})
        if (auto summary = descriptor.data(pid))
            if (auto channels = declared_channels(*summary)) return int64_t{*channels};
    return std::nullopt;
}

bool is_first_of_unknown_channels(const Document& doc, const Object& file_mob, const Object& file_slot) {
    const Object* descriptor = file_mob.strong(pid_essence_description);
    return doc.integer(file_slot, pid_physical_track) == 1 &&
           !(descriptor && declared_channel_count(doc, *descriptor));
}

std::optional<FileChannel> file_channel(const Document& doc, const Object& file_mob, const Object& file_slot) {
    const Object* descriptor = file_mob.strong(pid_essence_description);
    auto count = descriptor ? declared_channel_count(doc, *descriptor) : std::nullopt;
    const auto track = doc.integer(file_slot, pid_physical_track);
    // An unknown count never equals 1, so track 2 without a count passes and gives {2, unknown},
    // while track 1 needs a known count other than 1.
    if (!track || *track < 1 || count == 1 || (!count && *track == 1)) return std::nullopt;
    if (count && *track > *count) count.reset();  // not a channel of the file as it declares itself
    return FileChannel{*track, count};
}

} // namespace aaf
