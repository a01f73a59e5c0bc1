// Finding or creating the `format` resource of a clip, a stack or a track.
#include "fcpx_xml/fcpx_otio.h"
#include "fcpx_xml/format_info.h"
#include "fcpx_xml/time_values.h"
#include "fcpx_xml/writer_util.h"

namespace fcpx_xml {

namespace {

// The four attribute texts a format is shared by; an absent attribute differs
// from every text, the empty one included.
std::string format_key(const std::string& frame_duration, const FormatInfo& info) {
    std::string key = frame_duration;
    const auto add = [&key](const std::optional<std::string>& text) {
        key += text ? '\x1f' + *text : std::string("\x1e");
    };
    add(info.size ? std::optional(info.size->width_text()) : std::nullopt);
    add(info.size ? std::optional(info.size->height_text()) : std::nullopt);
    add(info.color_space);
    return key;
}

// The rate a format is for: the sequence's for the stack being written, else
// the item's own, unless that counts audio samples rather than frames.
double format_rate(const otio::Composable& item, double sequence_rate) {
    if (dynamic_cast<const otio::Stack*>(&item)) return sequence_rate;
    const double rate = duration_of(item).rate();
    return is_frame_rate(rate) ? rate : sequence_rate;
}

bool has_name(const pugi::xml_node& format) { return *format.attribute("name").value() != '\0'; }

} // namespace

pugi::xml_node FcpxOtio::find_or_create_format_from(const otio::Composable& item) {
    const FormatInfo info = format_info_for_item(_timelines, item);
    const std::string frame_duration = framerate_to_frame_duration(format_rate(item, _sequence_rate));

    if (!info.size && !info.color_space) {
        // Any format with this frame duration will do, whatever its size and colour space.
        const auto found = _formats_by_frame_duration.find(frame_duration);
        if (found == _formats_by_frame_duration.end()) return new_format(frame_duration, item);
        if (!has_name(found->second)) set_attribute(found->second, "name", format_name_for(item, found->second));
        return found->second;
    }

    const std::string key = format_key(frame_duration, info);
    if (const auto found = _formats_by_key.find(key); found != _formats_by_key.end()) {
        // The name only ever fills an empty one, so it is looked for only then.
        if (!has_name(found->second))
            if (const std::string name = format_name_for(item, found->second); !name.empty())
                set_attribute(found->second, "name", name);
        return found->second;
    }
    pugi::xml_node format = new_format(frame_duration, item);
    if (info.size) {
        format.append_attribute("width").set_value(info.size->width_text().c_str());
        format.append_attribute("height").set_value(info.size->height_text().c_str());
    }
    if (info.color_space) format.append_attribute("colorSpace").set_value(info.color_space->c_str());
    _formats_by_key.emplace(key, format);
    return format;
}

pugi::xml_node FcpxOtio::new_format(const std::string& frame_duration, const otio::Composable& item) {
    pugi::xml_node format = append_resource("format");
    const std::string id = resource_id_generator();
    format.append_attribute("id").set_value(id.c_str());
    format.append_attribute("frameDuration").set_value(frame_duration.c_str());
    format.append_attribute("name").set_value(format_name_for(item, format).c_str());
    _formats_by_id.emplace(id, format);
    _formats_by_frame_duration.emplace(frame_duration, format);
    return format;
}

std::string FcpxOtio::format_name_for(const otio::Composable& item, const pugi::xml_node& format) {
    if (!_name_requests) return clip_format_name(item, _probe);
    if (auto path = clip_media_path(item))
        _name_requests->push_back({format.attribute("id").value(), std::move(*path)});
    return {};
}

} // namespace fcpx_xml
