#pragma once
#include "otio/composition.h"

namespace otio {

class Track : public Composition {
public:
    struct Kind {
        static constexpr const char* video = "Video";
        static constexpr const char* audio = "Audio";
    };

    explicit Track(std::string name = {}, std::optional<TimeRange> source_range = {},
                   std::string kind = Kind::video, AnyDictionary metadata = {})
        : Composition(std::move(name), source_range, std::move(metadata)), _kind(std::move(kind)) {}
    OTIO_CLONEABLE(Track, "Track")

    const std::string& kind() const { return _kind; }
    void set_kind(std::string kind) { _kind = std::move(kind); }

    // Children follow one another; a transition overlaps its neighbours and takes no time of its own.
    TimeRange range_of_child_at_index(std::size_t index) const override;
    std::map<const Composable*, TimeRange> range_of_all_children() const override;
    // Sum of the children's durations, plus a transition's outer half at either end.
    TimeRange available_range() const override;

private:
    std::string _kind;
};

} // namespace otio
