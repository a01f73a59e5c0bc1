/*
 * Holds one root stack and an optional global start time, and passes duration and child searches
 * on to that stack. The video and audio queries share one filter by track kind, which looks at the
 * stack's direct children.
 */
#pragma once
#include <optional>
#include <vector>

#include "otio/stack.h"
#include "otio/track.h"

namespace otio {

class Timeline : public SerializableObjectWithMetadata {
public:
    explicit Timeline(std::string name = {}, std::optional<RationalTime> global_start_time = {},
                      AnyDictionary metadata = {})
        : SerializableObjectWithMetadata(std::move(name), std::move(metadata)),
          _global_start_time(global_start_time), _tracks(std::make_shared<Stack>("tracks")) {}
    // Copying the pointer would leave both timelines editing one stack, so the stack is cloned in
    // depth.
    Timeline(const Timeline& other)
        : SerializableObjectWithMetadata(other), _global_start_time(other._global_start_time),
          _tracks(deep_copy(*other._tracks)) {}
    OTIO_CLONEABLE(Timeline, "Timeline")

    const Retainer<Stack>& tracks() const { return _tracks; }
    // The stack must not be null: duration(), the track queries and copying all dereference it.
    void set_tracks(Retainer<Stack> stack) { _tracks = std::move(stack); }
    const std::optional<RationalTime>& global_start_time() const { return _global_start_time; }
    void set_global_start_time(std::optional<RationalTime> t) { _global_start_time = t; }

    // The global start time plays no part in this.
    RationalTime duration() const { return _tracks->duration(); }
    std::vector<Retainer<Track>> video_tracks() const { return tracks_of_kind(Track::Kind::video); }
    std::vector<Retainer<Track>> audio_tracks() const { return tracks_of_kind(Track::Kind::audio); }
    template <class T = Composable>
    std::vector<Retainer<T>> find_children(std::optional<TimeRange> search_range = {},
                                           bool shallow_search = false) const {
        return _tracks->find_children<T>(search_range, shallow_search);
    }

private:
    std::vector<Retainer<Track>> tracks_of_kind(const std::string& kind) const;

    std::optional<RationalTime> _global_start_time;
    Retainer<Stack> _tracks;
};

} // namespace otio
