// Items of an FCP7 track: clips and nested clips, media references, filters and transitions.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>

#include "base/errors.h"
#include "base/loss_log.h"
#include "fcp_xml/channel_layout.h"
#include "fcp_xml/metadata.h"
#include "fcp_xml/parser.h"
#include "fcp_xml/time_remap.h"
#include "otio/effect.h"
#include "otio/source_channels.h"
#include "text/case.h"
#include "text/space.h"

namespace fcp_xml {

namespace {

// The item's `start` or `end` as a time on its track; -1 means the side lies
// inside the given transition and ends at its cut point.
RationalTime item_edge(Element item, const char* side, Element transition, const Context& track_context,
                       double track_rate) {
    const int64_t value = int_child(item, side);
    if (value != -1) return RationalTime(double(value), track_rate);
    if (!transition)
        throw convert::ValueError(fmt::format("{} has {} -1 but no transition {} it in its track",
                                              element_location(item), side,
                                              std::string_view(side) == "start" ? "before" : "after"));
    return transition_cut_point(transition, track_context);
}

// The track holding the items read with `track_context` when it is an audio track.
Element audio_track(const Context& track_context) {
    const Element track = track_context.innermost();
    const Element kind = track ? track.parent() : Element();
    return kind && tag_of(kind) == "audio" ? track : Element();
}

// The element as one line of markup, for comparing subtrees.
std::string element_markup(Element e) {
    std::ostringstream out;
    e.print(out, "", pugi::format_raw);
    return out.str();
}

// A channel's `trackindex`: a whole number from 1.
std::optional<int64_t> channel_number(std::string_view text) {
    text = text::trim_ascii_space(text);
    int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || number < 1) return std::nullopt;
    return number;
}

Element generator_effect(Element item) {
    for (Element effect = item.child("effect"); effect; effect = effect.next_sibling("effect"))
        if (element_text(effect.child("effecttype")) == "generator") return effect;
    return {};
}

} // namespace

std::pair<Retainer<otio::Composable>, TimeRange> FCP7XMLParser::item_and_timing_for_element(
    Element item, Element head_transition, Element tail_transition, const Context& track_context) {
    const double track_rate = required_rate(track_context);
    const RationalTime start = item_edge(item, "start", head_transition, track_context, track_rate);
    // A clip starting at a cut point shows its media from where the transition began.
    RationalTime start_offset;
    if (int_child(item, "start") == -1) {
        const double head_rate = required_rate(track_context.context_pushing_element(head_transition));
        start_offset = start - RationalTime(double(int_child(head_transition, "start")), head_rate);
    }
    const RationalTime end = item_edge(item, "end", tail_transition, track_context, track_rate);
    const TimeRange range(start, end - start);

    const std::string_view tag = tag_of(item);
    Retainer<otio::Composable> object;
    if (tag == "clipitem" || tag == "generatoritem") object = clip_for_element(item, range, start_offset, track_context);
    else if (tag == "transitionitem") object = transition_for_element(item, track_context);
    // Reachable only through an `id` that names an element of another kind.
    else object = std::make_shared<otio::Item>(fmt::format("unknown-{}", tag), range);
    otio::AnyDictionary map =
        xml_tree_to_dict(item, {"in", "end", "out", "file", "name", "rate", "start", "effect", "marker", "duration", "sequence"},
                          _subtree_maps);
    // Nothing made above carries an "fcp_xml" entry yet.
    set_metadata(*object, std::move(map));
    return {object, range};
}

