#pragma once
// The order the writer writes a sequence's tracks in, shared by the writer and
// by planning its probes (formats are made, and named, in order of use).
#include <vector>

#include "otio/otio.h"

namespace fcpx_xml {

struct SequenceTracks {
    struct Lane {
        const otio::Track* track;
        int lane;
    };
    const otio::Track* primary = nullptr;  // the first video track: the storyline
    std::vector<Lane> lanes;               // in writing order
};

// The storyline, then every other video track as lanes 1, 2, ... and every
// audio track as lanes -1, -2, ..., each in stack order; tracks of other kinds
// are not written.
SequenceTracks sequence_tracks(const otio::Stack& stack);

} // namespace fcpx_xml
