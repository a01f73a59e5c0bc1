#pragma once
// The FCP7 metadata map: an element subtree as an ordered map of texts, nulls,
// lists and maps, stored under "fcp_xml" on every object the reader makes.
#include <initializer_list>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fcp_xml/context.h"
#include "otio/any.h"
#include "otio/marker.h"
#include "otio/serializable_object.h"

namespace fcp_xml {

inline constexpr const char* META_NAMESPACE = "fcp_xml";

using TagSet = std::initializer_list<std::string_view>;

// Attributes as "@name" keys first, then one key per child tag in order of first
// occurrence (a repeated tag gives a list); leaf children give their text or null.
// `skip` applies to the element's own children only.
otio::AnyDictionary xml_tree_to_dict(Element e, TagSet skip = {});

// Maps of elements that two maps hold, by element: a clip item's map holds its
// filters' effects in full, and so do the effects read from them.
using SubtreeMaps = std::unordered_map<pugi::xml_node_struct*, otio::AnyDictionary>;
enum class Subtrees { record, reuse };
// The same map. `record` adds the maps of the element's own child elements to
// `subtrees` as shared entries; `reuse` takes any map found there, at every
// depth, instead of building a copy.
otio::AnyDictionary xml_tree_to_dict(Element e, TagSet skip, SubtreeMaps& subtrees, Subtrees use);

// Stores a non-empty map as the object's "fcp_xml" entry; an empty map stores nothing.
void set_metadata(otio::SerializableObjectWithMetadata& object, otio::AnyDictionary map);

// The element's `marker` children, timed at the rate of `context` with the element pushed.
std::vector<otio::Retainer<otio::Marker>> markers_from_element(Element e, const Context& context);

} // namespace fcp_xml
