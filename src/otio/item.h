#pragma once
#include <optional>
#include <vector>

#include "otio/effect.h"
#include "otio/marker.h"
#include "otio/serializable_object.h"
#include "otio/time_range.h"

namespace otio {

using opentime::RationalTime;
using opentime::TimeRange;

class Composition;

// Anything that can sit in a composition: items and transitions.
class Composable : public SerializableObjectWithMetadata {
public:
    using SerializableObjectWithMetadata::SerializableObjectWithMetadata;
    Composable(const Composable& other) : SerializableObjectWithMetadata(other) {}  // a copy has no parent
    Composable& operator=(const Composable&) = delete;

    Composition* parent() const { return _parent; }
    // Whether the object takes time of its own in a track (a transition does not).
    virtual bool visible() const { return false; }
    virtual bool overlapping() const { return false; }
    virtual RationalTime duration() const = 0;

private:
    friend class Composition;
    Composition* _parent = nullptr;
};

class Item : public Composable {
public:
    explicit Item(std::string name = {}, std::optional<TimeRange> source_range = {}, AnyDictionary metadata = {},
                  std::vector<Retainer<Effect>> effects = {}, std::vector<Retainer<Marker>> markers = {},
                  bool enabled = true);
    Item(const Item& other);
    OTIO_CLONEABLE(Item, "Item")

    bool visible() const override { return true; }
    bool enabled() const { return _enabled; }
    void set_enabled(bool e) { _enabled = e; }

    const std::optional<TimeRange>& source_range() const { return _source_range; }
    void set_source_range(std::optional<TimeRange> r) { _source_range = r; }

    std::vector<Retainer<Effect>>& effects() { return _effects; }
    const std::vector<Retainer<Effect>>& effects() const { return _effects; }
    std::vector<Retainer<Marker>>& markers() { return _markers; }
    const std::vector<Retainer<Marker>>& markers() const { return _markers; }

    // The range the item could show; throws std::logic_error where it cannot be known.
    virtual TimeRange available_range() const;
    // The source range when set, else the available range.
    TimeRange trimmed_range() const { return _source_range ? *_source_range : available_range(); }
    RationalTime duration() const override { return trimmed_range().duration(); }

    // This item's range in its parent's time; throws std::logic_error without a parent.
    TimeRange range_in_parent() const;
    // The same, clipped by the parent's own source range; empty when trimmed away.
    std::optional<TimeRange> trimmed_range_in_parent() const;

private:
    std::optional<TimeRange> _source_range;
    std::vector<Retainer<Effect>> _effects;
    std::vector<Retainer<Marker>> _markers;
    bool _enabled;
};

} // namespace otio
