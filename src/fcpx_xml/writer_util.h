#pragma once
// Small helpers of the writer over its element tree and the timeline.
#include <pugixml.hpp>

#include <string>
#include <vector>

#include "otio/otio.h"

namespace fcpx_xml {

// Sets an attribute; a new one goes last, an existing one keeps its place.
inline void set_attribute(pugi::xml_node node, const char* name, const std::string& value) {
    pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute) attribute = node.append_attribute(name);
    attribute.set_value(value.c_str());
}

// The item's duration; an item whose length cannot be known fails with convert::ValueError.
otio::RationalTime duration_of(const otio::Composable& item);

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

// The text of an entry of the "fcpx" map in the metadata: "" when absent.
std::string fcpx_entry(const otio::AnyDictionary& metadata, const char* key);

} // namespace fcpx_xml
