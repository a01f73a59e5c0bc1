/*
 * Collects a clip's transform, opacity, volume and pan from the metadata its effects carry under
 * "fcp_xml" or "AAF", as a constant value plus keyframes in the clip's own source time. Small
 * lookup helpers turn missing or oddly shaped metadata into empty results, readers for each of the
 * two formats build adjustments on them, and the `*_adjustment` functions pick between the
 * formats, FCP7 first. Volume is put together as a linear factor from several sources and becomes
 * decibels only at the end. Other functions tell whether an effect is neutral or is one whose
 * values are written, and the last ones format numbers and compare adjustments with defaults.
 */
#include "fcpx_xml/adjustment_values.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>

#include "fcpx_xml/metadata_values.h"
#include "numeric/polyline.h"
#include "text/case.h"

namespace fcpx_xml {

namespace {

// Handed out by reference, and its address is stored by `aaf_effects`, so it has to outlive every
// call.
const otio::AnyDictionary EMPTY_MAP;

// Lets lookups be chained without a check at each level: a missing value or one that is not a map
// gives the empty map, in which every further `get` finds nothing.
const otio::AnyDictionary& map_or_empty(const otio::Any* value) {
    const auto* map = value ? value->as<otio::AnyDictionary>() : nullptr;
    return map ? *map : EMPTY_MAP;
}

// FCP7 maps hold one parameter or keyframe as a map and several as a list;
// this gives the maps of either shape, other entries left out.
std::vector<const otio::AnyDictionary*> maps_of(const otio::Any* value) {
    // The pointers borrow from the metadata, so they hold only while the effect or clip they came
    // from lives unchanged. List order is kept, which matters to callers that take the first
    // match.
    std::vector<const otio::AnyDictionary*> maps;
    if (!value) return maps;
    if (const auto* map = value->as<otio::AnyDictionary>()) maps.push_back(map);
    if (const auto* list = value->as<otio::AnyVector>())
        for (const auto& member : *list)
            if (const auto* map = member.as<otio::AnyDictionary>()) maps.push_back(map);
    return maps;
}

// (horiz, vert) of an FCP7 coordinate map.
std::optional<std::pair<double, double>> coordinate(const otio::Any* value) {
    // Both axes must be readable; a map with only one of them counts as no coordinate. The
    // function also serves as the `read` callback of `fcp7_keyframes`.
    const auto* map = value ? value->as<otio::AnyDictionary>() : nullptr;
    if (!map) return std::nullopt;
    const auto horiz = any_number(map->get("horiz")), vert = any_number(map->get("vert"));
    if (!horiz || !vert) return std::nullopt;
    return std::pair{*horiz, *vert};
}

// The keyframes of an FCP7 parameter: `when` frame numbers at the clip's source
// rate, moved into the clip's own time by its keyframe shift; values read by
// `read`; unreadable ones are dropped.
template <class Read>
auto fcp7_keyframes(const otio::Clip& clip, const otio::AnyDictionary& parameter, Read read) {
    using Value = typename decltype(read(nullptr))::value_type;
    // `Value` comes from the type of optional that `read` returns; the `read(nullptr)` above sits
    // in a `decltype` and is not run.
    std::vector<std::pair<opentime::RationalTime, Value>> keyframes;
    // Without a source range there is no rate to count `when` in. The 0 marks that case, and the
    // loop below then drops every keyframe.
    const double rate = clip.source_range() ? clip.source_range()->start_time().rate() : 0;
    const double shift = any_number(clip.metadata().get(otio::KEYFRAME_SHIFT_KEY)).value_or(0);
    for (const auto* keyframe : maps_of(parameter.get("keyframe"))) {
        const auto when = any_number(keyframe->get("when"));
        const auto value = read(keyframe->get("value"));
        if (!when || !value || rate == 0) continue;
        // For example, `when` 48 with a shift of -24 at rate 24 becomes frame 24, one second into
        // the source.
        keyframes.emplace_back(opentime::RationalTime(*when + shift, rate), *value);
    }
    return keyframes;
}

// A normalized time rounded to 12 decimal places, as a decimal rounding of
// its exact value.
double round12(double t) {
    // Large enough for any finite double: a sign, up to 309 digits before the point, the point and
    // 12 decimals.
    char text[512];
    std::snprintf(text, sizeof text, "%.12f", t);
    return number_from_text(text).value_or(t);
}

// Rounding the keys lets the times of two axes be compared exactly: 0.1 + 0.2 and 0.3 differ as
// doubles but share the key 0.3. The map also puts the points in time order.
std::map<double, double> points_by_time(const std::vector<AafPoint>& points) {
    std::map<double, double> by_time;
    for (const auto& p : points) by_time[round12(p.time)] = p.value;  // a later point wins
    return by_time;
}

// Both ends are passed to `std::equal`, so maps of different size are unequal rather than read
// past the shorter one. The values play no part.
bool same_times(const std::map<double, double>& a, const std::map<double, double>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto& p, const auto& q) { return p.first == q.first; });
}