Retainer<otio::Item> FCP7XMLParser::clip_for_element(Element clip_item, TimeRange item_range,
                                                     RationalTime start_offset, const Context& track_context) {
    const Context clip_context = track_context.context_pushing_element(clip_item);
    const std::string name = name_from_element(clip_item);
    const Element file = derefed_element(clip_item.child("file"));
    const Element nested = derefed_element(clip_item.child("sequence"));
    const Element generator = tag_of(clip_item) == "generatoritem" ? generator_effect(clip_item) : Element();

    // Another channel of a sound placed once already: the same sound again.
    FileSounds* file_sounds = nullptr;
    const NestSound nest_sound =
        nested ? placed_nest_sound(clip_item, nested, item_range, track_context) : NestSound::own;
    if (nest_sound == NestSound::repeat ||
        (!nested && file && is_further_channel(clip_item, file, item_range, track_context, file_sounds)))
        return std::make_shared<otio::Gap>(item_range.duration().rescaled_to(required_rate(track_context)), name);

    RationalTime media_start;
    std::optional<RationalTime> media_length;
    Retainer<otio::Item> item;
    if (nested) {
        item = stack_for_element(nested, clip_context);
    } else if (file) {
        auto reference = media_reference_for_file_element(file, clip_context);
        // Without a rate of its own the file's timecode counts at the clip item's rate.
        if (const Element timecode = file.child("timecode"))
            media_start = time_from_timecode_element(timecode, clip_context);
        if (const auto& available = reference->available_range()) media_length = available->duration();
        item = std::make_shared<otio::Clip>(name, std::move(reference));
        if (file_sounds) {
            file_sounds->sounds.back().item = item;
            select_channels(*file_sounds, file);
        }
    } else if (generator) {
        item = std::make_shared<otio::Clip>(name, media_reference_for_effect_element(generator));
    } else {
        // Premiere writes multicam instances whose source is not in the document: the
        // item keeps its place and length as a gap.
        _warnings.push_back(fmt::format("clip item '{}' has no media in the document and becomes a gap at {}",
                                        name, timeline_timecode(item_range.start_time(), track_context)));
        const double rate = required_rate(track_context);
        return std::make_shared<otio::Gap>(item_range.duration().rescaled_to(rate), name);
    }
    // A channel trimmed within another keeps its place, silent: a nest's channels
    // cannot be set apart, and the other plays the nest's whole sound.
    if (is_disabled(clip_item) || nest_sound == NestSound::inside) item->set_enabled(false);
    // A clip item counts its markers from the media's first frame, as its `in`;
    // the source range counts from the media's timecode.
    for (auto& marker : markers_from_element(clip_item, track_context, &_subtree_maps)) {
        const TimeRange marked = marker->marked_range();
        marker->set_marked_range(TimeRange((marked.start_time() + media_start).rescaled_to(marked.start_time().rate()),
                                           marked.duration()));
        item->markers().push_back(marker);
    }

    const double clip_rate = required_rate(clip_context);
    const RationalTime in(double_child(clip_item, "in"), clip_rate);
    RationalTime source_start = in + media_start + start_offset;
    const RetimedItem retimed{(in + start_offset).value_rescaled_to(clip_rate),
                              item_range.duration().value_rescaled_to(clip_rate),
                              number_value(clip_item.child("duration")),
                              media_length ? std::optional(media_length->value_rescaled_to(clip_rate)) : std::nullopt,
                              clip_rate, media_start};
    derefed_iterfind(clip_item, "filter", [&](Element filter) {
        Retainer<otio::Effect> effect = effect_from_filter_element(filter, &_subtree_maps);
        if (auto retiming = retiming_for_filter(filter, retimed)) {
            // The speed change takes the filter's place, and its map.
            retiming->effect->metadata() = std::move(effect->metadata());
            effect = retiming->effect;
            source_start = retiming->first_frame;
        }
        item->effects().push_back(std::move(effect));
    });
    // A retimed item counts its `in` and its markers in frames of its own
    // timeline, not of the media: a marker stays as far from the item's first
    // frame as it was, in the item's time, which begins at the frame shown first.
    if (const RationalTime shift = source_start - (in + media_start + start_offset); shift.value() != 0)
        for (auto& marker : item->markers()) {
            const TimeRange marked = marker->marked_range();
            marker->set_marked_range(
                TimeRange((marked.start_time() + shift).rescaled_to(marked.start_time().rate()), marked.duration()));
        }
    // Its filters' key frames count as its markers do; the writer places them in
    // the item's own time, which begins at its first source frame.
    if (const double shift = (source_start - (in + start_offset)).value_rescaled_to(clip_rate); shift != 0)
        item->metadata()[otio::KEYFRAME_SHIFT_KEY] = shift;
    item->set_source_range(TimeRange(source_start.rescaled_to(clip_rate), item_range.duration().rescaled_to(clip_rate)));
    return item;
}

