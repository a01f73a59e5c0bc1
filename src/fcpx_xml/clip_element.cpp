// The `clip` story element: timing, speed changes, the media child (`video`,
// or `audio` in a `gap`), and the crop, conform, transform, blend, volume and
// pan adjustments, each written only when it differs from its default; the
// clip's effects that reach the host in no form are named in the loss report.
#include <fmt/format.h>

#include <algorithm>
#include <numeric>

#include "base/errors.h"
#include "base/loss_log.h"
#include "fcpx_xml/adjustment_values.h"
#include "fcpx_xml/fcpx_otio.h"
#include "fcpx_xml/format_info.h"
#include "fcpx_xml/stream_channels.h"
#include "fcpx_xml/time_map.h"
#include "fcpx_xml/time_values.h"
#include "fcpx_xml/writer_util.h"
#include "otio/source_channels.h"
#include "steps/loss_sites.h"

namespace fcpx_xml {

namespace {

std::string pair_text(const PairKeyframe& k) { return pair_string(k.x, k.y); }
std::string volume_text(double decibels) { return format_number(decibels) + "dB"; }

// A `param` holding the keyframes of one value; nothing without keyframes.
template <class Keyframe, class Text>
void append_keyframes(pugi::xml_node parent, const char* name, const std::string& value,
                       const std::vector<Keyframe>& keyframes, Text text) {
    if (keyframes.empty()) return;
    pugi::xml_node param = parent.append_child("param");
    set_attribute(param, "name", name);
    set_attribute(param, "value", value);
    pugi::xml_node animation = param.append_child("keyframeAnimation");
    for (const Keyframe& k : keyframes) {
        pugi::xml_node keyframe = animation.append_child("keyframe");
        set_attribute(keyframe, "time", from_rational_time(k.time));
        set_attribute(keyframe, "value", text(k));
    }
}

void append_transform(pugi::xml_node clip_element, const otio::Clip& clip) {
    const TransformValues t = transform_adjustment(clip);
    const bool scale = pair_changed(t.scale, {1, 1});
    const bool position = pair_changed(t.position, {0, 0});
    const bool anchor = pair_changed(t.anchor, {0, 0});
    const bool rotation = scalar_changed(t.rotation, 0);
    if (!scale && !position && !anchor && !rotation) return;

    pugi::xml_node element = clip_element.append_child("adjust-transform");
    struct Pair {
        const char* name;
        bool changed;
        const std::optional<PairAdjustment>& value;
    };
    const Pair pairs[] = {{"scale", scale, t.scale}, {"position", position, t.position}, {"anchor", anchor, t.anchor}};
    for (const Pair& p : pairs)
        if (p.changed) set_attribute(element, p.name, pair_string(p.value->x, p.value->y));
    if (rotation) set_attribute(element, "rotation", format_number(t.rotation->value));
    for (const Pair& p : pairs)
        if (p.changed)
            append_keyframes(element, p.name, pair_string(p.value->x, p.value->y), p.value->keyframes, pair_text);
    if (rotation)
        append_keyframes(element, "rotation", format_number(t.rotation->value), t.rotation->keyframes,
                          [](const ScalarKeyframe& k) { return format_number(k.value); });
}

// The adjustment's element, or none when it keeps its default.
pugi::xml_node append_scalar_adjustment(pugi::xml_node clip_element, const char* tag,
                                        const std::optional<ScalarAdjustment>& adjustment, double default_value,
                                        std::string (*text)(double)) {
    if (!scalar_changed(adjustment, default_value)) return {};
    pugi::xml_node element = clip_element.append_child(tag);
    set_attribute(element, "amount", text(adjustment->value));
    append_keyframes(element, "amount", text(adjustment->value), adjustment->keyframes,
                      [text](const ScalarKeyframe& k) { return text(k.value); });
    return element;
}

// The speed changes, before the adjustments; interpolated in straight lines
// so that each frame shows the source frame it showed in the source.
void append_time_map(pugi::xml_node clip_element, const otio::Clip& clip) {
    const std::vector<TimePoint> points = time_points_of(clip);
    if (points.empty()) {
        // Speeds that come to 100% leave nothing to write; the editor still learns of the effect.
        if (has_speed_effect(clip))
            steps::record_item_loss(clip, base::LossKind::speed_change, base::LossAction::dropped,
                                    "its speed comes to 100%, so the clip plays the same without it");
        return;
    }
    pugi::xml_node map = clip_element.append_child("timeMap");
    if (blends_frames(clip)) set_attribute(map, "frameSampling", "frame-blending");
    for (const TimePoint& p : points) {
        pugi::xml_node point = map.append_child("timept");
        set_attribute(point, "time", from_rational_time(p.time));
        set_attribute(point, "value", from_rational_time(p.value));
        set_attribute(point, "interp", "linear");
    }
}

// Why a clip that plays some channels of its file in the source plays them all.
std::string whole_file_reason(const std::vector<int64_t>& channels, const std::vector<int64_t>& stream_channels,
                              std::optional<UnplacedChannels> unplaced) {
    const auto plural = [](std::size_t n) { return n > 1 ? "s" : ""; };
    std::string reason = fmt::format("it plays channel{} {} of its file in the source, ", plural(channels.size()),
                                     fmt::join(channels, ", "));
    if (!unplaced) return reason + "but the source does not tell how the file's sound is divided into streams";
    if (*unplaced == UnplacedChannels::several_streams)
        return reason + "but the file holds them in different streams";
    const int64_t in_file = std::accumulate(stream_channels.begin(), stream_channels.end(), int64_t{0});
    return reason + fmt::format("but the file holds {} channel{}", in_file, plural(static_cast<std::size_t>(in_file)));
}

// The channels a clip set apart from the rest of its file plays, numbered as
// FCP X does: `source_id` the audio stream, `channels` those within it. Where
// the source does not tell how the file divides its channels into streams, the
// file itself does when it is at hand; else no numbering is sure, and the clip
// plays the whole file (none).
std::optional<otio::SourceChannels> played_channels(const otio::Clip& clip, Ffprobe& probe) {
    auto selection = otio::source_channels(clip);
    if (!selection || selection->source_id) return selection;
    const std::optional<std::string> path = clip_media_file(clip);
    const std::vector<int64_t> streams =
        path ? audio_stream_channels(probe.probe(*path, ProbeQuery::audio_channels)) : std::vector<int64_t>();
    std::optional<UnplacedChannels> unplaced;
    if (!streams.empty()) {
        auto placed = place_in_stream(streams, selection->channels);
        if (auto* within = std::get_if<otio::SourceChannels>(&placed)) return std::move(*within);
        unplaced = std::get<UnplacedChannels>(placed);
    }
    // Channels of several streams that make up the whole file: playing it whole is exact.
    if (unplaced != UnplacedChannels::several_streams || !is_every_channel(streams, selection->channels))
        steps::record_item_loss(clip, base::LossKind::clip, base::LossAction::all_channels,
                                whole_file_reason(selection->channels, streams, unplaced));
    return std::nullopt;
}

// `srcID` the audio stream when not the first, `srcCh` the channels within it ("1, 2").
void select_source_channels(pugi::xml_node audio, const otio::SourceChannels& selection) {
    if (*selection.source_id != 1) set_attribute(audio, "srcID", std::to_string(*selection.source_id));
    set_attribute(audio, "srcCh", fmt::format("{}", fmt::join(selection.channels, ", ")));
}

} // namespace

void FcpxOtio::record_effects_not_written(const otio::Clip& clip, bool one_channel, const otio::Effect* crop_told) {
    for (const auto& effect : clip.effects()) {
        if (!effect || !effect->enabled() || effect.get() == crop_told ||
            dynamic_cast<const otio::TimeEffect*>(effect.get()))
            continue;
        if (!is_written_effect(*effect)) {
            if (!changes_nothing(*effect) && not_yet_told(*effect))
                steps::record_item_loss(clip, base::LossKind::effect, base::LossAction::dropped,
                                        fmt::format("FCPXML has no adjustment for the effect '{}', so the clip plays "
                                                    "without it",
                                                    effect->name()));
        } else if (!one_channel && moves_channels_off_their_layout(*effect) && not_yet_told(*effect)) {
            steps::record_item_loss(clip, base::LossKind::effect, base::LossAction::dropped,
                                    "it pans a clip of several channels, which keeps their layout");
        }
    }
}

pugi::xml_node FcpxOtio::element_for_clip(pugi::xml_node parent, const otio::Clip& clip, const std::string& asset_id,
                                           const std::string& duration, int lane) {
    pugi::xml_node element = parent.append_child("clip");
    set_attribute(element, "name", clip.name());
    set_attribute(element, "offset", item_offset(clip));
    set_attribute(element, "duration", duration);
    if (const std::string start = clip_start(clip); start != "0s")
        set_attribute(element, "start", start);

    // Speed, then the adjustments, come first among the children, in this order.
    const auto* track = dynamic_cast<const otio::Track*>(clip.parent());
    const bool picture = track && track->kind() == otio::Track::Kind::video;
    append_time_map(element, clip);
    const otio::Effect* crop_told = picture ? append_crop(element, clip) : nullptr;
    append_conform(element, clip);
    append_transform(element, clip);
    append_scalar_adjustment(element, "adjust-blend", opacity_adjustment(clip), 1, format_number);
    append_scalar_adjustment(element, "adjust-volume", volume_adjustment(clip), 0, volume_text);
    const std::optional<otio::SourceChannels> channels = picture ? std::nullopt : played_channels(clip, _probe);
    const bool one_channel = channels ? channels->channels.size() == 1 : fcp7_file_channel_count(clip) == 1;
    if (pugi::xml_node panner =
            append_scalar_adjustment(element, "adjust-panner", pan_adjustment(clip, one_channel), 0, format_number))
        panner.prepend_attribute("mode").set_value("1 (Stereo Left/Right)");
    record_effects_not_written(clip, one_channel, crop_told);

    const std::string asset_duration = find_asset_duration(clip);
    if (picture) {
        pugi::xml_node video = element.append_child("video");
        set_attribute(video, "offset", "0s");
        set_attribute(video, "ref", asset_id);
        set_attribute(video, "duration", asset_duration);
    } else {
        pugi::xml_node gap = element.append_child("gap");
        set_attribute(gap, "name", "Gap");
        set_attribute(gap, "offset", "0s");
        set_attribute(gap, "duration", asset_duration);
        pugi::xml_node audio = gap.append_child("audio");
        set_attribute(audio, "offset", "0s");
        set_attribute(audio, "ref", asset_id);
        set_attribute(audio, "duration", asset_duration);
        if (lane != 0) set_attribute(audio, "lane", std::to_string(lane));
        if (channels) select_source_channels(audio, *channels);
    }
    return element;
}

void FcpxOtio::append_conform(pugi::xml_node clip_element, const otio::Clip& clip) {
    const auto* track = dynamic_cast<const otio::Track*>(clip.parent());
    if (!track || track->kind() != otio::Track::Kind::video) return;
    const otio::Timeline* timeline = top_level_timeline_for_clip(clip);
    if (!timeline) return;  // inside a compound clip
    auto [canvas, is_new] = _canvas_sizes.try_emplace(timeline);
    if (is_new) canvas->second = format_info_for_item(_timelines, *timeline->tracks()).size;
    if (!canvas->second || !format_info_for_item(_timelines, clip).size) return;
    set_attribute(clip_element.append_child("adjust-conform"), "type", "none");
}

const otio::Effect* FcpxOtio::append_crop(pugi::xml_node clip_element, const otio::Clip& clip) {
    // The first crop the editor left on decides, as the first of any FCP7 filter does.
    const auto found = std::find_if(clip.effects().begin(), clip.effects().end(), [](const auto& e) {
        return e && e->enabled() && is_fcp7_filter(*e, "crop");
    });
    if (found == clip.effects().end()) return nullptr;
    const otio::Effect& filter = **found;
    const Crop crop = fcp7_crop(filter);
    if (crop.left == 0 && crop.right == 0 && crop.top == 0 && crop.bottom == 0 && !crop.keyed) return &filter;
    const std::optional<FrameSize> size = format_info_for_item(_timelines, clip).size;
    if (!size || crop.keyed) {
        if (not_yet_told(filter))
            steps::record_item_loss(clip, base::LossKind::effect, base::LossAction::dropped,
                                    crop.keyed ? "its crop changes over time, which the writer does not follow"
                                               : "its frame size is not known, so its crop cannot be given as a trim");
        return &filter;
    }
    // The trim counts every edge in percent of the frame's height.
    const double aspect = size->width / size->height;
    pugi::xml_node adjustment = clip_element.append_child("adjust-crop");
    set_attribute(adjustment, "mode", "trim");
    pugi::xml_node rect = adjustment.append_child("trim-rect");
    for (const auto& [name, value] : {std::pair{"left", crop.left * aspect}, {"top", crop.top},
                                      {"right", crop.right * aspect}, {"bottom", crop.bottom}})
        if (value != 0) set_attribute(rect, name, format_number(value));
    return &filter;
}

const otio::Timeline* FcpxOtio::top_level_timeline_for_clip(const otio::Clip& clip) const {
    const auto* track = clip.parent();
    const auto found = track ? _timeline_by_root_stack.find(dynamic_cast<const otio::Stack*>(track->parent()))
                             : _timeline_by_root_stack.end();
    return found == _timeline_by_root_stack.end() ? nullptr : found->second;
}

} // namespace fcpx_xml