// A missing parameter gives one with neither value nor points, which callers treat like an
// unreadable one.
AafParameter parameter_named(const otio::AnyDictionary& parameters, std::string_view name) {
    const otio::Any* value = parameters.get(name);
    return value ? aaf_parameter(value) : AafParameter{};
}

// The conversion to pass to `aaf_scalar` for values that are used as they are stored.
double identity(double v) { return v; }

} // namespace

// Effect ids match in any letter case, parameter ids only exactly. The result points into the
// clip's metadata; null means that no enabled effect has the id or that the first one with it
// lacks the parameter.
const otio::AnyDictionary* fcp7_parameter(const otio::Clip& clip, std::string_view effect_id,
                                           std::string_view parameter_id) {
    for (const auto& effect : clip.effects()) {
        if (!effect->enabled()) continue;
        const otio::AnyDictionary& e = map_or_empty(effect->metadata().get("fcp_xml"));
        if (!text::equal_ignoring_case(metadata_text(e.get("effectid")), effect_id)) continue;
        for (const auto* parameter : maps_of(e.get("parameter"))) {
            const otio::Any* id = parameter->get("parameterid");
            const auto* text = id ? id->as<std::string>() : nullptr;
            if (text && *text == parameter_id) return parameter;
        }
        return nullptr;  // the first matching effect decides
    }
    return nullptr;
}

// The divisor brings values to the caller's scale: 150 with divisor 100 gives 1.5, and -1 with
// divisor 0.01 gives -100. A parameter without a readable constant `value` gives nothing, even if
// it has keyframes.
std::optional<ScalarAdjustment> fcp7_scalar(const otio::Clip& clip, std::string_view effect_id,
                                             std::string_view parameter_id, double divisor) {
    const otio::AnyDictionary* parameter = fcp7_parameter(clip, effect_id, parameter_id);
    if (!parameter) return std::nullopt;
    const auto read = [divisor](const otio::Any* v) -> std::optional<double> {
        const auto n = any_number(v);
        return n ? std::optional<double>(*n / divisor) : std::nullopt;
    };
    const auto value = read(parameter->get("value"));
    if (!value) return std::nullopt;
    ScalarAdjustment adjustment{*value, {}};
    // The same `read` handles constant and keyframes, so the divisor applies to both alike.
    for (const auto& [time, v] : fcp7_keyframes(clip, *parameter, read)) adjustment.keyframes.push_back({time, v});
    return adjustment;
}

// Looks only in the "basic" filter. As in `fcp7_scalar`, keyframes count only where the constant
// value can be read too.
std::optional<PairAdjustment> fcp7_coordinate(const otio::Clip& clip, std::string_view parameter_id) {
    const otio::AnyDictionary* parameter = fcp7_parameter(clip, "basic", parameter_id);
    if (!parameter) return std::nullopt;
    const auto value = coordinate(parameter->get("value"));
    if (!value) return std::nullopt;
    PairAdjustment adjustment{value->first, value->second, {}};
    for (const auto& [time, xy] : fcp7_keyframes(clip, *parameter, coordinate))
        adjustment.keyframes.push_back({time, xy.first, xy.second});
    return adjustment;
}

// FCP7 has one percentage for both axes, so each value is used twice: 150 becomes the pair 1.5,
// 1.5, the same scale on which `aaf_scale` defaults to 1.
std::optional<PairAdjustment> fcp7_scale(const otio::Clip& clip) {
    const auto scale = fcp7_scalar(clip, "basic", "scale", 100);
    if (!scale) return std::nullopt;
    PairAdjustment adjustment{scale->value, scale->value, {}};
    for (const auto& k : scale->keyframes) adjustment.keyframes.push_back({k.time, k.value, k.value});
    return adjustment;
}

// False for an effect with no "fcp_xml" entry. Whether the effect is enabled is left to the
// caller.
bool is_fcp7_filter(const otio::Effect& effect, std::string_view effect_id) {
    const otio::Any* fcp7 = effect.metadata().get("fcp_xml");
    return fcp7 && text::equal_ignoring_case(metadata_text(map_or_empty(fcp7).get("effectid")), effect_id);
}

