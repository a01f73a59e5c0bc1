// Markers of a story element: placed in the element's own time, with the
// name, note, length and to-do state the editor gave them.
#include "fcpx_xml/fcpx_otio.h"
#include "fcpx_xml/time_values.h"
#include "fcpx_xml/writer_util.h"

namespace fcpx_xml {

namespace {

// Where the element's own time begins: the item's first source frame, except
// for a gap, whose element starts at GAP_START whatever its source range.
otio::RationalTime element_origin(const otio::Item& item, otio::RationalTime item_start) {
    return dynamic_cast<const otio::Gap*>(&item) ? GAP_START : item_start;
}

} // namespace

void FcpxOtio::append_markers(pugi::xml_node element, const otio::Item& item) {
    if (item.markers().empty()) return;
    // Marked ranges are in the item's source time; the element's time may begin elsewhere.
    const otio::RationalTime item_start = model_call([&item] { return item.trimmed_range().start_time(); });
    const otio::RationalTime shift = element_origin(item, item_start) - item_start;
    for (const auto& marker : item.markers())
        if (marker) append_marker(element, *marker, from_rational_time(marker->marked_range().start_time() + shift));
}

void FcpxOtio::append_marker(pugi::xml_node element, const otio::Marker& marker, const std::string& start) {
    const otio::TimeRange range = marker.marked_range();
    pugi::xml_node m = element.append_child("marker");
    set_attribute(m, "start", start);
    if (range.duration().value() != 0) set_attribute(m, "duration", from_rational_time(range.duration()));
    // An unnamed marker is known by its comment, as in the editor it came from.
    const std::string& value = marker.name().empty() ? marker.comment() : marker.name();
    set_attribute(m, "value", value);
    // Only a to-do has a completed state; any other marker is a plain one, whatever its colour.
    if (const otio::Any* todo = marker.metadata().get("todo_completed"))
        if (const bool* completed = todo->as<bool>()) set_attribute(m, "completed", *completed ? "1" : "0");
    if (!marker.comment().empty() && marker.comment() != value) set_attribute(m, "note", marker.comment());
    _markers.push_back(m);
}

} // namespace fcpx_xml
