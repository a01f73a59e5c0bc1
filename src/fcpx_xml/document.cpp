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

std::string FcpxOtio::to_xml() { return xml::write_pretty(to_document()); }

pugi::xml_document FcpxOtio::to_document() {
    build();
    return std::move(_doc);
}

pugi::xml_document write_document(const otio::SerializableObject& input, Ffprobe& probe) {
    prefetch_format_names(input, probe);
    FcpxOtio writer(input, probe);
    return writer.to_document();
}

pugi::xml_document write_document(const otio::SerializableObject& input) {
    Ffprobe probe;
    return write_document(input, probe);
}

std::string write_to_string(const otio::SerializableObject& input, Ffprobe& probe) {
    return xml::write_pretty(write_document(input, probe));
}

std::string write_to_string(const otio::SerializableObject& input) {
    return xml::write_pretty(write_document(input));
}

} // namespace fcpx_xml
