#include "fcp_xml/metadata.h"

#include <algorithm>
#include <functional>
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
            if (auto* list = existing.as<AnyVector>()) {
                list->push_back(std::move(value));
            } else {
                // Moved in one by one: a braced list would copy both values.
                AnyVector repeated;
                repeated.reserve(2);
                repeated.push_back(std::move(existing));
                repeated.push_back(std::move(value));
                existing = std::move(repeated);
            }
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

AnyDictionary xml_tree_to_dict(Element e, TagSet skip, SubtreeMaps& shared) {
    return tree_to_dict(e, skip, [&](Element child) -> Any {
        if (has_child_elements(child)) return shared.map_of(child);
        return leaf_value(child);
    });
}

namespace {

// Visits what the map of `e` is made of: its attributes, and for each kept child
// element its tag and either its text (a leaf, whose attributes the map drops)
// or the same of its own content. Markers keep apart pieces that would otherwise
// hash alike.
template <class Visit> void walk_content(Element e, TagSet skip, Visit&& visit) {
    for (const auto& attribute : e.attributes()) visit(attribute.name()), visit(attribute.value());
    for (Element child = first_element_child(e); child; child = next_element(child)) {
        if (in(skip, tag_of(child))) continue;
        visit(tag_of(child));
        if (has_child_elements(child)) {
            visit("<");
            walk_content(child, {}, visit);
            visit(">");
        } else if (const auto text = element_text(child)) {
            visit("=");  // an absent text (null) is not an empty one
            visit(*text);
        }
        visit(";");
    }
}

std::size_t content_hash(Element e, TagSet skip) {
    std::size_t hash = std::hash<std::string_view>()(tag_of(e));
    const auto mix = [&](std::string_view piece) {
        hash = (hash ^ std::hash<std::string_view>()(piece)) * 0x100000001b3ULL;
    };
    for (const std::string_view tag : skip) mix(tag);
    walk_content(e, skip, mix);
    return hash;
}

// The element after `e` (or the first child of `parent` when `e` is empty) that is not skipped.
Element next_kept(Element parent, Element e, TagSet skip) {
    for (e = e ? next_element(e) : first_element_child(parent); e && in(skip, tag_of(e)); e = next_element(e)) {}
    return e;
}

// Whether two elements give the same map: the content `walk_content` visits is alike.
bool same_content(Element a, Element b, TagSet skip) {
    if (tag_of(a) != tag_of(b)) return false;
    auto x = a.attributes_begin(), y = b.attributes_begin();
    for (; x != a.attributes_end() && y != b.attributes_end(); ++x, ++y)
        if (std::string_view(x->name()) != y->name() || std::string_view(x->value()) != y->value()) return false;
    if (x != a.attributes_end() || y != b.attributes_end()) return false;
    Element c = next_kept(a, {}, skip), d = next_kept(b, {}, skip);
    for (; c && d; c = next_kept(a, c, skip), d = next_kept(b, d, skip)) {
        const bool nested = has_child_elements(c);
        if (nested != has_child_elements(d)) return false;
        if (nested ? !same_content(c, d, {}) : tag_of(c) != tag_of(d) || element_text(c) != element_text(d))
            return false;
    }
    return !c && !d;
}

// The skipped tags as one text, to tell maps of one element made with other skips apart.
std::string skip_key(TagSet skip) {
    std::string key;
    for (const std::string_view tag : skip) key.append(tag).push_back('\n');
    return key;
}

} // namespace

AnyDictionary SubtreeMaps::map_of(Element e, TagSet skip) {
    const std::size_t hash = content_hash(e, skip);
    const auto [from, to] = _maps.equal_range(hash);
    if (from != to) {
        const std::string key = skip_key(skip);
        for (auto it = from; it != to; ++it)
            if (it->second.skip == key && same_content(it->second.element, e, skip)) return it->second.map;
    }
    AnyDictionary map = AnyDictionary::shared(xml_tree_to_dict(e, skip, *this));
    _maps.emplace(hash, Entry{e, skip_key(skip), map});
    return map;
}

void set_metadata(otio::SerializableObjectWithMetadata& object, AnyDictionary map) {
    if (!map.empty()) object.metadata()[META_NAMESPACE] = std::move(map);
}

namespace {

otio::Retainer<otio::Marker> marker_for_element(Element marker, double rate, SubtreeMaps* shared) {
    const RationalTime in(double_child(marker, "in"), rate);
    const double out = double_child(marker, "out");
    // FCP7 writes -1 for a marker without an out point.
    const RationalTime duration = out > 0 ? RationalTime(out, rate) - in : RationalTime(0, rate);
    auto result = std::make_shared<otio::Marker>(name_from_element(marker), opentime::TimeRange(in, duration));
    result->set_comment(element_text(marker.child("comment")).value_or(""));
    set_metadata(*result, shared ? xml_tree_to_dict(marker, {"in", "out", "name"}, *shared)
                                 : xml_tree_to_dict(marker, {"in", "out", "name"}));
    return result;
}

} // namespace

std::vector<otio::Retainer<otio::Marker>> markers_from_element(Element e, const Context& context,
                                                               SubtreeMaps* shared) {
    std::vector<otio::Retainer<otio::Marker>> markers;
    const Context own = context.context_pushing_element(e);
    Element marker = e.child("marker");
    if (!marker) return markers;  // no time is made, so no rate is needed
    const double rate = required_rate(own);
    for (; marker; marker = marker.next_sibling("marker")) markers.push_back(marker_for_element(marker, rate, shared));
    return markers;
}

} // namespace fcp_xml