// True only for a filter in the table whose listed parameters all hold their neutral value; a
// filter not in the table counts as changing something. A listed filter with no parameters at all
// is neutral.
bool changes_nothing(const otio::Effect& effect) {
    struct Neutral {
        std::string_view parameter;
        // Plain numbers are compared with `value` alone. Entries that give only a name, such as
        // the crop edges, are neutral at 0.
        double value = 0, vert = 0;  // a coordinate's horizontal and vertical value
    };
    struct Filter {
        std::string_view id;
        std::initializer_list<Neutral> parameters;
    };
    static const Filter filters[] = {
        {"crop", {{"left"}, {"right"}, {"top"}, {"bottom"}}},
        {"Gaussian Blur", {{"radius"}}},
        {"deformation",
         {{"aspect"}, {"ulcorner", -0.5, -0.5}, {"urcorner", 0.5, -0.5}, {"lrcorner", 0.5, 0.5}, {"llcorner", -0.5, 0.5}}},
    };
    const otio::AnyDictionary& e = map_or_empty(effect.metadata().get("fcp_xml"));
    const std::string id = metadata_text(e.get("effectid"));
    for (const Filter& filter : filters) {
        if (!text::equal_ignoring_case(id, filter.id)) continue;
        for (const auto* parameter : maps_of(e.get("parameter"))) {
            // This comes before the name lookup, so keyframes on any parameter, listed or not,
            // make the filter count as a change.
            if (parameter->get("keyframe")) return false;
            const std::string name = metadata_text(parameter->get("parameterid"));
            const auto neutral = std::find_if(filter.parameters.begin(), filter.parameters.end(),
                                              [&](const Neutral& n) { return n.parameter == name; });
            // A constant parameter that the table does not list has no say in the result.
            if (neutral == filter.parameters.end()) continue;
            const otio::Any* value = parameter->get("value");
            if (const auto number = any_number(value)) {
                if (*number != neutral->value) return false;
            } else if (const auto corner = coordinate(value)) {
                if (corner->first != neutral->value || corner->second != neutral->vert) return false;
            } else {
                // A listed parameter that is neither a number nor a coordinate cannot be shown to
                // be neutral, so the filter is kept as a change.
                return false;
            }
        }
        return true;
    }
    return false;
}

// The first "pan" parameter decides. Keyframes, an unreadable value or a constant other than -1
// and 0 answer true: 0.5 does, -1 does not. A pan filter without that parameter answers false.
bool moves_channels_off_their_layout(const otio::Effect& effect) {
    if (!is_fcp7_filter(effect, "audiopan")) return false;
    for (const auto* parameter : maps_of(map_or_empty(effect.metadata().get("fcp_xml")).get("parameter"))) {
        if (metadata_text(parameter->get("parameterid")) != "pan") continue;
        const auto value = any_number(parameter->get("value"));
        return parameter->get("keyframe") || !value || (*value != -1 && *value != 0);
    }
    return false;
}

// An edge the filter does not name keeps the default of `Crop`, and if an edge is named twice the
// later readable value wins. The edge values are passed on in the filter's own units.
Crop fcp7_crop(const otio::Effect& filter) {
    Crop crop;
    for (const auto* parameter : maps_of(map_or_empty(filter.metadata().get("fcp_xml")).get("parameter"))) {
        const std::string name = metadata_text(parameter->get("parameterid"));
        double* edge = name == "left"    ? &crop.left
                       : name == "right" ? &crop.right
                       : name == "top"   ? &crop.top
                       : name == "bottom" ? &crop.bottom
                                          : nullptr;
        const auto value = any_number(parameter->get("value"));
        if (!edge || !value) continue;
        *edge = *value;
        // Only the fact that an edge is keyed is recorded; the edge itself holds the constant
        // value. Parameters that are no edge were skipped above and cannot set this.
        if (parameter->get("keyframe")) crop.keyed = true;
    }
    return crop;
}

// Adds up the counts of all `audio` entries: entries of 2 and 1 channels give 3. Entries without a
// count of at least 1 are passed over, and if none is left the result is empty rather than 0.
std::optional<int64_t> fcp7_file_channel_count(const otio::Clip& clip) {
    const auto& reference = clip.media_reference();
    if (!reference) return std::nullopt;
    const otio::AnyDictionary& media = map_or_empty(map_or_empty(reference->metadata().get("fcp_xml")).get("media"));
    std::optional<int64_t> count;
    for (const auto* audio : maps_of(media.get("audio")))
        if (const auto n = any_number(audio->get("channelcount")); n && *n >= 1)
            count = count.value_or(0) + static_cast<int64_t>(*n);
    return count;
}

namespace {

// Whether the effect is one of those AAF operations: by the operation's name (the
// effect's own where the operation has none) or its identification.
bool is_operation(const otio::Effect& effect, OperationNames operation_names) {
    // A missing "AAF" or "Operation" map reads as empty, so an effect without them can still match
    // by its own name.
    const otio::AnyDictionary& a = map_or_empty(effect.metadata().get("AAF"));
    const otio::AnyDictionary& operation = map_or_empty(a.get("Operation"));
    const otio::Any* name_value = operation.get("Name");
    const auto* name_text = name_value ? name_value->as<std::string>() : nullptr;
    const std::string& name = name_text && !name_text->empty() ? *name_text : effect.name();
    const otio::Any* id_value = operation.get("Identification");
    const auto* id = id_value ? id_value->as<std::string>() : nullptr;
    const auto listed = [&](std::string_view key) {
        return std::find(operation_names.begin(), operation_names.end(), key) != operation_names.end();
    };
    return listed(name) || (id && listed(*id));
}

} // namespace