FCP7XMLParser::NestSound FCP7XMLParser::placed_nest_sound(Element clip_item, Element nested, TimeRange item_range,
                                                           const Context& track_context) {
    if (!audio_track(track_context)) return NestSound::own;
    // Premiere and FCP7 place each channel of a nest's stereo sound on a track of its
    // own, as clip items of the one nest in sync, normally at one place.
    const double start = item_range.start_time().to_seconds(), end = start + item_range.duration().to_seconds();
    const double nest_time =
        double_child(clip_item, "in") / required_rate(track_context.context_pushing_element(clip_item));
    auto& places = _nest_sounds[{_stack_read, nested.internal_object(), std::llround((start - nest_time) * 1e6)}];
    std::string settings = sound_settings(clip_item, audio_track(track_context));
    // Starts and ends on one frame grid differ by a rounding error at most.
    constexpr double same = 1e-6;
    for (auto other = places.by_start.lower_bound(std::min(start, end - places.longest) - same);
         other != places.by_start.end() && other->first < start + same; ++other) {
        const auto& [other_end, other_settings] = other->second;
        if (std::abs(start - other->first) < same) {
            // The nest's sound plays once: a level or mute of this use's own is not heard.
            if (settings != other_settings && _nested_sequences == 1)
                base::record_loss({base::LossKind::nested_sequence, name_from_element(clip_item),
                                   fmt::format("A{}", _audio_track),
                                   base::SourceTime{item_range.start_time().value(), item_range.start_time().rate()},
                                   base::LossAction::dropped,
                                   "this channel of the nested sequence plays with its first, at the first's level "
                                   "and mute instead of its own: a nest's channels cannot be set apart",
                                   "", std::nullopt, _sequence_name});
            return NestSound::repeat;
        }
        if (end < other_end + same) return NestSound::inside;
    }
    places.by_start.emplace(start, std::pair(end, std::move(settings)));
    places.longest = std::max(places.longest, end - start);
    return NestSound::own;
}

std::string FCP7XMLParser::sound_settings(Element clip_item, Element track) {
    // A track's filters (its volume) sound on its own channels, as a clip's do.
    const auto sound_filters = [this](Element holder) {
        std::string markup;
        derefed_iterfind(holder, "filter", [&](Element filter) {
            if (element_text(filter.child("effect").child("effectid")) != "audiopan") markup += element_markup(filter);
        });
        return markup;
    };
    auto [track_sound, added] = _track_sound.try_emplace(track.internal_object());
    if (added) track_sound->second = {is_disabled(track), sound_filters(track)};
    const auto& [track_off, track_filters] = track_sound->second;
    return (track_off || is_disabled(clip_item) ? "off" : "on") + track_filters + sound_filters(clip_item);
}

bool FCP7XMLParser::is_further_channel(Element clip_item, Element file, TimeRange item_range,
                                       const Context& track_context, FileSounds*& sounds) {
    const Element track = audio_track(track_context);
    const Element source = clip_item.child("sourcetrack");
    const auto channel = source ? element_text(source.child("trackindex")) : std::nullopt;
    if (!track || !channel) return false;
    // FCP7 places each channel of a clip on a track of its own, as linked clip items
    // that differ in their channel and their pan; each such item names the whole
    // file, so writing every one would play the file's sound once per channel.
    std::string shared = sound_settings(clip_item, track);
    for (Element marker = clip_item.child("marker"); marker; marker = marker.next_sibling("marker"))
        shared += element_markup(marker);
    const double media_time =
        double_child(clip_item, "in") / required_rate(track_context.context_pushing_element(clip_item));
    auto& placed = _file_sounds[{_stack_read, file.internal_object(), item_range.start_time().to_seconds(),
                                 item_range.duration().to_seconds(), media_time}];
    for (PlacedSound& sound : placed.sounds)
        if (sound.shared == shared && sound.channels.insert(*channel).second) {
            select_channels(placed, file);
            return true;
        }
    if (placed.sounds.empty()) {
        // Channels trimmed apart still play in sync where they overlap.
        const double start = item_range.start_time().to_seconds(), end = start + item_range.duration().to_seconds();
        auto& places = _sound_places[{_stack_read, file.internal_object(), std::llround((start - media_time) * 1e6)}];
        // Items that meet at a cut overlap by no more than a rounding error.
        constexpr double touching = 1e-6;
        for (auto other = places.by_start.lower_bound(start - places.longest);
             other != places.by_start.end() && other->first < end - touching; ++other)
            if (const auto [other_end, other_sounds] = other->second; start < other_end - touching) {
                placed.overlapped = other_sounds->overlapped = true;
                select_channels(*other_sounds, file);
            }
        places.by_start.emplace(start, std::pair(end, &placed));
        places.longest = std::max(places.longest, end - start);
    }
    placed.sounds.push_back({std::move(shared), {*channel}, nullptr});
    sounds = &placed;
    return false;
}

