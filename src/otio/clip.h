/*
 * Defines the timeline item that plays a piece of media. It pairs the trimming kept in its base
 * class with a reference to the media, which supplies the available range.
 */
#pragma once
#include <stdexcept>

#include "otio/item.h"
#include "otio/media_reference.h"

namespace otio {

class Clip : public Item {
public:
    explicit Clip(std::string name = {}, Retainer<MediaReference> media_reference = {},
                  std::optional<TimeRange> source_range = {}, AnyDictionary metadata = {})
        : Item(std::move(name), source_range, std::move(metadata)), _media_reference(std::move(media_reference)) {}
    // The media reference is copied too, so changing it in the copy leaves the original alone.
    Clip(const Clip& other)
        : Item(other),
          _media_reference(other._media_reference ? deep_copy(*other._media_reference) : nullptr) {}
    OTIO_CLONEABLE(Clip, "Clip")

    const Retainer<MediaReference>& media_reference() const { return _media_reference; }
    void set_media_reference(Retainer<MediaReference> ref) { _media_reference = std::move(ref); }

    // The media reference's available range; throws std::logic_error when it has none.
    TimeRange available_range() const override {
        // The null test comes first, since a clip may have no reference at all.
        if (!_media_reference || !_media_reference->available_range())
            throw std::logic_error("cannot compute the available range of clip '" + name() + "'");
        return *_media_reference->available_range();
    }

private:
    // May be null; copies of the handle can be held elsewhere.
    Retainer<MediaReference> _media_reference;
};

} // namespace otio
