#pragma once
// Small helpers of the writer over its element tree and the timeline.
#include <pugixml.hpp>

#include <stdexcept>
#include <string>
#include <vector>

#include "base/errors.h"

#include "otio/otio.h"

namespace fcpx_xml {

// Sets an attribute; a new one goes last, an existing one keeps its place.
inline void set_attribute(pugi::xml_node node, const char* name, const std::string& value) {
    pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute) attribute = node.append_attribute(name);
    attribute.set_value(value.c_str());
}

// Calls f, turning the timeline model's std::logic_error (a length that cannot
// be known, such as that of a clip without source range or available range)
// into convert::ValueError.
template <class F> auto model_call(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const std::logic_error& e) {
        throw convert::ValueError(e.what());
    }
}

// The item's duration; an item whose length cannot be known fails with convert::ValueError.
inline otio::RationalTime duration_of(const otio::Composable& item) {
    return model_call([&item] { return item.duration(); });
}

// The objects of type T that the input holds, at any depth, in depth-first
// order (through collections, timelines and compositions).
template <class T> std::vector<otio::Retainer<T>> descendants(const otio::SerializableObject& input) {
    if (const auto* collection = dynamic_cast<const otio::SerializableCollection*>(&input))
        return collection->find_children<T>();
    if (const auto* timeline = dynamic_cast<const otio::Timeline*>(&input)) return timeline->find_children<T>();
    if (const auto* composition = dynamic_cast<const otio::Composition*>(&input))
        return composition->find_children<T>();
    return {};
}

// The timelines the input is or holds, in depth-first order.
std::vector<otio::Retainer<otio::Timeline>> timelines_of(const otio::SerializableObject& input);

// The start of a gap element's own time.
inline const otio::RationalTime GAP_START(3600, 1);

// Whether the item plays: it is enabled and so is the track holding it.
inline bool enabled_in_track(const otio::Item& item) {
    const auto* track = dynamic_cast<const otio::Track*>(item.parent());
    return item.enabled() && (!track || track->enabled());
}

// The text of an entry of the "fcpx" map in the metadata: "" when absent.
std::string fcpx_entry(const otio::AnyDictionary& metadata, const char* key);

} // namespace fcpx_xml
