// Finding or creating the `format` resource of a clip, a stack or a track.
#include "fcpx_xml/fcpx_otio.h"
#include "fcpx_xml/format_info.h"
#include "fcpx_xml/time_values.h"
#include "fcpx_xml/writer_util.h"

namespace fcpx_xml {

namespace {

bool has_name(const pugi::xml_node& format) { return *format.attribute("name").value() != '\0'; }

} // namespace

pugi::xml_node FcpxOtio::find_or_create_format_from(const otio::Composable& item) {
    const FormatInfo info = format_info_for_item(_timelines, item);
    const std::string frame_duration = framerate_to_frame_duration(format_rate(item, _sequence_rate));
    const auto [index, is_new] = _format_choice.choose(frame_duration, info);
    if (!is_new) {
        pugi::xml_node format = _formats[index];
        // The name only ever fills an empty one, so it is looked for only then.
        if (!has_name(format))
            if (const std::string name = clip_format_name(item, _probe); !name.empty())
                set_attribute(format, "name", name);
        return format;
    }
    pugi::xml_node format = append_resource("format");
    const std::string id = resource_id_generator();
    format.append_attribute("id").set_value(id.c_str());
    format.append_attribute("frameDuration").set_value(frame_duration.c_str());
    format.append_attribute("name").set_value(clip_format_name(item, _probe).c_str());
    if (info.size) {
        format.append_attribute("width").set_value(info.size->width_text().c_str());
        format.append_attribute("height").set_value(info.size->height_text().c_str());
    }
    if (info.color_space) format.append_attribute("colorSpace").set_value(info.color_space->c_str());
    _formats.push_back(format);
    return format;
}

} // namespace fcpx_xml
