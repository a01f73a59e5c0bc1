#pragma once
// How a media file divides its sound into streams, as far as its FCP7 `file`
// element tells. FCP7 and Premiere number a clip item's channel over the whole
// file (`sourcetrack/trackindex`); FCP X numbers a stream of the file and the
// channels within it, and which of the two a channel falls in depends on the
// file: a camera's QuickTime file may hold one stereo stream or two mono ones.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>

#include "fcp_xml/element.h"

namespace fcp_xml {

struct SingleStream {
    std::optional<int64_t> channels; // none when the element does not count them
};

// The file's one audio stream, where the element shows that there is only one:
// the file holds a single channel, or it is of a format that holds one stream
// of sound (WAV, AIFF, MP3). None when the file may hold several streams, or
// when its channels are listed in another order than the file's own.
std::optional<SingleStream> single_audio_stream(Element file);

// The `id`s of the files of which a clip item under `root` takes a channel after
// the first (`sourcetrack/trackindex` 2 or more): the document numbers their
// channels one by one, as FCP7 and Premiere do. Resolve numbers a file's
// streams instead, taking a stereo WAV file whole as its track 1.
std::unordered_set<std::string> files_numbering_channels(Element root);

} // namespace fcp_xml
