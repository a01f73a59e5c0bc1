/*
 * Selects the root stack's direct child tracks of one kind, keeping their order.
 */
#include "otio/timeline.h"

namespace otio {

std::vector<Retainer<Track>> Timeline::tracks_of_kind(const std::string& kind) const {
    std::vector<Retainer<Track>> out;
    // The result shares these tracks with the timeline.
    for (const auto& child : _tracks->children())
        if (auto track = std::dynamic_pointer_cast<Track>(child); track && track->kind() == kind) out.push_back(track);
    return out;
}

} // namespace otio
