// Sequences and their spines: the first video track is the primary storyline,
// filled out with a gap to the sequence's end; every other track is a lane
// whose clips connect to the storyline element under their start, at their
// true time; nested stacks become compound clips. All times are exact, on the
// sequence's frame grid.
#include <fmt/format.h>

#include <algorithm>

#include "base/errors.h"
#include "base/loss_log.h"
#include "fcpx_xml/adjustment_values.h"
#include "fcpx_xml/fcpx_otio.h"
#include "fcpx_xml/format_choice.h"
#include "fcpx_xml/time_values.h"
#include "fcpx_xml/writer_util.h"
#include "fcpx_xml/writing_order.h"
#include "steps/loss_sites.h"
#include "text/case.h"

namespace fcpx_xml {

namespace {

// The start of an element's own timeline, from the time value its builder wrote.
mpq_class local_start(const pugi::xml_node& element) {
    return numeric::parse_time_text(element.attribute("start").value()).value_or(0);
}

// A clip, gap or stack standing directly in the track; none for anything else.
const otio::Item* placed_item(const otio::Composable& child, const otio::Track& track) {
    const std::string schema = child.schema_name();
    if (schema != "Clip" && schema != "Gap" && schema != "Stack") {
        if (dynamic_cast<const otio::Composition*>(&child))
            throw convert::ValueError(
                fmt::format("{} '{}' inside track '{}' cannot be written", schema, child.name(), track.name()));
        return nullptr;
    }
    return static_cast<const otio::Item*>(&child);
}

// A gap on a storyline; its own time starts at the hour, as the host's gaps do.
pugi::xml_node append_gap(pugi::xml_node parent, const mpq_class& offset, const mpq_class& duration) {
    pugi::xml_node gap = parent.append_child("gap");
    set_attribute(gap, "name", "Gap");
    set_attribute(gap, "duration", numeric::duration_text(duration));
    set_attribute(gap, "offset", numeric::time_text(offset));
    set_attribute(gap, "start", "3600s");
    return gap;
}

// A fade from or to the empty space beside it (the track's edge or a gap).
bool fades_with_empty_space(const otio::Transition& transition) {
    const auto* track = dynamic_cast<const otio::Track*>(transition.parent());
    if (!track || !text::contains_ignoring_case(transition.name(), "fade")) return false;
    const auto& children = track->children();
    const std::size_t at = track->index_of_child(&transition);
    const auto empty = [&](std::size_t k) {
        return k >= children.size() || dynamic_cast<const otio::Gap*>(children[k].get()) != nullptr;
    };
    return at == 0 || empty(at - 1) || empty(at + 1);
}

} // namespace

void FcpxOtio::stack_to_sequence(const otio::Stack& stack, bool compound_clip, pugi::xml_node parent) {
    const double outer_rate = _sequence_rate;
    const mpq_class outer_grid = _grid;
    const auto timeline = _timeline_by_root_stack.find(&stack);
    _sequence_rate =
        sequence_rate_of(stack, timeline == _timeline_by_root_stack.end() ? nullptr : timeline->second, outer_rate);
    _grid = exact_rate(_sequence_rate);

    const pugi::xml_node format = find_or_create_format_from(stack);
    pugi::xml_node sequence = parent.append_child("sequence");
    const mpq_class duration = on_sequence_grid(exact_seconds(duration_of(stack)));
    set_attribute(sequence, "duration", numeric::duration_text(duration));
    set_attribute(sequence, "format", format.attribute("id").value());
    Spine spine{sequence.append_child("spine"), {}};

    // The first video track is the storyline; time it leaves uncovered is a gap,
    // so that every other track has something to connect to.
    const SequenceTracks tracks = sequence_tracks(stack);
    if (tracks.primary) record_track_effects(*tracks.primary);
    for (const auto& [track, lane] : tracks.lanes) record_track_effects(*track);
    if (tracks.primary) primary_storyline(*tracks.primary, spine, compound_clip);
    fill_spine(spine, duration);
    // A compound clip's own markers are on the clip that uses it.
    if (!compound_clip) markers_on_storyline(spine, stack, 0);
    if (tracks.primary) markers_on_storyline(spine, *tracks.primary, 0);
    for (const auto& [track, lane] : tracks.lanes) track_for_spine(*track, lane, spine, compound_clip);

    _sequence_rate = outer_rate;
    _grid = outer_grid;
}

void FcpxOtio::primary_storyline(const otio::Track& track, Spine& spine, bool compound) {
    const mpq_class track_end = on_sequence_grid(exact_seconds(duration_of(track)));
    for (const auto& child : track.children()) {
        if (const auto* transition = dynamic_cast<const otio::Transition*>(child.get())) {
            element_for_transition(spine.node, *transition, 0, track_end, false, true);
            continue;
        }
        const auto* item = placed_item(*child, track);
        if (!item) continue;
        pugi::xml_node element = element_for_item(spine.node, *item, 0, false, compound);
        const Span span = position_in_parent(*item);
        spine.primary.push_back({span.start, span.end, local_start(element), element});
    }
}

void FcpxOtio::fill_spine(Spine& spine, const mpq_class& duration) {
    const mpq_class end = spine.primary.empty() ? mpq_class(0) : spine.primary.back().end;
    if (!spine.primary.empty() && end >= duration) return;
    pugi::xml_node gap = append_gap(spine.node, end, duration - end);
    spine.primary.push_back({end, duration, 3600, gap});
}

void FcpxOtio::track_for_spine(const otio::Track& track, int lane, Spine& spine, bool compound) {
    markers_on_storyline(spine, track, 0);
    // Runs of items joined by transitions become connected storylines, where
    // transitions can stand; every other item connects on its own.
    const auto& children = track.children();
    const auto joined = [&children](std::size_t i) {
        return dynamic_cast<const otio::Transition*>(children[i].get()) ||
               (i > 0 && dynamic_cast<const otio::Transition*>(children[i - 1].get()));
    };
    for (std::size_t i = 0; i < children.size();) {
        std::size_t end = i + 1;
        while (end < children.size() && joined(end)) ++end;
        if (end - i > 1 || dynamic_cast<const otio::Transition*>(children[i].get())) {
            std::vector<const otio::Composable*> run;
            for (std::size_t k = i; k < end; ++k) run.push_back(children[k].get());
            connected_storyline(run, track, lane, spine, compound);
            i = end;
            continue;
        }
        const auto* item = placed_item(*children[i++], track);
        // Gaps off the primary storyline leave no trace; building one creates nothing.
        if (!item) continue;
        if (dynamic_cast<const otio::Gap*>(item)) {
            markers_on_storyline(spine, *item, position_in_parent(*item).start);
            continue;
        }
        pugi::xml_node element = element_for_item(spine.node, *item, lane, false, compound);
        const mpq_class start = position_in_parent(*item).start;
        const Spine::Element& parent = find_parent_element(spine, start);
        // Connected: its offset is in the parent's own timeline.
        set_attribute(element, "offset", numeric::time_text(parent.local_start + (start - parent.offset)));
        pugi::xml_node(parent.node).append_move(element);
    }
}

void FcpxOtio::connected_storyline(const std::vector<const otio::Composable*>& run, const otio::Track& track,
                                    int lane, Spine& spine, bool compound) {
    // The storyline runs from the first edge to the last; a gap at either end
    // (a fade from or to empty space) keeps only the part its transition covers.
    struct Piece {
        const otio::Composable* child;
        Span span;
    };
    std::vector<Piece> pieces;
    for (std::size_t k = 0; k < run.size(); ++k) {
        Piece piece{run[k], position_in_parent(*run[k])};
        if (dynamic_cast<const otio::Gap*>(run[k])) {
            if (k == 0 && run.size() > 1) piece.span.start = std::max(piece.span.start, position_in_parent(*run[1]).start);
            if (k + 1 == run.size() && k > 0) piece.span.end = std::min(piece.span.end, position_in_parent(*run[k - 1]).end);
        }
        pieces.push_back(piece);
    }
    mpq_class origin = pieces.front().span.start, end = pieces.front().span.end;
    for (const Piece& piece : pieces) origin = std::min(origin, piece.span.start), end = std::max(end, piece.span.end);
    origin = std::max(origin, mpq_class(0));
    end = std::min(end, on_sequence_grid(exact_seconds(duration_of(track))));

    const Spine::Element& parent = find_parent_element(spine, origin);
    pugi::xml_node storyline = pugi::xml_node(parent.node).append_child("spine");
    set_attribute(storyline, "lane", std::to_string(lane));
    set_attribute(storyline, "offset", numeric::time_text(parent.local_start + (origin - parent.offset)));
    const bool audio = track.kind() == otio::Track::Kind::audio;
    for (const Piece& piece : pieces) {
        if (const auto* transition = dynamic_cast<const otio::Transition*>(piece.child)) {
            element_for_transition(storyline, *transition, origin, end, audio, audio);
        } else if (const auto* gap = dynamic_cast<const otio::Gap*>(piece.child)) {
            // Beside a fade lying wholly on its clip's side, none of the gap is
            // covered; the host refuses an element of no length.
            if (piece.span.end > piece.span.start)
                append_gap(storyline, piece.span.start - origin, piece.span.end - piece.span.start);
            markers_on_storyline(spine, *gap, position_in_parent(*gap).start);
        } else if (const auto* item = placed_item(*piece.child, track)) {
            pugi::xml_node element = element_for_item(storyline, *item, 0, false, compound);
            set_attribute(element, "offset", numeric::time_text(piece.span.start - origin));
        }
    }
}

void FcpxOtio::element_for_transition(pugi::xml_node parent, const otio::Transition& transition,
                                       const mpq_class& origin, const mpq_class& end, bool audio,
                                       bool empty_is_black) {
    // Every kind becomes the host's cross-fade of the same length: a dissolve
    // for pictures, a crossfade for sound. Nothing lies before the storyline's
    // start or after its end to fade with.
    const Span span = position_in_parent(transition);
    const mpq_class start = std::max(span.start, origin), stop = std::min(span.end, end);
    if (stop <= start) return;
    const char* name = audio ? "Audio Crossfade" : "Cross Dissolve";
    // A fade with empty space that is black or silent is the cross-fade with it.
    if (transition.transition_type() == otio::Transition::Type::Custom &&
        !(empty_is_black && fades_with_empty_space(transition)))
        steps::record_item_loss(
            transition, base::LossKind::transition, base::LossAction::replaced,
            fmt::format("the FCPXML import has no '{}' transition: a {} of the same length stands in",
                        transition.name(), audio ? "cross-fade" : "cross dissolve"));
    pugi::xml_node element = parent.append_child("transition");
    set_attribute(element, "name", name);
    set_attribute(element, "offset", numeric::time_text(start - origin));
    set_attribute(element, "duration", numeric::duration_text(stop - start));
    pugi::xml_node filter = element.append_child(audio ? "filter-audio" : "filter-video");
    set_attribute(filter, "ref", audio ? effect_id_of(name, "FFAudioTransition")
                                       : effect_id_of(name, "FxPlug:4731E73A-8DAC-4113-9A30-AE85B1761265"));
    set_attribute(filter, "name", name);
}

// FCPXML sets effects on clips only: of a whole track's effects, only an audio
// track's pan arrives, on each of its clips.
void FcpxOtio::record_track_effects(const otio::Track& track) {
    const otio::AnyDictionary* pan = track.kind() == otio::Track::Kind::audio ? aaf_effect(track, AAF_PAN) : nullptr;
    for (const auto& effect : track.effects()) {
        const otio::Any* aaf = effect ? effect->metadata().get("AAF") : nullptr;
        if (!effect || (pan && aaf && aaf->as<otio::AnyDictionary>() == pan) || !not_yet_told(*effect)) continue;
        steps::Place place = steps::place_of(track);
        base::record_loss({.kind = base::LossKind::effect,
                           .name = effect->name(),
                           .track = std::move(place.track),
                           .at = place.at,
                           .action = base::LossAction::dropped,
                           .why = "it applies to its whole track, and FCPXML sets effects on clips only",
                           .length = place.length});
    }
}

bool FcpxOtio::not_yet_told(const otio::Effect& effect) {
    const otio::Any* number = effect.metadata().get(otio::COPY_OF_KEY);
    return !number || !number->is<int64_t>() || _told_copies.insert(*number->as<int64_t>()).second;
}

std::string FcpxOtio::effect_id_of(const char* name, const char* uid) {
    auto [entry, is_new] = _effect_ids.try_emplace(uid);
    if (is_new) {
        pugi::xml_node effect = append_resource("effect");
        entry->second = resource_id_generator();
        set_attribute(effect, "id", entry->second);
        set_attribute(effect, "name", name);
        set_attribute(effect, "uid", uid);
    }
    return entry->second;
}

void FcpxOtio::markers_on_storyline(Spine& spine, const otio::Item& holder, const mpq_class& holder_start) {
    const otio::RationalTime origin = model_call([&holder] { return holder.trimmed_range().start_time(); });
    for (const auto& marker : holder.markers())
        if (marker)
            marker_on_storyline(
                spine, *marker,
                on_sequence_grid(holder_start + exact_seconds(marker->marked_range().start_time() - origin)));
}

void FcpxOtio::marker_on_storyline(Spine& spine, const otio::Marker& marker, const mpq_class& time) {
    const mpq_class at = std::max(time, mpq_class(0));
    const mpq_class end = spine.primary.empty() ? mpq_class(0) : spine.primary.back().end;
    if (at >= end) {
        // Nothing is cut there: a gap up to the marker's end (one frame past a
        // point marker) gives it a place, and the sequence grows to hold it.
        const mpq_class frame = _grid == 0 ? mpq_class(0) : mpq_class(1 / _grid);
        const mpq_class length = on_sequence_grid(exact_seconds(marker.marked_range().duration()));
        const mpq_class stop = at + std::max(length, frame);
        spine.primary.push_back({end, stop, 3600, append_gap(spine.node, end, stop - end)});
        set_attribute(spine.node.parent(), "duration", numeric::duration_text(stop));
    }
    const Spine::Element& holder = find_parent_element(spine, at);
    append_marker(holder.node, marker, numeric::time_text(holder.local_start + (at - holder.offset)));
}

const FcpxOtio::Spine::Element& FcpxOtio::find_parent_element(Spine& spine, const mpq_class& start) {
    // The storyline's elements follow one another: the one holding the start
    // is the last that begins at or before it, passing over empty ones.
    const auto& primary = spine.primary;
    auto it = std::upper_bound(primary.begin(), primary.end(), start,
                               [](const mpq_class& t, const Spine::Element& e) { return t < e.offset; });
    if (it == primary.begin()) return primary.front();
    const auto last = std::prev(it);
    for (auto candidate = last;; --candidate) {
        if (candidate->end > start) return *candidate;
        if (candidate->offset < start || candidate == primary.begin()) break;
    }
    return *last;  // at the storyline's very end
}

pugi::xml_node FcpxOtio::element_for_item(pugi::xml_node parent, const otio::Item& item, std::optional<int> lane,
                                           bool ref_only, bool compound) {
    const std::string duration = item_duration(item);
    pugi::xml_node element;
    if (const auto* clip = dynamic_cast<const otio::Clip*>(&item)) {
        const std::string asset_id = add_asset(*clip, compound);
        element = element_for_clip(parent, *clip, asset_id, duration, lane.value_or(0));
    } else if (const auto* gap = dynamic_cast<const otio::Gap*>(&item)) {
        element = element_for_gap(parent, *gap, duration);
    } else if (const auto* stack = dynamic_cast<const otio::Stack*>(&item)) {
        element = element_for_stack(parent, *stack, duration, ref_only);
    } else {
        return {};
    }
    if (!enabled_in_track(item)) set_attribute(element, "enabled", "0");
    if (lane && *lane != 0) set_attribute(element, "lane", std::to_string(*lane));
    append_markers(element, item);
    return element;
}

pugi::xml_node FcpxOtio::element_for_gap(pugi::xml_node parent, const otio::Gap& gap, const std::string& duration) {
    pugi::xml_node element = parent.append_child("gap");
    set_attribute(element, "name", "Gap");
    set_attribute(element, "duration", duration);
    set_attribute(element, "offset", item_offset(gap));
    set_attribute(element, "start", from_rational_time(GAP_START));
    return element;
}

pugi::xml_node FcpxOtio::element_for_stack(pugi::xml_node parent, const otio::Stack& stack,
                                            const std::string& duration, bool ref_only) {
    const pugi::xml_node media = add_compound_clip(stack);
    pugi::xml_node element = parent.append_child("ref-clip");
    set_attribute(element, "name", stack.name());
    set_attribute(element, "duration", duration);
    set_attribute(element, "ref", media.attribute("id").value());
    if (!ref_only) {
        set_attribute(element, "offset", item_offset(stack));
        // A stack without a source range starts where its available range does.
        set_attribute(element, "start", from_rational_time(stack.trimmed_range().start_time()));
    }
    if (const auto* track = dynamic_cast<const otio::Track*>(stack.parent());
        track && track->kind() == otio::Track::Kind::audio)
        set_attribute(element, "srcEnable", "audio");
    return element;
}

pugi::xml_node FcpxOtio::add_compound_clip(const otio::Stack& stack) {
    // Stacks that share a name share the compound clip of the first of them.
    if (pugi::xml_node existing = media_by_name(stack.name())) return existing;
    pugi::xml_node media = append_resource("media");
    const std::string id = resource_id_generator();
    const std::string name = stack.name().empty() ? "compound_clip_" + id : stack.name();
    set_attribute(media, "name", name);
    set_attribute(media, "id", id);
    if (const std::string uid = fcpx_entry(stack.metadata(), "uid"); !uid.empty()) set_attribute(media, "uid", uid);
    _media_by_name_index.emplace(name, media);
    _media_by_id_index.emplace(id, media);
    stack_to_sequence(stack, true, media);
    return media;
}

} // namespace fcpx_xml
