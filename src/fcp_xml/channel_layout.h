#pragma once
// How a media file divides its sound into streams, as far as its FCP7 `file`
// element tells. FCP7 and Premiere number a clip item's channel over the whole
// file (`sourcetrack/trackindex`); FCP X numbers a stream of the file and the
// channels within it, and which of the two a channel falls in depends on the
// file: a camera's QuickTime file may hold one stereo stream or two mono ones.
#include <cstdint>
#include <optional>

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

} // namespace fcp_xml
