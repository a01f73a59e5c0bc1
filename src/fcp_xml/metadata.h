#pragma once
// The FCP7 metadata map: an element subtree as an ordered map of texts, nulls,
// lists and maps, stored under "fcp_xml" on every object the reader makes.
#include <cstddef>
#include <initializer_list>
#include <string>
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

// The maps of nested elements, built once for each distinct content and shared
// by every map that holds one: in large documents most clip items repeat the
// same rates, filters and logging fields, and copies of them would make up most
// of the timeline's memory. Lives as long as the read of one document.
class SubtreeMaps {
public:
    // The map of `e` (xml_tree_to_dict), made once for each distinct content and skip.
    otio::AnyDictionary map_of(Element e, TagSet skip = {});

private:
    struct Entry {
        Element element;  // the first element seen with this content
        std::string skip;
        otio::AnyDictionary map;
    };
    std::unordered_multimap<std::size_t, Entry> _maps;
};
// The same map, taking each nested element's map from `shared`.
otio::AnyDictionary xml_tree_to_dict(Element e, TagSet skip, SubtreeMaps& shared);

// Stores a non-empty map as the object's "fcp_xml" entry; an empty map stores nothing.
void set_metadata(otio::SerializableObjectWithMetadata& object, otio::AnyDictionary map);

// The element's `marker` children, timed at the rate of `context` with the element pushed;
// with `shared`, their maps take nested maps from there.
std::vector<otio::Retainer<otio::Marker>> markers_from_element(Element e, const Context& context,
                                                               SubtreeMaps* shared = nullptr);

} // namespace fcp_xml
