#include "fcp_xml/metadata.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>

namespace fcp_xml {

namespace {

using otio::Any;
using otio::AnyDictionary;
using otio::AnyVector;

bool in(TagSet tags, std::string_view tag) { return std::find(tags.begin(), tags.end(), tag) != tags.end(); }

// Where each child tag's entry sits. A linear scan serves the usual handful of
// tags; an element with very many distinct tags gets a hash index so that its map
// is built in linear time. Tags point into the document, which outlives the map.
class KeySlots {
public:
    std::optional<std::size_t> find(std::string_view tag) {
        if (_slots.size() > 32) {
            if (_index.empty())
                for (const auto& [t, i] : _slots) _index.emplace(t, i);
            const auto it = _index.find(tag);
            if (it != _index.end()) return it->second;
            return std::nullopt;
        }
        for (const auto& [t, i] : _slots)
            if (t == tag) return i;
        return std::nullopt;
    }
    void add(std::string_view tag, std::size_t slot) {
        _slots.emplace_back(tag, slot);
        if (!_index.empty()) _index.emplace(tag, slot);
    }

private:
    std::vector<std::pair<std::string_view, std::size_t>> _slots;
    std::unordered_map<std::string_view, std::size_t> _index;
};

Any leaf_value(Element child) {
    if (auto text = element_text(child)) return std::move(*text);
    return nullptr;
}

Any value_of(Element child) {
    if (has_child_elements(child)) return xml_tree_to_dict(child);
    return leaf_value(child);
}

// `value_of` gives the value of a kept child element.
template <class ValueOf> AnyDictionary tree_to_dict(Element e, TagSet skip, ValueOf&& value_of) {
    // A timecode's frame count and text are times, read as such; the map keeps the rest.
    const bool timecode = tag_of(e) == "timecode";
    const auto kept = [&](std::string_view tag) { return !in(skip, tag) && !(timecode && (tag == "frame" || tag == "string")); };

    // Large documents give millions of these maps: each is sized exactly, as
    // spare capacity would outweigh the entries themselves.
    std::size_t most = 0;
    for (const auto& attribute : e.attributes()) (void)attribute, ++most;
    for (Element child = first_element_child(e); child; child = next_element(child)) most += kept(tag_of(child));
    std::vector<AnyDictionary::value_type> items;
    items.reserve(most);
    for (const auto& attribute : e.attributes()) items.emplace_back(std::string("@") + attribute.name(), attribute.value());

    KeySlots slots;
    for (Element child = first_element_child(e); child; child = next_element(child)) {
        const std::string_view tag = tag_of(child);
        if (!kept(tag)) continue;
        Any value = value_of(child);
        if (const auto slot = slots.find(tag)) {
            Any& existing = items[*slot].second;
            if (auto* list = existing.as<AnyVector>()) list->push_back(std::move(value));
            else existing = AnyVector{std::move(existing), std::move(value)};
        } else {
            slots.add(tag, items.size());
            items.emplace_back(std::string(tag), std::move(value));
        }
    }
    // Only repeated tags leave room unused: lists grown one value at a time, and
    // the entries the repeats did not take.
    if (items.size() < most) {
        items.shrink_to_fit();
        for (auto& entry : items)
            if (auto* list = entry.second.as<AnyVector>()) list->shrink_to_fit();
    }
    return AnyDictionary(std::move(items));
}

} // namespace

AnyDictionary xml_tree_to_dict(Element e, TagSet skip) { return tree_to_dict(e, skip, value_of); }

AnyDictionary xml_tree_to_dict(Element e, TagSet skip, SubtreeMaps& subtrees, Subtrees use) {
    return tree_to_dict(e, skip, [&](Element child) -> Any {
        if (!has_child_elements(child)) return leaf_value(child);
        auto known = subtrees.find(child.internal_object());
        if (known == subtrees.end()) {
            if (use == Subtrees::reuse) return xml_tree_to_dict(child, {}, subtrees, use);
            known = subtrees.emplace(child.internal_object(), AnyDictionary::shared(xml_tree_to_dict(child))).first;
        }
        return known->second;
    });
}

void set_metadata(otio::SerializableObjectWithMetadata& object, AnyDictionary map) {
    if (!map.empty()) object.metadata()[META_NAMESPACE] = std::move(map);
}

namespace {

otio::Retainer<otio::Marker> marker_for_element(Element marker, double rate) {
    const RationalTime in(double_child(marker, "in"), rate);
    const double out = double_child(marker, "out");
    // FCP7 writes -1 for a marker without an out point.
    const RationalTime duration = out > 0 ? RationalTime(out, rate) - in : RationalTime(0, rate);
    auto result = std::make_shared<otio::Marker>(name_from_element(marker), opentime::TimeRange(in, duration));
    result->set_comment(element_text(marker.child("comment")).value_or(""));
    set_metadata(*result, xml_tree_to_dict(marker, {"in", "out", "name"}));
    return result;
}

} // namespace

std::vector<otio::Retainer<otio::Marker>> markers_from_element(Element e, const Context& context) {
    std::vector<otio::Retainer<otio::Marker>> markers;
    const Context own = context.context_pushing_element(e);
    Element marker = e.child("marker");
    if (!marker) return markers;  // no time is made, so no rate is needed
    const double rate = required_rate(own);
    for (; marker; marker = marker.next_sibling("marker")) markers.push_back(marker_for_element(marker, rate));
    return markers;
}

} // namespace fcp_xml
