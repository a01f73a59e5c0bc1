/*
 * Builds and deep-copies items and tells where they lie. Questions about the parent's time are
 * passed on to the parent, so the item must be in a composition first.
 */
#include "otio/item.h"

#include <stdexcept>

#include "otio/composition.h"

namespace otio {

Item::Item(std::string name, std::optional<TimeRange> source_range, AnyDictionary metadata,
           std::vector<Retainer<Effect>> effects, std::vector<Retainer<Marker>> markers, bool enabled)
    : Composable(std::move(name), std::move(metadata)), _source_range(source_range), _effects(std::move(effects)),
      _markers(std::move(markers)), _enabled(enabled) {}

// Copying the Retainers would share effects and markers between both items, so each is cloned;
// null entries stay null and keep their positions.
Item::Item(const Item& other) : Composable(other), _source_range(other._source_range), _enabled(other._enabled) {
    for (const auto& e : other._effects) _effects.push_back(e ? deep_copy(*e) : nullptr);
    for (const auto& m : other._markers) _markers.push_back(m ? deep_copy(*m) : nullptr);
}

// trimmed_range() and duration() come here only without a source range; a subclass that knows its
// range overrides this.
TimeRange Item::available_range() const {
    throw std::logic_error("cannot compute the available range of " + schema_name() + " '" + name() + "'");
}

TimeRange Item::range_in_parent() const {
    if (!parent()) throw std::logic_error(schema_name() + " '" + name() + "' has no parent");
    return parent()->range_of_child(this);
}

std::optional<TimeRange> Item::trimmed_range_in_parent() const {
    if (!parent()) throw std::logic_error(schema_name() + " '" + name() + "' has no parent");
    return parent()->trimmed_range_of_child(this);
}

} // namespace otio
