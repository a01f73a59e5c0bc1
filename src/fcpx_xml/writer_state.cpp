// The writer's state, its resource ids and its indexed look-ups.
#include <fmt/format.h>

#include <ctime>

#include "base/errors.h"
#include "fcpx_xml/fcpx_otio.h"
#include "fcpx_xml/writer_util.h"

namespace fcpx_xml {

namespace {

std::vector<otio::Retainer<otio::Timeline>> timelines_of(const otio::SerializableObject& input) {
    if (auto* timeline = dynamic_cast<const otio::Timeline*>(&input)) {
        // A handle that does not own: the caller keeps the input alive while the writer lives.
        return {otio::Retainer<otio::Timeline>(otio::Retainer<otio::Timeline>(), const_cast<otio::Timeline*>(timeline))};
    }
    if (auto* collection = dynamic_cast<const otio::SerializableCollection*>(&input))
        return collection->find_children<otio::Timeline>();
    return {};
}

pugi::xml_node indexed(const std::unordered_map<std::string, pugi::xml_node>& index, const std::string& key) {
    const auto it = index.find(key);
    return it == index.end() ? pugi::xml_node() : it->second;
}

} // namespace

FcpxOtio::FcpxOtio(const otio::SerializableObject& input, Ffprobe& probe,
                   std::vector<FormatNameRequest>* name_requests)
    : _otio_timeline(input), _timelines(timelines_of(input)), _probe(probe), _name_requests(name_requests) {
    _fcpx_xml = _doc.append_child("fcpxml");
    _fcpx_xml.append_attribute("version").set_value("1.8");
    _resource_element = _fcpx_xml.append_child("resources");
    if (_timelines.size() > 1) {
        _event_resource = _fcpx_xml.append_child("event");
        _event_resource.append_attribute("name").set_value(_event_name().c_str());
    } else {
        _event_resource = _fcpx_xml;
    }
    for (const auto& timeline : _timelines) _timeline_by_root_stack.emplace(timeline->tracks().get(), timeline.get());
}

std::string FcpxOtio::_resource_id_generator() { return fmt::format("r{}", ++_resource_count); }

std::string FcpxOtio::_event_name() const {
    if (auto* named = dynamic_cast<const otio::SerializableObjectWithMetadata*>(&_otio_timeline);
        named && !named->name().empty())
        return named->name();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, "%m-%e-%y", &local);
    return std::string(text, n);
}

pugi::xml_node FcpxOtio::_asset_by_id(const std::string& id) const { return indexed(_assets_by_id, id); }
pugi::xml_node FcpxOtio::_media_by_name(const std::string& name) const { return indexed(_media_by_name_index, name); }
pugi::xml_node FcpxOtio::_media_by_id(const std::string& id) const { return indexed(_media_by_id_index, id); }
pugi::xml_node FcpxOtio::_format_by_id(const std::string& id) const { return indexed(_formats_by_id, id); }

pugi::xml_node FcpxOtio::_append_resource(const char* tag) { return _resource_element.append_child(tag); }

otio::TimeRange FcpxOtio::_trimmed_range_in_parent(const otio::Composable& item) {
    const otio::Composition* parent = item.parent();
    if (!parent) throw convert::ValueError(fmt::format("{} '{}' has no parent", item.schema_name(), item.name()));
    auto [entry, is_new] = _child_ranges.try_emplace(parent);
    if (is_new) entry->second = model_call([parent] { return parent->range_of_all_children(); });
    const auto range = parent->trim_child_range(entry->second.at(&item));
    if (!range)
        throw convert::ValueError(
            fmt::format("{} '{}' lies outside the range of its parent", item.schema_name(), item.name()));
    return *range;
}

} // namespace fcpx_xml
