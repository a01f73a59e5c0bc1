#include "fcp_xml/metadata.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace fcp_xml {

namespace {

using otio::Any;
using otio::AnyDictionary;
using otio::AnyVector;

bool in(TagSet tags, std::string_view tag) { return std::find(tags.begin(), tags.end(), tag) != tags.end(); }

// The distinct child tags in order of first occurrence, with how often each
// occurs. A linear scan serves the usual handful of tags; an element with very
// many distinct tags gets a hash index so that its map is built in linear time.
// Tags point into the document, which outlives the map.
class KeySlots {
public:
    // Room for the usual number of tags, taken at once.
    KeySlots() { _tags.reserve(16); }
    // The tag's slot, numbered from 0 in order of first occurrence; a new tag gets the next one.
    std::size_t slot_of(std::string_view tag) {
        if (_tags.size() > 32) {
            if (_index.empty())
                for (std::size_t i = 0; i < _tags.size(); ++i) _index.emplace(_tags[i].tag, i);
            const auto [it, added] = _index.emplace(tag, _tags.size());
            if (added) add(tag);
            return it->second;
        }
        for (std::size_t i = 0; i < _tags.size(); ++i)
            if (_tags[i].tag == tag) return i;
        add(tag);
        return _tags.size() - 1;
    }
    std::size_t size() const { return _tags.size(); }
    std::size_t& count(std::size_t slot) { return _tags[slot].count; }

private:
    void add(std::string_view tag) { _tags.push_back({tag, 0}); }
    struct Tag {
        std::string_view tag;
        std::size_t count;
    };
    std::vector<Tag> _tags;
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

    // Large documents give millions of these maps: each entry and list is sized
    // exactly, as spare capacity would outweigh the entries themselves.
    std::size_t attributes = 0;
    for (const auto& attribute : e.attributes()) (void)attribute, ++attributes;
    KeySlots slots;
    for (Element child = first_element_child(e); child; child = next_element(child))
        if (const std::string_view tag = tag_of(child); kept(tag)) ++slots.count(slots.slot_of(tag));
    std::vector<AnyDictionary::value_type> items;
    items.reserve(attributes + slots.size());
    for (const auto& attribute : e.attributes()) items.emplace_back(std::string("@") + attribute.name(), attribute.value());

    for (Element child = first_element_child(e); child; child = next_element(child)) {
        const std::string_view tag = tag_of(child);
        if (!kept(tag)) continue;
        Any value = value_of(child);
        const std::size_t slot = slots.slot_of(tag), index = attributes + slot;
        if (index == items.size()) {
            items.emplace_back(std::string(tag), std::move(value));
        } else if (auto* list = items[index].second.as<AnyVector>()) {
            list->push_back(std::move(value));
        } else {
            // A repeated tag: its values become a list, moved in one by one.
            AnyVector repeated;
            repeated.reserve(slots.count(slot));
            repeated.push_back(std::move(items[index].second));
            repeated.push_back(std::move(value));
            items[index].second = std::move(repeated);
        }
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

// A leaf's text as element_text gives it, viewed in place when it is the
// element's own value alone (the usual case), else copied into `storage`.
std::optional<std::string_view> leaf_text(Element leaf, std::string& storage) {
    const pugi::xml_node_type next = leaf.first_child().type();
    if (next != pugi::node_pcdata && next != pugi::node_cdata) {
        const std::string_view own = leaf.value();
        return own.empty() ? std::nullopt : std::optional(own);
    }
    storage = element_text(leaf).value_or("");
    return storage;
}

// Visits what the map of `e` is made of: its attributes, and for each kept child
// element its tag and either its text (a leaf, whose attributes the map drops)
// or the same of its own content. Markers keep apart pieces that would otherwise
// hash alike.
template <class Visit> void walk_content(Element e, TagSet skip, Visit&& visit) {
    std::string storage;
    for (const auto& attribute : e.attributes()) visit(attribute.name()), visit(attribute.value());
    for (Element child = first_element_child(e); child; child = next_element(child)) {
        if (in(skip, tag_of(child))) continue;
        visit(tag_of(child));
        if (has_child_elements(child)) {
            visit("<");
            walk_content(child, {}, visit);
            visit(">");
        } else if (const auto text = leaf_text(child, storage)) {
            visit("=");  // an absent text (null) is not an empty one
            visit(*text);
        }
        visit(";");
    }
}

// FNV-1a over the pieces, each ended by a zero byte.
std::size_t content_hash(Element e, TagSet skip) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    const auto mix = [&](std::string_view piece) {
        for (const char c : piece) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
        hash *= 0x100000001b3ULL;
    };
    mix(tag_of(e));
    for (const std::string_view tag : skip) mix(tag);
    walk_content(e, skip, mix);
    return static_cast<std::size_t>(hash);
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
        std::string one, other;
        if (nested ? !same_content(c, d, {}) : tag_of(c) != tag_of(d) || leaf_text(c, one) != leaf_text(d, other))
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