// Takes an `Item` because `track_pan` asks this of a track as well as others of a clip. The
// pointers are never null: an effect that matches by its own name but has no "AAF" map yields the
// shared empty map.
std::vector<const otio::AnyDictionary*> aaf_effects(const otio::Item& item, OperationNames operation_names) {
    std::vector<const otio::AnyDictionary*> found;
    for (const auto& effect : item.effects())
        if (effect && is_operation(*effect, operation_names)) found.push_back(&map_or_empty(effect->metadata().get("AAF")));
    return found;
}

// Keep the ids, the "Gain(dB)" name and the operation lists in step with the readers here, or an
// effect is carried over twice or not at all. "timeremap" is listed although nothing here reads
// its values.
bool is_written_effect(const otio::Effect& effect) {
    // An effect with an "fcp_xml" entry is judged by that alone; the AAF operation names below are
    // tried only for effects without one.
    if (const otio::Any* fcp7 = effect.metadata().get("fcp_xml")) {
        const otio::AnyDictionary& e = map_or_empty(fcp7);
        const std::string id = metadata_text(e.get("effectid"));
        for (const char* written : {"audiolevels", "audiopan", "opacity", "basic", "timeremap"})
            if (text::equal_ignoring_case(id, written)) return true;
        const auto parameters = maps_of(e.get("parameter"));
        return std::any_of(parameters.begin(), parameters.end(), [](const otio::AnyDictionary* parameter) {
            return metadata_text(parameter->get("parameterid")) == "Gain(dB)";
        });
    }
    for (const OperationNames names :
         {AAF_GAIN, AAF_PAN, AAF_OPACITY, AAF_SCALE, AAF_POSITION, AAF_ROTATION, AAF_ANCHOR, AAF_CHANNEL_COMBINER})
        if (is_operation(effect, names)) return true;
    return false;
}

// The first match in effect order stands for the item. Gain is the exception: `aaf_gain` goes
// through all matches.
const otio::AnyDictionary* aaf_effect(const otio::Item& item, OperationNames operation_names) {
    const auto found = aaf_effects(item, operation_names);
    return found.empty() ? nullptr : found.front();
}

// Null means the item has no such operation. An operation without "Parameters" gives an empty map
// instead, in which callers then find no values.
const otio::AnyDictionary* aaf_effect_parameters(const otio::Item& item, OperationNames operation_names) {
    const otio::AnyDictionary* effect = aaf_effect(item, operation_names);
    return effect ? &map_or_empty(effect->get("Parameters")) : nullptr;
}

// Anything but a map whose "_aaf_keyframed_property" is the boolean true is read as a constant. In
// a keyframed one, each entry must be a pair of time and value; others are skipped.
AafParameter aaf_parameter(const otio::Any* value) {
    const auto* map = value ? value->as<otio::AnyDictionary>() : nullptr;
    const otio::Any* keyframed = map ? map->get("_aaf_keyframed_property") : nullptr;
    if (!keyframed || !keyframed->is<bool>() || !*keyframed->as<bool>()) return {any_number(value), {}};
    AafParameter parameter;
    const otio::Any* values = map->get("keyframe_values");
    if (const auto* list = values ? values->as<otio::AnyVector>() : nullptr)
        for (const auto& element : *list) {
            const auto* pair = element.as<otio::AnyVector>();
            if (!pair || pair->size() != 2) continue;
            const auto t = any_number(&(*pair)[0]), v = any_number(&(*pair)[1]);
            if (t && v) parameter.points.push_back({*t, *v});
        }
    // The first point listed serves as the constant value. With no readable point the value stays
    // empty, and callers treat the parameter as absent.
    if (!parameter.points.empty()) parameter.value = parameter.points.front().value;
    return parameter;
}

// Time 0 is the start of the clip's source range and 1 its end. With a start of frame 48 and a
// length of 96 frames at rate 24, time 0.5 is 2 + 0.5 * 4 = 4 seconds, or frame 96. The result is
// not rounded to a whole frame.
opentime::RationalTime aaf_keyframe_time(const otio::Clip& clip, double normalized_time) {
    const opentime::RationalTime d = clip.duration();
    const double r = d.rate();
    // The start is taken to seconds first because its rate may differ from that of the duration.
    // The checks for rate 0 here and at `length` avoid a division by zero.
    double start = 0;
    if (clip.source_range() && clip.source_range()->start_time().rate() != 0)
        start = clip.source_range()->start_time().value() / clip.source_range()->start_time().rate();
    const double length = r != 0 ? d.value() / r : 0;
    const double seconds = start + normalized_time * length;
    return opentime::RationalTime(seconds * r, r);
}

