// Document assembly: one project per timeline, or browser clips and compound
// clips for an input without timelines; markers last in their parents.
#include "fcpx_xml/fcpx_otio.h"
#include "fcpx_xml/fcpx_xml.h"
#include "fcpx_xml/probe_plan.h"
#include "fcpx_xml/writer_util.h"
#include "xml/serialize.h"

namespace fcpx_xml {

void FcpxOtio::build() {
    for (const auto& timeline : _timelines) {
        pugi::xml_node project = _event_resource.append_child("project");
        stack_to_sequence(*timeline->tracks(), false, project);
        set_attribute(project, "name", timeline->name());
        set_attribute(project, "uid", fcpx_entry(timeline->metadata(), "uid"));
        // After the browser clips that building its sequence created.
        _event_resource.append_move(project);
    }
    if (_timelines.empty()) {
        for (const auto& clip : descendants<otio::Clip>(_otio_timeline))
            if (!clip->parent()) add_asset(*clip);
        for (const auto& stack : descendants<otio::Stack>(_otio_timeline))
            element_for_item(_event_resource, *stack, std::nullopt, true, true);
    }
    // Markers follow every other child of their element, connected clips included.
    for (pugi::xml_node marker : _markers) marker.parent().append_move(marker);
}

std::string FcpxOtio::to_xml() {
    build();
    return xml::write_pretty(_doc);
}

std::string write_to_string(const otio::SerializableObject& input, Ffprobe& probe) {
    prefetch_format_names(input, probe);
    FcpxOtio writer(input, probe);
    return writer.to_xml();
}

std::string write_to_string(const otio::SerializableObject& input) {
    Ffprobe probe;
    return write_to_string(input, probe);
}

} // namespace fcpx_xml
