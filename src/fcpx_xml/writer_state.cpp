// The writer's state, its resource ids and its indexed look-ups.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "base/errors.h"
#include "fcpx_xml/fcpx_otio.h"
#include "fcpx_xml/time_values.h"
#include "fcpx_xml/writer_util.h"

namespace fcpx_xml {

namespace {

// An unknown key gives an empty node, which tests false, and `find` leaves the index without a new
// entry.
pugi::xml_node indexed(const std::unordered_map<std::string, pugi::xml_node>& index, const std::string& key) {
    const auto it = index.find(key);
    return it == index.end() ? pugi::xml_node() : it->second;
}

} // namespace

// Builds the skeleton that later writing hangs on. Several timelines share an "event" element; a
// single one, or none, leaves `_event_resource` as the root, so whatever goes through it lands
// directly under "fcpxml".
FcpxOtio::FcpxOtio(const otio::SerializableObject& input, Ffprobe& probe)
    : _otio_timeline(input), _timelines(timelines_of(input)), _probe(probe) {
    _fcpx_xml = _doc.append_child("fcpxml");
    _fcpx_xml.append_attribute("version").set_value("1.8");
    // Appended before any event, so that "resources" comes first in the document however late a
    // resource is added.
    _resource_element = _fcpx_xml.append_child("resources");
    if (_timelines.size() > 1) {
        _event_resource = _fcpx_xml.append_child("event");
        _event_resource.append_attribute("name").set_value(library_event_name().c_str());
    } else {
        _event_resource = _fcpx_xml;
    }
    // Keyed by the address of the root stack, so a stack met later leads back to its timeline; the
    // raw pointers hold only while the timelines live.
    for (const auto& timeline : _timelines) _timeline_by_root_stack.emplace(timeline->tracks().get(), timeline.get());
}

// The count rises before it is used, so a count of 0 gives "r1" and no number is given out twice.
std::string FcpxOtio::resource_id_generator() { return fmt::format("r{}", ++_resource_count); }

// Takes the input's own name when it has one, otherwise today's local date.
std::string FcpxOtio::library_event_name() const {
    if (auto* named = dynamic_cast<const otio::SerializableObjectWithMetadata*>(&_otio_timeline);
        named && !named->name().empty())
        return named->name();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    // `%e` pads a single-digit day with a space: 5 March 2024 gives "03- 5-24".
    const std::size_t n = std::strftime(text, sizeof text, "%m-%e-%y", &local);
    return std::string(text, n);
}

// These look-ups see just what was entered in the indexes, not the tree itself; an unknown key
// gives an empty node.
pugi::xml_node FcpxOtio::asset_by_id(const std::string& id) const { return indexed(_assets_by_id, id); }
pugi::xml_node FcpxOtio::media_by_name(const std::string& name) const { return indexed(_media_by_name_index, name); }
pugi::xml_node FcpxOtio::media_by_id(const std::string& id) const { return indexed(_media_by_id_index, id); }

pugi::xml_node FcpxOtio::append_resource(const char* tag) { return _resource_element.append_child(tag); }

// The first call for a parent works out the spans of all its children and keeps them by the
// parent's address; later calls only look up and clip. The parent's children must therefore stay
// as they are once a position has been asked for.
FcpxOtio::Span FcpxOtio::position_in_parent(const otio::Composable& item) {
    const otio::Composition* parent = item.parent();
    if (!parent) throw convert::ValueError(fmt::format("{} '{}' has no parent", item.schema_name(), item.name()));
    auto [entry, is_new] = _child_spans.try_emplace(parent);
    if (is_new) {
        // Summed exactly and snapped at each edge, so neighbours meet and no
        // rounding accumulates along a track. A transition spans its cut point.
        const auto* track = dynamic_cast<const otio::Track*>(parent);
        // A track counted in audio samples keeps its edits on the samples.
        const double track_rate = track ? duration_of(*track).rate() : 0;
        // A track whose rate is no frame rate, say 48000, snaps to 1/48000 s instead of the
        // sequence's frames. A grid of 0 means no snapping.
        const mpq_class grid = track && track_rate > 0 && std::isfinite(track_rate) && !is_frame_rate(track_rate)
                                   ? exact_rate(track_rate)
                                   : _grid;
        const auto snap = [&grid](const mpq_class& seconds) { return grid == 0 ? seconds : on_grid(seconds, grid); };
        // The running sum stays unsnapped; only the edges stored from it are snapped.
        mpq_class at = 0;
        for (const auto& child : parent->children()) {
            if (const auto* transition = dynamic_cast<const otio::Transition*>(child.get())) {
                // With the cut at 5 s, an in offset of 1/2 s and an out offset of 1/4 s, the span
                // runs from 9/2 to 21/4 s.
                entry->second[child.get()] = {snap(at - exact_seconds(transition->in_offset())),
                                              snap(at + exact_seconds(transition->out_offset()))};
                // A transition takes no time of its own: `at` stays, and the next child starts at
                // the cut.
                continue;
            }
            const mpq_class length = exact_seconds(duration_of(*child));
            entry->second[child.get()] = {snap(at), snap(at + length)};
            // Only a track lays its children end to end; in any other parent each child starts at
            // 0.
            if (track) at += length;
        }
    }
    Span span = entry->second.at(&item);
    // Clips to the parent's source range but stays in the parent's own time: a child at 8 to 12 s
    // under a range starting at 10 s becomes 10 to 12 s, not 0 to 2 s.
    if (const auto& range = parent->source_range()) {
        const mpq_class start = on_sequence_grid(exact_seconds(range->start_time()));
        // The end is snapped from the exact sum, since adding two snapped values could land on
        // another frame.
        const mpq_class end = on_sequence_grid(exact_seconds(range->start_time()) + exact_seconds(range->duration()));
        span = {std::max(span.start, start), std::min(span.end, end)};
        // A child that only touches the range passes with a zero length; one wholly outside gets
        // its end before its start and fails.
        if (span.end < span.start)
            throw convert::ValueError(
                fmt::format("{} '{}' lies outside the range of its parent", item.schema_name(), item.name()));
    }
    return span;
}

mpq_class FcpxOtio::on_sequence_grid(const mpq_class& seconds) const {
    return _grid == 0 ? seconds : on_grid(seconds, _grid);
}

// Counted in the parent's own time, so the start of the parent's source range is not taken off.
std::string FcpxOtio::item_offset(const otio::Composable& item) { return numeric::time_text(position_in_parent(item).start); }

// With a parent, the length is the difference of the snapped edges, so offset plus duration meets
// the next item's offset exactly. Without one there are no edges, and the length itself is
// snapped.
std::string FcpxOtio::item_duration(const otio::Item& item) {
    if (!item.parent()) return numeric::duration_text(on_sequence_grid(exact_seconds(duration_of(item))));
    const Span span = position_in_parent(item);
    return numeric::duration_text(span.end - span.start);
}

std::string FcpxOtio::clip_start(const otio::Clip& clip) const {
    if (!clip.source_range())
        throw convert::ValueError(fmt::format("clip '{}' has no source range, so its start is unknown", clip.name()));
    const mpq_class start = exact_seconds(clip.source_range()->start_time());
    // An in point counted in the clip's frames plus a media timecode counted in
    // the media's: the start lies on one of their grids, or the sequence's, up to
    // the noise of rates in doubles.
    std::vector<double> rates{clip.source_range()->duration().rate(), clip.source_range()->start_time().rate()};
    // Put in front, so the media's grid is tried before the clip's and the sequence's; the first
    // grid that fits wins.
    if (const auto& ref = clip.media_reference(); ref && !ref->is_missing_reference() && ref->available_range())
        rates.insert(rates.begin(), ref->available_range()->start_time().rate());
    rates.push_back(_sequence_rate);
    for (const double rate : rates) {
        // Unusable rates are passed over here, before an exact fraction is asked for.
        if (!std::isfinite(rate) || !(rate > 0)) continue;
        const mpq_class exact = exact_rate(rate);
        const mpq_class snapped = on_grid(start, exact);
        // Multiplying by the rate turns the gap into frames, so the tolerance is a thousandth of a
        // frame. At 25 fps a start of 2.00001 s is 0.00025 frames off and is written as "2s".
        if (abs(snapped - start) * exact <= mpq_class(1, 1000)) return numeric::time_text(snapped);
    }
    // No grid is near enough: the start is written exactly as it is rather than moved.
    return numeric::time_text(start);
}

} // namespace fcpx_xml