// One readable axis is enough; the other then takes its default. Only when neither has a value is
// there no adjustment.
std::optional<PairAdjustment> aaf_pair(const otio::Clip& clip, OperationNames operation_names,
                                        std::string_view x_name, std::string_view y_name,
                                        std::pair<double, double> default_pair) {
    const otio::AnyDictionary* parameters = aaf_effect_parameters(clip, operation_names);
    if (!parameters) return std::nullopt;
    const AafParameter x = parameter_named(*parameters, x_name), y = parameter_named(*parameters, y_name);
    if (!x.value && !y.value) return std::nullopt;
    PairAdjustment adjustment{x.value.value_or(default_pair.first), y.value.value_or(default_pair.second), {}};
    const auto time = [&](double t) { return aaf_keyframe_time(clip, t); };
    // With both axes keyed, a keyframe needs a value of each, so they are paired only where their
    // times agree. X keyed at 0 and 1 with Y at 0 and 0.5 gives no keyframes, and the pair stays
    // at its constant values.
    if (!x.points.empty() && !y.points.empty()) {
        const auto xs = points_by_time(x.points), ys = points_by_time(y.points);
        if (same_times(xs, ys))
            for (const auto& [t, xv] : xs) adjustment.keyframes.push_back({time(t), xv, ys.at(t)});
    } else if (!x.points.empty()) {
        // Only X moves, so Y is held at its constant or default in each keyframe; the branch below
        // mirrors this. That branch also runs when neither axis is keyed, and then adds nothing.
        for (const auto& p : x.points) adjustment.keyframes.push_back({time(p.time), p.value, adjustment.y});
    } else {
        for (const auto& p : y.points) adjustment.keyframes.push_back({time(p.time), adjustment.x, p.value});
    }
    return adjustment;
}

// `conversion` is applied to the constant and to each keyframe separately, so it must not depend
// on the other values.
std::optional<ScalarAdjustment> aaf_scalar(const otio::Clip& clip, OperationNames operation_names,
                                            std::initializer_list<std::string_view> parameter_names,
                                            const std::function<double(double)>& conversion) {
    const otio::AnyDictionary* parameters = aaf_effect_parameters(clip, operation_names);
    if (!parameters) return std::nullopt;
    const otio::Any* value = nullptr;
    // The first name present decides, even if its value turns out unreadable; later names are not
    // tried then. If no name is present, `value` ends up null and the result is empty.
    for (std::string_view name : parameter_names)
        if ((value = parameters->get(name))) break;
    const AafParameter parameter = aaf_parameter(value);
    if (!parameter.value) return std::nullopt;
    ScalarAdjustment adjustment{conversion(*parameter.value), {}};
    for (const auto& p : parameter.points)
        adjustment.keyframes.push_back({aaf_keyframe_time(clip, p.time), conversion(p.value)});
    return adjustment;
}

std::optional<PairAdjustment> aaf_scale(const otio::Clip& clip) {
    return aaf_pair(clip, AAF_SCALE, "ScaleX", "ScaleY", {1.0, 1.0});
}

// The choice is for the scale as a whole: once FCP7 gives one, the AAF scale is not looked at, not
// even for keyframes.
std::optional<PairAdjustment> scale_adjustment(const otio::Clip& clip) {
    auto scale = fcp7_scale(clip);
    return scale ? scale : aaf_scale(clip);
}

// Each of the four parts falls back to AAF by itself, so a clip can take its scale from one format
// and its rotation from the other. A part found in neither stays empty.
TransformValues transform_adjustment(const otio::Clip& clip) {
    TransformValues t;
    t.scale = scale_adjustment(clip);
    t.position = fcp7_coordinate(clip, "center");
    if (!t.position) t.position = aaf_pair(clip, AAF_POSITION, "Position OffsetX", "Position OffsetY", {0.0, 0.0});
    t.rotation = fcp7_scalar(clip, "basic", "rotation");
    if (!t.rotation) t.rotation = aaf_scalar(clip, AAF_ROTATION, {"Rotation"}, identity);
    t.anchor = fcp7_coordinate(clip, "centerOffset");
    if (!t.anchor) t.anchor = aaf_pair(clip, AAF_ANCHOR, "Anchor OffsetX", "Anchor OffsetY", {0.0, 0.0});
    return t;
}

// Both sources end up as a fraction with 1 for fully opaque: FCP7 percentages are divided by 100,
// and AAF values go through `opacity_fraction`.
std::optional<ScalarAdjustment> opacity_adjustment(const otio::Clip& clip) {
    auto opacity = fcp7_scalar(clip, "opacity", "opacity", 100);
    if (opacity) return opacity;
    return aaf_scalar(clip, AAF_OPACITY, {"Opacity", "Opacity Level", "Level"}, opacity_fraction);
}

