/*
 * Sorts a stack's direct child tracks by kind, then numbers them outwards from the storyline.
 */
#include "fcpx_xml/writing_order.h"

namespace fcpx_xml {

SequenceTracks sequence_tracks(const otio::Stack& stack) {
    std::vector<const otio::Track*> video, audio;
    for (const auto& child : stack.children())
        if (const auto* track = dynamic_cast<const otio::Track*>(child.get())) {
            if (track->kind() == otio::Track::Kind::video) video.push_back(track);
            else if (track->kind() == otio::Track::Kind::audio) audio.push_back(track);
        }
    SequenceTracks tracks;
    // Without video tracks `primary` stays null, and audio still gets its lanes.
    if (!video.empty()) tracks.primary = video.front();
    // Video V1, V2, V3 and audio A1, A2 give V1 as primary, then V2 on 1, V3 on 2, A1 on -1 and A2
    // on -2.
    for (std::size_t i = 1; i < video.size(); ++i) tracks.lanes.push_back({video[i], static_cast<int>(i)});
    for (std::size_t i = 0; i < audio.size(); ++i) tracks.lanes.push_back({audio[i], -static_cast<int>(i + 1)});
    return tracks;
}

} // namespace fcpx_xml