void FCP7XMLParser::select_channels(FileSounds& sounds, Element file) {
    // A clip alone plays all the file's channels, as the editor hears it.
    if (sounds.sounds.size() < 2 && !sounds.overlapped) return;
    auto stream = single_audio_stream(file);
    // A file of one channel is numbered alike by channel and by stream.
    if (stream && stream->channels != 1) {
        if (!_files_numbering_channels) _files_numbering_channels = files_numbering_channels(_root);
        if (!_files_numbering_channels->contains(file.attribute("id").value())) stream.reset();
    }
    for (const PlacedSound& sound : sounds.sounds) {
        if (!sound.item) continue;
        std::vector<int64_t> channels;
        for (const std::string& channel : sound.channels)
            if (const auto number = channel_number(channel)) channels.push_back(*number);
        if (channels.empty() || channels.size() != sound.channels.size()) continue;
        std::sort(channels.begin(), channels.end());
        const bool numbered = stream && (!stream->channels || channels.back() <= *stream->channels);
        otio::set_source_channels(*sound.item, {numbered ? std::optional<int64_t>(1) : std::nullopt, channels});
    }
}

Retainer<otio::MediaReference> FCP7XMLParser::media_reference_for_file_element(Element file,
                                                                               const Context& clip_context) {
    const Context file_context = clip_context.context_pushing_element(file);
    std::string name = name_from_element(file);
    auto [known, added] = _file_maps.try_emplace(file.internal_object());
    if (added)
        known->second = otio::AnyDictionary::shared(
            xml_tree_to_dict(file, {"name", "pathurl", "duration", "mediaSource"}, _subtree_maps));
    otio::AnyDictionary map = known->second;
    const auto path = element_text(file.child("pathurl"));
    const auto media_source = element_text(file.child("mediaSource"));

    // Without a duration the media's length is unknown, whatever its timecode.
    std::optional<TimeRange> available_range;
    const Element timecode = file.child("timecode");
    if (const Element duration = file.child("duration")) {
        const double rate = required_rate(file_context);
        const RationalTime start =
            timecode ? time_from_timecode_element(timecode, file_context).rescaled_to(rate) : RationalTime(0, rate);
        available_range = TimeRange(start, RationalTime(double_value(duration), rate));
    }

    Retainer<otio::MediaReference> reference;
    if (path) {
        // The URL stays as FCP7 wrote it, percent-encoding included.
        reference = std::make_shared<otio::ExternalReference>(*path, available_range);
        reference->set_name(std::move(name));
    } else if (media_source) {
        reference = std::make_shared<otio::GeneratorReference>(std::move(name), *media_source, available_range);
    } else {
        reference = std::make_shared<otio::MissingReference>(std::move(name), available_range);
    }
    set_metadata(*reference, std::move(map));
    return reference;
}

Retainer<otio::GeneratorReference> FCP7XMLParser::media_reference_for_effect_element(Element effect) {
    auto reference = std::make_shared<otio::GeneratorReference>(name_from_element(effect),
                                                                element_text(effect.child("effectid")).value_or(""));
    set_metadata(*reference, _subtree_maps.map_of(effect, {"name", "effectid"}));
    return reference;
}

Retainer<otio::Effect> FCP7XMLParser::effect_from_filter_element(Element filter, SubtreeMaps* shared) {
    const Element effect = filter.child("effect");
    if (!effect)
        throw convert::ValueError(
            fmt::format("could not find effect in filter: {}", element_location(filter)));
    auto result = std::make_shared<otio::Effect>(name_from_element(effect));
    // A filter switched off stays with its clip, playing no part.
    if (is_disabled(filter)) result->set_enabled(false);
    // Unlike every other object, an effect keeps its map even when it is empty.
    result->metadata()[META_NAMESPACE] =
        shared ? shared->map_of(effect, {"name"}) : xml_tree_to_dict(effect, {"name"});
    return result;
}

Retainer<otio::Transition> FCP7XMLParser::transition_for_element(Element transition_item,
                                                                 const Context& track_context) {
    const double rate = required_rate(track_context);
    const RationalTime start(double(int_child(transition_item, "start")), rate);
    const RationalTime end(double(int_child(transition_item, "end")), rate);
    const RationalTime cut_point = transition_cut_point(transition_item, track_context);
    const Element effect = transition_item.child("effect");
    if (!effect)
        throw convert::ValueError(
            fmt::format("missing effect element in {}", element_location(transition_item)));
    // Every sound transition is a cross-fade; of the pictures' only the cross
    // dissolve is a plain one (its id, or its name where it has none, says so).
    const std::string kind = element_text(effect.child("effectid")).value_or(name_from_element(effect));
    const bool dissolve = audio_track(track_context) || text::equal_ignoring_case(kind, "Cross Dissolve");
    return std::make_shared<otio::Transition>(
        name_from_element(effect), dissolve ? otio::Transition::Type::SMPTE_Dissolve : otio::Transition::Type::Custom,
        cut_point - start, end - cut_point);
}

} // namespace fcp_xml