namespace {

// One gain operation's gain over the clip, as a linear factor.
std::optional<ScalarAdjustment> gain_of(const otio::Clip& clip, const otio::AnyDictionary& parameters) {
    const otio::Any* amplitude = parameters.get("Amplitude multiplier");
    if (!amplitude) amplitude = parameters.get("Amplitude");
    const AafParameter gain = aaf_parameter(amplitude);
    // Media Composer keeps the clip gain constant and its automation as a ratio to it.
    const AafParameter ratio = aaf_parameter(parameters.get("AvidControlClipRatio"));
    if (!gain.value && !ratio.value) return std::nullopt;
    const double base = gain.value.value_or(1);
    // Keyframes of the ratio take precedence over those of the gain. Ratio points are relative and
    // need the factor `base`, while gain points are already absolute: a gain of 0.5 with ratio
    // points 1 and 0.8 gives keyframes 0.5 and 0.4.
    const auto& points = ratio.points.empty() ? gain.points : ratio.points;
    const double factor = ratio.points.empty() ? 1 : base;
    ScalarAdjustment adjustment{base * ratio.value.value_or(1), {}};
    for (const auto& p : points) adjustment.keyframes.push_back({aaf_keyframe_time(clip, p.time), factor * p.value});
    return adjustment;
}

// A gain's curve over seconds: its keyframes, or its one value everywhere.
std::vector<numeric::KeyPoint> curve_of(const ScalarAdjustment& a) {
    std::vector<numeric::KeyPoint> points;
    for (const auto& k : a.keyframes) points.push_back({k.time.to_seconds(), k.value});
    // Gives an unkeyed gain a curve too, so that `product` can evaluate both sides the same way.
    if (points.empty()) points.push_back({0, a.value});
    return points;
}

// Two gains that both act: their product, keyed wherever either is.
ScalarAdjustment product(const ScalarAdjustment& a, const ScalarAdjustment& b) {
    // For example, a gain keyed from 1 at 0 s to 0.5 at 2 s, times a constant 0.5, gives 0.5 at 0
    // s and 0.25 at 2 s. Two unkeyed gains give no keyframes, only the product of their values.
    ScalarAdjustment out{a.value * b.value, {}};
    std::vector<opentime::RationalTime> times;
    for (const auto* keyed : {&a, &b})
        for (const auto& k : keyed->keyframes) times.push_back(k.time);
    // Times are compared in seconds because their rates may differ. The sort has to come before
    // `std::unique`, which removes only neighbouring duplicates.
    std::stable_sort(times.begin(), times.end(),
                     [](const auto& x, const auto& y) { return x.to_seconds() < y.to_seconds(); });
    times.erase(std::unique(times.begin(), times.end(),
                            [](const auto& x, const auto& y) { return x.to_seconds() == y.to_seconds(); }),
                times.end());
    const auto first = curve_of(a), second = curve_of(b);
    for (const auto& t : times)
        out.keyframes.push_back({t, numeric::value_held_on_lines(first, t.to_seconds()) *
                                        numeric::value_held_on_lines(second, t.to_seconds())});
    return out;
}

} // namespace

std::optional<ScalarAdjustment> aaf_gain(const otio::Clip& clip) {
    // A clip's own gain and that of each nest it plays in all act.
    std::optional<ScalarAdjustment> total;
    // Operations without a readable gain are passed over; the result is empty only if none has
    // one.
    for (const auto* effect : aaf_effects(clip, AAF_GAIN))
        if (const auto gain = gain_of(clip, map_or_empty(effect->get("Parameters"))))
            total = total ? product(*total, *gain) : *gain;
    return total;
}

// Looks at every enabled effect, whatever its id, since the parameter name alone marks the gain.
// Decibels add up as factors multiply: 20 dB is a factor of 10, and a further -20 dB brings it
// back to 1. Empty means no gain was found, as opposed to a factor of 1.
std::optional<double> fcp7_clip_gain(const otio::Clip& clip) {
    std::optional<double> gain;
    for (const auto& effect : clip.effects()) {
        if (!effect->enabled()) continue;
        const otio::AnyDictionary& e = map_or_empty(effect->metadata().get("fcp_xml"));
        for (const auto* parameter : maps_of(e.get("parameter"))) {
            if (metadata_text(parameter->get("parameterid")) != "Gain(dB)") continue;
            if (const auto db = any_number(parameter->get("value"))) gain = gain.value_or(1) * std::pow(10.0, *db / 20);
        }
    }
    return gain;
}

// A track's filters are still raw maps in its metadata, not effects as on a clip, so `enabled` and
// the effect id are read from the map here. The clip must be a direct child of the track. A keyed
// level is passed over, as the result is a single factor.
std::optional<double> fcp7_track_level(const otio::Clip& clip) {
    const auto* track = dynamic_cast<const otio::Track*>(clip.parent());
    if (!track) return std::nullopt;
    const otio::AnyDictionary& t = map_or_empty(track->metadata().get("fcp_xml"));
    for (const auto* filter : maps_of(t.get("filter"))) {
        // Off, as the reader reads a clip's filter, unless its `enabled` says true.
        if (const otio::Any* on = filter->get("enabled"); on && !text::equal_ignoring_case(metadata_text(on), "true"))
            continue;
        const otio::AnyDictionary& e = map_or_empty(filter->get("effect"));
        if (!text::equal_ignoring_case(metadata_text(e.get("effectid")), "audiolevels")) continue;
        for (const auto* parameter : maps_of(e.get("parameter")))
            if (metadata_text(parameter->get("parameterid")) == "level" && !parameter->get("keyframe"))
                return any_number(parameter->get("value"));
    }
    return std::nullopt;
}

