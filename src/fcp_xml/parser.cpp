// Sequences, stacks and tracks of an FCP7 document.
#include "fcp_xml/parser.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "base/errors.h"
#include "base/loss_log.h"
#include "fcp_xml/metadata.h"
#include "otio/marker_placement.h"
#include "otio/overlap_layers.h"

namespace fcp_xml {

namespace {

bool is_item_tag(std::string_view tag) {
    return tag == "clipitem" || tag == "generatoritem" || tag == "transitionitem";
}

// Calls `visit` on `root` and every element below it in document order, without recursion.
template <class F> void for_each_element(Element root, F&& visit) {
    Element n = root;
    while (true) {
        visit(n);
        Element next = first_element_child(n);
        while (!next && n != root) {
            next = next_element(n);
            if (!next) n = n.parent();
        }
        if (!next) return;
        n = next;
    }
}

// Counts the sequences and media a read is inside, so that sequences nesting one
// another through `id` references cannot exhaust the stack.
class NestingGuard {
public:
    NestingGuard(int& depth, Element e) : _depth(depth) {
        if (++_depth > MAX_NESTED_SEQUENCES)
            throw convert::ValueError(fmt::format("sequences nested more than {} deep at {}", MAX_NESTED_SEQUENCES,
                                                  element_location(e)));
    }
    ~NestingGuard() { --_depth; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

private:
    int& _depth;
};

} // namespace

FCP7XMLParser::FCP7XMLParser(Element root) : _root(root) {
    // One pass up front: a bare reference may come before its full definition, or
    // the definition may sit where the walk never goes (an unexpanded nested sequence).
    for_each_element(root, [&](Element e) {
        if (e != root && tag_of(e) == "children") _children_elements.push_back(e);
        if (const auto id = e.attribute("id"); id && has_child_elements(e)) _full_definitions.try_emplace(id.value(), e);
    });
}

Element FCP7XMLParser::derefed_element(Element e) {
    if (!e) return e;
    const auto id = e.attribute("id");
    if (!id) return e;
    if (!has_child_elements(e)) {
        if (const auto full = _full_definitions.find(id.value()); full != _full_definitions.end()) {
            _id_map.try_emplace(full->first, full->second);
            return full->second;
        }
    }
    return _id_map.try_emplace(id.value(), e).first->second;
}

std::vector<Retainer<otio::Timeline>> FCP7XMLParser::top_level_sequences() {
    const Context empty;
    std::vector<Retainer<otio::Timeline>> timelines;
    const auto read = [&](Element sequence) { timelines.push_back(timeline_for_sequence(sequence, empty)); };
    derefed_iterfind(_root, "sequence", read);
    for (const Element children : _children_elements) derefed_iterfind(children, "sequence", read);
    return timelines;
}

Retainer<otio::Timeline> FCP7XMLParser::timeline_for_sequence(Element sequence, const Context& context) {
    const Context sequence_context = context.context_pushing_element(sequence);
    const std::string name = name_from_element(sequence);
    otio::AnyDictionary map = xml_tree_to_dict(sequence, {"name", "media", "marker", "duration"}, _subtree_maps);

    // Counted at the sequence's own rate, which the project's format follows.
    std::optional<RationalTime> global_start;
    const auto sequence_rate = rate_from_context(sequence_context);
    if (const Element timecode = sequence.child("timecode")) {
        global_start = time_from_timecode_element(derefed_element(timecode), sequence_context);
        if (sequence_rate) global_start = global_start->rescaled_to(*sequence_rate);
    } else if (sequence_rate) {
        global_start = RationalTime(0, *sequence_rate);
    }

    Retainer<otio::Stack> stack;
    if (const Element media = derefed_element(sequence.child("media"))) {
        // The format of each kind (frame size, sample rate) lives beside its tracks.
        for (Element kind = first_element_child(media); kind; kind = next_element(kind)) {
            otio::AnyDictionary kind_map = xml_tree_to_dict(kind, {"track"}, _subtree_maps);
            if (kind_map.empty()) continue;
            otio::Any& media_map = map["media"];
            if (!media_map.is<otio::AnyDictionary>()) media_map = otio::AnyDictionary();
            (*media_map.as<otio::AnyDictionary>())[tag_of(kind)] = std::move(kind_map);
        }
        stack = stack_for_element(media, sequence_context);
        stack->set_name(name);
    }

    auto timeline = std::make_shared<otio::Timeline>(name, global_start);
    set_metadata(*timeline, std::move(map));
    if (stack) timeline->set_tracks(stack);
    for (auto& marker : markers_from_element(sequence, context, &_subtree_maps)) timeline->tracks()->markers().push_back(marker);
    otio::place_stack_markers_on_items(*timeline->tracks());
    return timeline;
}

Retainer<otio::Stack> FCP7XMLParser::stack_for_element(Element e, const Context& context) {
    const NestingGuard guard(_nested_sequences, e);
    // A nested sequence brings all its tracks: the flattening step places their
    // items at the times and source frames the outer clip item shows.
    if (const Element media = tag_of(e) == "sequence" ? derefed_element(e.child("media")) : Element()) {
        auto stack = base_stack(media, context.context_pushing_element(e));
        stack->set_name(name_from_element(e));
        for (auto& marker : markers_from_element(e, context, &_subtree_maps)) stack->markers().push_back(marker);
        return stack;
    }
    return base_stack(e, context);
}

Retainer<otio::Stack> FCP7XMLParser::base_stack(Element e, const Context& context) {
    const Context stack_context = context.context_pushing_element(e);
    auto stack = std::make_shared<otio::Stack>(name_from_element(e));
    const int enclosing_read = std::exchange(_stack_read, ++_stack_reads);
    const std::string enclosing_name =
        std::exchange(_sequence_name, element_text(stack_context.get("name")).value_or(""));
    int audio_tracks = 0;
    Element first_channel;
    for (Element child = first_element_child(e); child; child = next_element(child)) {
        const Element tracks = derefed_element(child);
        const auto kind = track_kind(tracks);
        if (!kind) continue;
        // Resolve writes subtitle clips straight under `video`: they make one track.
        if (std::any_of(tracks.begin(), tracks.end(), [](const Element c) { return is_item_tag(tag_of(c)); }))
            for (auto& track : track_for_element(tracks, *kind, stack_context)) stack->append_child(std::move(track));
        derefed_iterfind(tracks, "track", [&](Element track) {
            if (*kind == otio::Track::Kind::audio) {
                ++audio_tracks;
                // Only the first channel of an exploded stereo or multichannel clip becomes a track.
                if (!is_primary_audio_channel(track)) {
                    if (first_channel && _nested_sequences == 1)
                        record_channels_off_their_first(track, first_channel, audio_tracks, stack_context);
                    return;
                }
                first_channel = track;
            }
            const int enclosing_track = std::exchange(_audio_track, audio_tracks);
            for (auto& layer : track_for_element(track, *kind, stack_context)) stack->append_child(std::move(layer));
            _audio_track = enclosing_track;
        });
    }
    _stack_read = enclosing_read;
    _sequence_name = enclosing_name;
    for (auto& marker : markers_from_element(e, context, &_subtree_maps)) stack->markers().push_back(marker);
    return stack;
}

void FCP7XMLParser::record_channels_off_their_first(Element channel, Element first, int number,
                                                    const Context& context) {
    const Context channel_context = context.context_pushing_element(channel);
    const Context first_context = context.context_pushing_element(first);
    // The first channel's clip items by their place.
    std::multimap<std::pair<int64_t, int64_t>, Element> by_place;
    for (Element c = first_element_child(first); c; c = next_element(c))
        if (const Element item = derefed_element(c); tag_of(item) == "clipitem")
            by_place.emplace(std::pair(int_child(item, "start"), int_child(item, "end")), item);
    const double sequence_rate = required_rate(context);
    const auto media_seconds = [](Element item, const Context& track_context) {
        return double_child(item, "in") / required_rate(track_context.context_pushing_element(item));
    };
    for (Element c = first_element_child(channel); c; c = next_element(c)) {
        const Element item = derefed_element(c);
        if (tag_of(item) != "clipitem") continue;
        const int64_t start = int_child(item, "start");
        const Element file = derefed_element(item.child("file"));
        const auto [from, to] = by_place.equal_range(std::pair(start, int_child(item, "end")));
        for (auto it = from; it != to; ++it) {
            if (!file || derefed_element(it->second.child("file")) != file) continue;
            const double heard = media_seconds(it->second, first_context), own = media_seconds(item, channel_context);
            if (start >= 0 && std::abs(heard - own) * sequence_rate >= 0.5)
                base::record_loss({base::LossKind::clip, name_from_element(item), fmt::format("A{}", number),
                                   base::SourceTime{double(start), sequence_rate}, base::LossAction::moved,
                                   fmt::format("this channel plays with the clip's first channel, from {:.3f} s of "
                                               "its media instead of {:.3f} s",
                                               heard, own),
                                   "", std::nullopt, element_text(context.get("name")).value_or("")});
            break;
        }
    }
}

std::vector<Retainer<otio::Track>> FCP7XMLParser::track_for_element(Element track, const std::string& kind,
                                                                    const Context& context) {
    const Context track_context = context.context_pushing_element(track);
    auto result = std::make_shared<otio::Track>(element_text(track.child("name")).value_or(""), std::nullopt, kind);
    set_metadata(*result, xml_tree_to_dict(track, {"clipitem", "generatoritem", "transitionitem"}, _subtree_maps));
    const double rate = required_rate(track_context);
    const bool disabled = is_disabled(track);
    if (disabled) result->set_enabled(false);

    // Every item keeps its own start: one overlapping those before it goes to a layer of its own.
    otio::TrackLayers layers(std::move(result), RationalTime(0, rate));
    Element head_transition;
    for (Element child = first_element_child(track); child; child = next_element(child)) {
        if (!is_item_tag(tag_of(child))) continue;
        const Element item = derefed_element(child);
        const Element next = next_element(child);
        const Element tail_transition = next && tag_of(next) == "transitionitem" ? derefed_element(next) : Element();
        auto [object, range] = item_and_timing_for_element(item, head_transition, tail_transition, track_context);
        // A transition takes no time of its own: it sits at its cut point, where the
        // items around it meet, so empty space before it reaches up to the cut point.
        if (auto transition = std::dynamic_pointer_cast<otio::Transition>(object)) {
            layers.place_transition(std::move(transition), transition_cut_point(item, track_context));
            head_transition = item;
            continue;
        }
        auto placed = std::dynamic_pointer_cast<otio::Item>(object);
        // A track turned off mutes everything on it.
        if (disabled) placed->set_enabled(false);
        layers.place(std::move(placed), range);
    }
    return layers.tracks();
}

} // namespace fcp_xml
