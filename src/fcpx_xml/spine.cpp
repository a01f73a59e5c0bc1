// Sequences and their spines: the first video track is the primary storyline,
// every other track a lane whose clips attach to the primary element covering
// their start; nested stacks become compound clips.
#include <fmt/format.h>

#include <charconv>

#include "base/errors.h"
#include "fcpx_xml/fcpx_otio.h"
#include "fcpx_xml/time_values.h"
#include "fcpx_xml/writer_util.h"

namespace fcpx_xml {

namespace {

// The items a track places: its descendants in depth-first order that are
// clips, gaps or stacks, without what lies inside a nested stack (the stack
// itself becomes a compound clip holding it).
void collect_lanable_items(const otio::Composition& composition, std::vector<const otio::Item*>& out) {
    for (const auto& child : composition.children()) {
        const std::string schema = child->schema_name();
        if (schema == "Clip" || schema == "Gap" || schema == "Stack")
            out.push_back(static_cast<const otio::Item*>(child.get()));
        if (schema == "Stack") continue;
        if (const auto* nested = dynamic_cast<const otio::Composition*>(child.get()))
            collect_lanable_items(*nested, out);
    }
}

std::optional<std::string> attribute_text(const pugi::xml_node& node, const char* name) {
    const pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute) return std::nullopt;
    return std::string(attribute.value());
}

std::optional<double> read_double(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Frames per second of a format, truncated to a whole number: "1001/30000s" gives 29.
int integer_rate(const pugi::xml_node& format) {
    const std::string frame_duration = format.attribute("frameDuration").value();
    const auto slash = frame_duration.find('/');
    std::string denominator = slash == std::string::npos ? "" : frame_duration.substr(slash + 1);
    std::erase(denominator, 's');
    const auto n = slash == std::string::npos ? std::nullopt : read_double(frame_duration.substr(0, slash));
    const auto d = denominator.find('/') == std::string::npos ? read_double(denominator) : std::nullopt;
    if (!n || !d)
        throw convert::ValueError(fmt::format("cannot read the frame rate of format {} from its frameDuration \"{}\"",
                                              format.attribute("id").value(), frame_duration));
    if (*n == 0) throw convert::ZeroDivisionError("float division by zero");
    return static_cast<int>(*d / *n);
}

} // namespace

void FcpxOtio::_stack_to_sequence(const otio::Stack& stack, bool compound_clip, pugi::xml_node parent) {
    const pugi::xml_node format = _find_or_create_format_from(stack);
    pugi::xml_node sequence = parent.append_child("sequence");
    const otio::RationalTime duration = duration_of(stack);
    set_attribute(sequence, "duration", _calculate_rational_number(duration.value(), duration.rate()));
    set_attribute(sequence, "format", format.attribute("id").value());
    Spine spine{sequence.append_child("spine"), {}, {}};

    // All video lanes (0, 1, 2, ...) before all audio lanes (-1, -2, ...), each in stack order.
    int video_lane = 0;
    for (const auto& child : stack.children())
        if (const auto* track = dynamic_cast<const otio::Track*>(child.get());
            track && track->kind() == otio::Track::Kind::video)
            _track_for_spine(*track, video_lane++, spine, compound_clip);
    int audio_lane = 0;
    for (const auto& child : stack.children())
        if (const auto* track = dynamic_cast<const otio::Track*>(child.get());
            track && track->kind() == otio::Track::Kind::audio)
            _track_for_spine(*track, --audio_lane, spine, compound_clip);
}

void FcpxOtio::_track_for_spine(const otio::Track& track, int lane, Spine& spine, bool compound) {
    std::vector<const otio::Item*> items;
    collect_lanable_items(track, items);
    std::optional<std::string> track_format_id;  // asked for when the first connected element is placed
    for (const otio::Item* item : items) {
        // Gaps off the primary storyline leave no trace; building one creates nothing.
        if (lane != 0 && item->schema_name() == "Gap") continue;
        pugi::xml_node element = _element_for_item(spine.node, *item, lane, false, compound);
        if (lane == 0) {
            spine.primary.push_back(element);
            continue;
        }
        if (item->parent() != &track)
            throw convert::ValueError(fmt::format("{} '{}' is not a direct child of track '{}'", item->schema_name(),
                                                  item->name(), track.name()));
        const otio::RationalTime start = _trimmed_range_in_parent(*item).start_time();
        if (!track_format_id) track_format_id = _find_or_create_format_from(track).attribute("id").value();
        const pugi::xml_node parent = _find_parent_element(spine, start, *track_format_id);
        if (!parent) {
            // Nothing covers it: it stays last in the spine at its position on the timeline.
            set_attribute(element, "offset", from_rational_time(start));
            continue;
        }
        set_attribute(element, "offset", from_rational_time(_offset_based_on_parent(element, parent, *track_format_id)));
        pugi::xml_node(parent).append_move(element);
    }
}

pugi::xml_node FcpxOtio::_find_parent_element(Spine& spine, otio::RationalTime start, const std::string& format_id) {
    Spine::Cover& cover = spine.covers[format_id];
    if (cover.built_from != spine.primary.size()) {
        // Spans of the primary elements in their own integer-rate frames. An
        // element whose rate cannot be read fails the search only when no
        // element before it covers the start, as a scan would.
        std::vector<CoverIndex::Span> spans;
        cover.failure = nullptr;
        for (const pugi::xml_node& element : spine.primary) {
            try {
                const int rate = _frame_rate_from_element(element, format_id);
                const otio::RationalTime offset = to_rational_time(attribute_text(element, "offset"), rate);
                const otio::RationalTime duration = to_rational_time(attribute_text(element, "duration"), rate);
                spans.push_back({offset, offset + duration});
            } catch (...) {
                cover.failure = std::current_exception();
                break;
            }
        }
        cover.index = CoverIndex(spans);
        cover.built_from = spine.primary.size();
    }
    if (const auto index = cover.index.find_first(start)) return spine.primary[*index];
    if (cover.failure) std::rethrow_exception(cover.failure);
    return {};
}

otio::RationalTime FcpxOtio::_offset_based_on_parent(const pugi::xml_node& element, const pugi::xml_node& parent,
                                                     const std::string& format_id) const {
    const int parent_rate = _frame_rate_from_element(parent, format_id);
    const int child_rate = _frame_rate_from_element(element, format_id);
    const otio::RationalTime parent_offset = to_rational_time(attribute_text(parent, "offset"), parent_rate);
    const otio::RationalTime child_offset = to_rational_time(attribute_text(element, "offset"), child_rate);
    const otio::RationalTime parent_start = to_rational_time(attribute_text(parent, "start"), parent_rate);
    return child_offset - parent_offset + parent_start;
}

int FcpxOtio::_frame_rate_from_element(const pugi::xml_node& element, const std::string& default_format_id) const {
    const std::string tag = element.name();
    std::string format_id;
    if (tag == "gap") {
        format_id = default_format_id;
    } else if (tag == "ref-clip") {
        format_id = _media_by_id(element.attribute("ref").value()).child("sequence").attribute("format").value();
    } else if (tag == "clip" || tag == "asset-clip") {
        std::string asset_id = element.attribute("ref").value();
        if (tag == "clip") {
            const pugi::xml_node audio_gap = element.child("gap");
            asset_id = audio_gap ? audio_gap.child("audio").attribute("ref").value()
                                 : element.child("video").attribute("ref").value();
        }
        format_id = _asset_by_id(asset_id).attribute("format").value();
    }
    const pugi::xml_node format = _format_by_id(format_id);
    if (!format)
        throw convert::ValueError(
            fmt::format("cannot find the format of {} '{}'", tag, element.attribute("name").value()));
    return integer_rate(format);
}

pugi::xml_node FcpxOtio::_element_for_item(pugi::xml_node parent, const otio::Item& item, std::optional<int> lane,
                                           bool ref_only, bool compound) {
    const otio::RationalTime length = duration_of(item);
    const std::string duration = _calculate_rational_number(length.value(), length.rate());
    pugi::xml_node element;
    if (const auto* clip = dynamic_cast<const otio::Clip*>(&item)) {
        const std::string asset_id = _add_asset(*clip, compound);
        element = _element_for_clip(parent, *clip, asset_id, duration, lane.value_or(0));
    } else if (const auto* gap = dynamic_cast<const otio::Gap*>(&item)) {
        element = _element_for_gap(parent, *gap, duration);
    } else if (const auto* stack = dynamic_cast<const otio::Stack*>(&item)) {
        element = _element_for_stack(parent, *stack, duration, ref_only);
    } else {
        return {};
    }
    if (!enabled_in_track(item)) set_attribute(element, "enabled", "0");
    if (lane && *lane != 0) set_attribute(element, "lane", std::to_string(*lane));
    _append_markers(element, item);
    return element;
}

pugi::xml_node FcpxOtio::_element_for_gap(pugi::xml_node parent, const otio::Gap& gap, const std::string& duration) {
    pugi::xml_node element = parent.append_child("gap");
    set_attribute(element, "name", "Gap");
    set_attribute(element, "duration", duration);
    set_attribute(element, "offset", from_rational_time(_trimmed_range_in_parent(gap).start_time()));
    set_attribute(element, "start", from_rational_time(GAP_START));
    return element;
}

pugi::xml_node FcpxOtio::_element_for_stack(pugi::xml_node parent, const otio::Stack& stack,
                                            const std::string& duration, bool ref_only) {
    const pugi::xml_node media = _add_compound_clip(stack);
    pugi::xml_node element = parent.append_child("ref-clip");
    set_attribute(element, "name", stack.name());
    set_attribute(element, "duration", duration);
    set_attribute(element, "ref", media.attribute("id").value());
    if (!ref_only) {
        set_attribute(element, "offset", from_rational_time(_trimmed_range_in_parent(stack).start_time()));
        // A stack without a source range starts where its available range does.
        set_attribute(element, "start", from_rational_time(stack.trimmed_range().start_time()));
    }
    if (const auto* track = dynamic_cast<const otio::Track*>(stack.parent());
        track && track->kind() == otio::Track::Kind::audio)
        set_attribute(element, "srcEnable", "audio");
    return element;
}

pugi::xml_node FcpxOtio::_add_compound_clip(const otio::Stack& stack) {
    // Stacks that share a name share the compound clip of the first of them.
    if (pugi::xml_node existing = _media_by_name(stack.name())) return existing;
    pugi::xml_node media = _append_resource("media");
    const std::string id = _resource_id_generator();
    const std::string name = stack.name().empty() ? "compound_clip_" + id : stack.name();
    set_attribute(media, "name", name);
    set_attribute(media, "id", id);
    if (const std::string uid = fcpx_entry(stack.metadata(), "uid"); !uid.empty()) set_attribute(media, "uid", uid);
    _media_by_name_index.emplace(name, media);
    _media_by_id_index.emplace(id, media);
    _stack_to_sequence(stack, true, media);
    return media;
}

} // namespace fcpx_xml