// Multiplies the constant levels of the audio levels filters after the first. Two further filters
// at 0.5 give 0.25; keyed ones add nothing to the factor.
std::optional<double> fcp7_further_levels(const otio::Clip& clip) {
    std::optional<double> factor;
    bool first = true;
    for (const auto& effect : clip.effects()) {
        if (!effect->enabled()) continue;
        const otio::AnyDictionary& e = map_or_empty(effect->metadata().get("fcp_xml"));
        if (!text::equal_ignoring_case(metadata_text(e.get("effectid")), "audiolevels")) continue;
        // The first enabled one is what `fcp7_parameter` finds and `volume_adjustment` already
        // uses. Both must skip disabled effects in the same way, or a level would be counted twice
        // or lost.
        if (std::exchange(first, false)) continue;
        for (const auto* parameter : maps_of(e.get("parameter")))
            if (metadata_text(parameter->get("parameterid")) == "level" && !parameter->get("keyframe"))
                if (const auto level = any_number(parameter->get("value"))) factor = factor.value_or(1) * *level;
    }
    return factor;
}

// The clip's own level comes from FCP7 or, failing that, from the AAF gains; the three FCP7
// factors then apply to either.
std::optional<ScalarAdjustment> volume_adjustment(const otio::Clip& clip) {
    auto volume = fcp7_scalar(clip, "audiolevels", "level");
    if (!volume) volume = aaf_gain(clip);
    // Premiere's clip gain, its track's volume and the levels of a nest the clip
    // plays in are filters of their own: each scales the levels and their keyframes alike.
    for (const auto factor : {fcp7_clip_gain(clip), fcp7_track_level(clip), fcp7_further_levels(clip)}) {
        if (!factor) continue;
        // A factor without a level of the clip's own starts from 1, which leaves the sound
        // unchanged.
        if (!volume) volume = ScalarAdjustment{1, {}};
        volume->value *= *factor;
        for (auto& k : volume->keyframes) k.value *= *factor;
    }
    if (!volume) return std::nullopt;
    // Has to follow all the multiplying, since the factors are linear: a level of 0.5 with a gain
    // of 2 gives 1, which is 0 dB.
    volume->value = linear_to_db(volume->value);
    for (auto& k : volume->keyframes) k.value = linear_to_db(k.value);
    return volume;
}

namespace {

// Maps 0, 0.5 and 1 to -100, 0 and 100, the same scale on which `pan_adjustment` reads an FCP7
// pan.
double pan_amount(double pan) { return (pan - 0.5) * 200; }

// The frames per second of an "n/d" or "n" edit rate text.
std::optional<double> rate_of(const otio::Any* rate) {
    const auto* text = rate ? rate->as<std::string>() : nullptr;
    if (!text) return std::nullopt;
    const std::size_t slash = text->find('/');
    const auto num = number_from_text(text->substr(0, slash));
    const auto den = slash == std::string::npos ? std::optional<double>(1) : number_from_text(text->substr(slash + 1));
    // Written as `!(x > 0)` so that NaN is refused along with zero and negative numbers.
    // "24000/1001" gives about 23.976; without a slash the denominator is 1.
    if (!num || !den || !(*num > 0) || !(*den > 0)) return std::nullopt;
    return *num / *den;
}

// The track's pan under the clip: its value at the clip's first frame, its key points
// inside the clip and its value at the clip's end, in the clip's source time.
std::optional<ScalarAdjustment> track_pan(const otio::Clip& clip) {
    // Point times pass through three scales: a fraction of the effect's length, frames on the
    // track, and frames of the clip's source. With 24 for both rates and a length of 240, a point
    // at 0.5 is track frame 120; under a clip that starts at track frame 100 and source frame 10,
    // it lands on source frame 30.
    const auto* track = dynamic_cast<const otio::Track*>(clip.parent());
    if (!track || !clip.source_range()) return std::nullopt;
    const otio::AnyDictionary* effect = aaf_effect(*track, AAF_PAN);
    if (!effect) return std::nullopt;
    const AafParameter pan = aaf_parameter(map_or_empty(effect->get("Parameters")).get("Pan"));
    if (!pan.value) return std::nullopt;
    ScalarAdjustment adjustment{pan_amount(*pan.value), {}};
    const auto length = any_number(effect->get("Length"));
    const auto edit_rate = rate_of(map_or_empty(track->metadata().get("AAF")).get("EditRate"));
    // Without points there is nothing to place, and without the length or the edit rate they
    // cannot be placed, so the constant pan stands alone.
    if (pan.points.empty() || !length || !edit_rate) return adjustment;
    // In frames of the clip; an edit rate that the clip's rate writes as a decimal is that rate.
    const double rate = clip.duration().rate();
    // For example, an edit rate of 48000 at 24 frames per second is 2000 units per frame, so a
    // length of 48000 units covers 24 frames.
    double edit_units_per_frame = *edit_rate / rate;
    // An edit rate of 24000/1001 against a clip rate of 23.976 differs by about one part in a
    // million and becomes exactly 1. A real difference, such as 24 against 23.976, is about one in
    // a thousand and is kept.
    if (std::fabs(edit_units_per_frame - 1) < 1e-4) edit_units_per_frame = 1;
    std::vector<numeric::KeyPoint> points;
    for (const AafPoint& p : pan.points) points.push_back({p.time * *length / edit_units_per_frame, p.value});
    // Both the interpolation and the keyframes added in order below rely on points sorted by time.
    std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
    const auto value_at = [&](double t) { return numeric::value_held_on_lines(points, t); };
    const double from = track->range_of_child(&clip).start_time().value_rescaled_to(rate);
    const double to = from + clip.duration().value();
    const double start = clip.source_range()->start_time().value_rescaled_to(rate);
    const auto keyframe = [&](double t, double pan_value) {
        adjustment.keyframes.push_back({opentime::RationalTime(start + t - from, rate), pan_amount(pan_value)});
    };
    adjustment.value = pan_amount(value_at(from));
    keyframe(from, value_at(from));
    // The bounds are strict because the clip's two ends get keyframes of their own; a point lying
    // exactly on one would otherwise be written twice.
    for (const numeric::KeyPoint& p : points)
        if (from < p.time && p.time < to) keyframe(p.time, p.value);
    keyframe(to, value_at(to));
    // A pan that does not move under this clip needs only its value, even if the track's pan moves
    // elsewhere.
    if (std::all_of(adjustment.keyframes.begin(), adjustment.keyframes.end(),
                    [&](const ScalarKeyframe& k) { return is_close(k.value, adjustment.value); }))
        adjustment.keyframes.clear();
    return adjustment;
}

} // namespace

std::optional<ScalarAdjustment> pan_adjustment(const otio::Clip& clip, bool one_channel) {
    // Divisor 0.01 multiplies by 100, so -1 becomes -100. An FCP7 pan settles the matter: on a
    // clip that is not `one_channel` the result is empty, and the AAF pans are not consulted.
    if (auto pan = fcp7_scalar(clip, "audiopan", "pan", 0.01)) return one_channel ? pan : std::nullopt;
    auto pan = aaf_scalar(clip, AAF_PAN, {"Pan"}, pan_amount);
    // The clip's own pan replaces that of its track; the two are not added.
    return pan ? pan : track_pan(clip);
}

// Values beyond 1 in size are taken as percentages: 50 becomes 0.5, while 0.5 and 1 stay as they
// are, so 1 means full opacity and not one percent.
double opacity_fraction(double value) { return std::fabs(value) > 1 ? value / 100 : value; }

// Zero and negative gains have no logarithm and get -100 instead. A gain of 1 is 0 dB, and 0.5 is
// about -6.02 dB.
double linear_to_db(double gain) { return gain <= 0 ? -100.0 : 20 * std::log10(gain); }

// Values that are zero but for rounding, and negative zero, are written as "0" and not as
// something like "-0" or "1e-17". Ten significant digits also hide rounding noise: 0.1 + 0.2 comes
// out as "0.3".
std::string format_number(double value) {
    if (std::fabs(value) < 1e-12) value = 0;
    return fmt::format("{:.10g}", value);
}

std::string pair_string(double x, double y) { return format_number(x) + " " + format_number(y); }

// The tolerance is relative, so nothing but 0 itself is close to 0. With a default of 0, even a
// tiny value counts as a change in the two functions below.
bool is_close(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b)); }

// One axis off its default is enough, in the constant or in any keyframe. The keyframes have to be
// checked as well, because an adjustment can rest at the default and still move.
bool pair_changed(const std::optional<PairAdjustment>& adjustment, std::pair<double, double> default_pair) {
    if (!adjustment) return false;
    const auto differs = [&](double x, double y) {
        return !is_close(x, default_pair.first) || !is_close(y, default_pair.second);
    };
    return differs(adjustment->x, adjustment->y) ||
           std::any_of(adjustment->keyframes.begin(), adjustment->keyframes.end(),
                       [&](const PairKeyframe& k) { return differs(k.x, k.y); });
}

// The counterpart of `pair_changed` for one value. `default_value` must be on the adjustment's own
// scale, so for a result of `volume_adjustment` it is in decibels.
bool scalar_changed(const std::optional<ScalarAdjustment>& adjustment, double default_value) {
    if (!adjustment) return false;
    return !is_close(adjustment->value, default_value) ||
           std::any_of(adjustment->keyframes.begin(), adjustment->keyframes.end(),
                       [&](const ScalarKeyframe& k) { return !is_close(k.value, default_value); });
}

} // namespace fcpx_xml
