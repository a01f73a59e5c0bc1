/*
 * Turns the compositions of an AAF document into timelines: tracks of clips, gaps, transitions and
 * stacks, with effects, markers and source times. build_timelines picks the mobs and hands each to
 * one shared Builder, whose timeline() makes tracks from the picture and sound slots and then
 * attaches the event slots' markers to them. Below a slot, segment() dispatches on the class of
 * each component and recurses through sequences, operation groups and nested compositions, while
 * source clips are followed down their chain of mobs to a file and its start time. Running state
 * in the Builder counts items, detects compositions that contain themselves, numbers embedded
 * media and remembers clips whose channel choice depends on the finished timeline, so that choice
 * comes last.
 */
#include "aaf/timeline_builder.h"

#include <fmt/format.h>
#include <gmpxx.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "aaf/file_channels.h"
#include "aaf/metadata.h"
#include "aaf/time_warp.h"
#include "base/errors.h"
#include "numeric/nearest_double.h"
#include "otio/effect_keyframes.h"
#include "otio/source_channels.h"

namespace aaf {

using otio::AnyDictionary;
using otio::Composable;
using otio::Item;
using otio::Retainer;
using opentime::RationalTime;
using opentime::TimeRange;

namespace {

// Bounds the recursion through segment(). Nested compositions pass their depth on, so the limit
// covers the whole nesting and not each composition by itself; a deeper tree ends in an AafError
// instead of using up the call stack.
constexpr int max_segment_depth = 64;
// Limits how many mobs master_clip follows from one source clip. A longer chain is not an error:
// the walk stops and the offsets gathered so far are used.
constexpr int max_chain_links = 32;
// Nested compositions can repeat their contents; past this the file is refused.
constexpr std::size_t max_items = 2'000'000;
constexpr int64_t max_edit_units = int64_t{1} << 53;  // exact in a double

// A rate in edit units per second, kept as a fraction so that 1001-based rates lose nothing in
// conversions. The default 0/0 stands for "no rate". seconds_per_unit() puts num in the
// denominator, so valid() has to hold before it is called; the callers that build segments test
// this first.
struct Rate {
    int32_t num = 0;
    int32_t den = 0;
    bool valid() const { return num > 0 && den > 0; }
    double value() const { return static_cast<double>(num) / static_cast<double>(den); }
    mpq_class seconds_per_unit() const { return mpq_class(den, num); }
};

// Avid writes NTSC rates as decimals (23976/1000, 11988/100); they mean the 1001-based rates.
Rate exact_ntsc(Rate r) {
    // Rates above 121 are sample rates such as 48000 and are left as they are, as are invalid
    // rates and those already over 1001.
    if (!r.valid() || r.den == 1001 || r.value() > 121) return r;
    // Finds the whole rate that the value may be the NTSC form of. For 23976/1000, 23.976 * 1.001
    // is 23.999976, which rounds to 24, and 24000/1001 is 23.976024.
    const double whole = std::round(r.value() * 1.001);
    const double ntsc = whole * 1000 / 1001;
    // A value that is itself whole, such as 25, stays, and so does one further than one part in
    // ten thousand from the NTSC rate. 23.976 is 0.024 away from 24 and 0.000024 from 24000/1001,
    // so it passes both tests and becomes 24000/1001.
    if (std::abs(r.value() - whole) < 1e-3 || std::abs(r.value() - ntsc) > ntsc * 1e-4) return r;
    return Rate{static_cast<int32_t>(whole) * 1000, 1001};
}

// What a track can hold here. Slots of kind other give no track in timeline(); deeper down, a
// stack's tracks are named "Audio" for audio and "Video" for both remaining kinds.
enum class Kind { video, audio, other };

// A start timecode as a slot stores it. The start counts the slot's edit units, not frames: at a
// rate of 48000 a start of one hour is 172800000. Multiplying it by the rate's seconds_per_unit()
// makes starts from slots of different rates comparable.
struct Timecode {
    int64_t start = 0;  // in units of the slot's rate
    Rate rate;          // the slot's edit rate
    // The frames per second and the drop flag matter where the slot runs at a sample rate, as
    // sequence_rate then derives the frame rate from them.
    int64_t fps = 0;
    bool drop = false;
};

// Merges two dictionaries through a std::map. The extra entries are written second, so where both
// hold a key, such as "Name" or "ClassName", the extra value wins over the one decoded from the
// file.
AnyDictionary with(AnyDictionary base, std::map<std::string, otio::Any> extra) {
    std::map<std::string, otio::Any> all;
    for (auto& [k, v] : base) all[k] = std::move(v);
    for (auto& [k, v] : extra) all[k] = std::move(v);
    return sorted(std::move(all));
}

// Puts the map under the "AAF" key of an item's metadata. operation_id, worth_keeping,
// operation_group and the marker code in timeline() look for their values under that key, so
// changing it means changing them too.
AnyDictionary aaf_entry(AnyDictionary map) {
    AnyDictionary m;
    m["AAF"] = std::move(map);
    return m;
}

// Media URLs as written, with "file://" in front when absent and forward slashes.
std::string media_url(std::string url) {
    // The slashes are turned before the prefix test, so a URL written as "file:\\server\a.wav"
    // counts as having its prefix and gets no second one.
    std::replace(url.begin(), url.end(), '\\', '/');
    return url.rfind("file://", 0) == 0 ? url : "file://" + url;
}

// Builds the timelines of one document. It keeps a reference to the document, which must outlive
// it. One Builder serves all chosen mobs in turn: the item count and the placeholder numbers run
// on from one timeline to the next, while the first-channel clips are cleared at the end of each.
class Builder {
public:
    explicit Builder(const Document& doc) : _doc(doc), _meta(doc) {}

    Retainer<otio::Timeline> timeline(const Object& mob);

private:
    using Items = std::vector<Retainer<Composable>>;

    Items segment(const Object& seg, Rate rate, int depth);
    Items sequence(const Object& seq, Rate rate, int depth);
    Items source_clip(const Object& sc, Rate rate, int depth);
    Items operation_group(const Object& og, Rate rate, int depth);
    Items nested_composition(const Object& sc, const Object& comp, Rate rate, int depth);
    Items missing_source(const Object& sc, Rate rate, const std::string& name);
    Retainer<otio::Clip> master_clip(const Object& sc, const Object& mob, const Object& slot, Rate rate);
    Retainer<otio::MediaReference> media_reference(const Object* file_mob, const std::string& url);
    std::optional<TimeRange> file_range(const Object& file_slot, const mpq_class& first_frame_seconds) const;
    Retainer<otio::Effect> effect(const Object& og);
    bool is_dissolve(const Object& og) const;
    bool is_time_warp(const Object& og) const;
    bool is_channel_combiner(const Object& og) const;
    bool is_avid_clip(const Object& segment) const;
    std::vector<Items> combine_channels(std::vector<Items> inputs);
    // Channel 1 of a file that declares no channels plays that channel only where
    // the timeline plays a further channel of the same file on its own.
    void select_first_channels(const otio::Timeline& timeline);
    Retainer<otio::Marker> marker(const Object& event, Rate rate, const Object& slot);
    Retainer<otio::Stack> stack_of_tracks(const std::vector<Items>& layers, Kind kind, int64_t length, Rate rate);

    // The tracks of a slot, each with its track number (a layer's is its place in the scope).
    std::vector<std::pair<int64_t, Retainer<otio::Track>>> slot_tracks(const Object& slot, const Object& top, Rate rate,
                                                                        Kind kind);
    std::optional<Timecode> slot_timecode(const Object& slot) const;
    // The timecode of the slot numbered 1 holding one.
    std::optional<Timecode> primary_timecode(const Object& mob) const;
    // The primary timecode, else the first slot's that holds one.
    std::optional<Timecode> composition_timecode(const Object& mob) const;
    Rate sequence_rate(const Object& mob, const std::optional<Timecode>& tc) const;
    const Object* find_slot(const Object& mob, int64_t slot_id) const;
    const Object* first_source_clip(const Object& seg, int depth) const;
    std::string locator_url(const Object& source_mob) const;
    Rate edit_rate(const Object& slot) const;
    Kind kind_of(const Object& component) const;
    std::string media_kind(const Object& component) const;
    int64_t length(const Object& component) const;
    int64_t position(const Object& obj, uint16_t pid) const;
    RationalTime time(int64_t units, Rate rate) const { return RationalTime(static_cast<double>(units), rate.value()); }
    void count_items(std::size_t n);

    const Document& _doc;
    Metadata _meta;
    std::set<const Object*> _open_compositions;  // the nesting path, against cycles
    std::map<const Object*, int> _placeholders;
    std::map<const otio::Clip*, int64_t> _file_channel_counts;  // of clips that play one channel of a file
    // Clips of channel 1 of a file whose channels are unknown, not combined with further channels.
    std::map<const otio::Clip*, Retainer<otio::Clip>> _first_channels;
    // Total over all timelines this Builder makes, since the limit is meant for the whole result
    // and not for a single composition.
    std::size_t _items = 0;
};

// Called wherever timeline items are created, with the number of items about to be made or just
// made. A total of exactly max_items passes and the next item throws. Without this, a few
// compositions that each use the next one twice would double the output at each level.
void Builder::count_items(std::size_t n) {
    _items += n;
    if (_items > max_items)
        throw convert::AafError(fmt::format("the compositions expand to more than {} items", max_items));
}

// Reads a time property and treats an absent one as 0. Every start, length and cut point read
// through here is therefore within plus or minus 2^53, so the cast in time() does not round it and
// sums of a few of them cannot overflow int64_t.
int64_t Builder::position(const Object& obj, uint16_t pid) const {
    int64_t v = _doc.integer(obj, pid).value_or(0);
    if (v > max_edit_units || v < -max_edit_units)
        throw convert::AafError(fmt::format("time value {} of '{}' is out of range", v, obj.path));
    return v;
}

// A negative stored length becomes 0, so no range built from it has a negative duration.
int64_t Builder::length(const Object& component) const { return std::max<int64_t>(0, position(component, pid_length)); }

// Event slots keep their rate in a property of their own, tried second. With neither property the
// result is the invalid Rate{}, which callers must check before they divide by it.
Rate Builder::edit_rate(const Object& slot) const {
    auto r = _doc.rational(slot, pid_edit_rate);
    if (!r) r = _doc.rational(slot, pid_event_edit_rate);
    return r ? exact_ntsc(Rate{r->first, r->second}) : Rate{};
}

Kind Builder::kind_of(const Object& component) const {
    static const std::set<Auid> pictures = {Auid::parse("01030202-0100-0000-060e-2b3404010101"),
                                            Auid::parse("6f3c8ce1-6cef-11d2-807d-006008143e6f"),
                                            Auid::parse("05cba732-1daa-11d3-80ad-006008143e6f")};
    static const std::set<Auid> sounds = {Auid::parse("01030202-0200-0000-060e-2b3404010101"),
                                          Auid::parse("78e1ebe1-6cef-11d2-807d-006008143e6f"),
                                          Auid::parse("0e040101-0101-0000-060e-2b3404010101")};
    // The data definition's id decides first, because it can be compared without looking up the
    // definition. The name decides where the id is not in either set. The key is read in the byte
    // order of the object that stores it, and a key of another size than the 16 bytes of an AUID
    // is passed over.
    auto key = component.weak_key(pid_data_definition);
    if (key && key->size() == 16) {
        ByteReader r(*key, component.big_endian);
        Auid id = r.auid();
        if (pictures.count(id)) return Kind::video;
        if (sounds.count(id)) return Kind::audio;
    }
    std::string name = media_kind(component);
    if (name == "Picture" || name == "LegacyPicture" || name == "PictureWithMatte") return Kind::video;
    if (name == "Sound" || name == "LegacySound" || name == "SoundMasterTrack") return Kind::audio;
    return Kind::other;
}

std::string Builder::media_kind(const Object& component) const {
    const Object* def = _doc.definition(component.weak_key(pid_data_definition));
    std::string name = def ? _doc.string(*def, pid_definition_name).value_or("") : "";
    // Drops the eight characters of a "DataDef_" prefix, so "DataDef_Picture" and "Picture" give
    // the same kind and the same MediaKind in the metadata.
    return name.rfind("DataDef_", 0) == 0 ? name.substr(8) : name;
}

// Returns the first slot with this id. The comparison is between an optional and a number, so a
// slot without an id matches nothing, not even 0.
const Object* Builder::find_slot(const Object& mob, int64_t slot_id) const {
    for (const Object* slot : mob.collection(pid_slots))
        if (_doc.integer(*slot, pid_slot_id) == slot_id) return slot;
    return nullptr;
}

std::optional<Timecode> Builder::slot_timecode(const Object& slot) const {
    const Object* seg = slot.strong(pid_segment);
    if (!seg) return std::nullopt;
    // The timecode may be the slot's segment itself or a component of its sequence. In a sequence
    // the first one is taken and later ones are ignored. A slot without a valid rate gives
    // nothing, so whoever holds a Timecode may divide by its rate.
    const Object* tc = nullptr;
    if (_doc.class_code(*seg) == cls_timecode) tc = seg;
    if (_doc.class_code(*seg) == cls_sequence)
        for (const Object* c : seg->collection(pid_components))
            if (!tc && _doc.class_code(*c) == cls_timecode) tc = c;
    Rate rate = edit_rate(slot);
    if (!tc || !rate.valid()) return std::nullopt;
    return Timecode{position(*tc, pid_timecode_start), rate, _doc.integer(*tc, pid_timecode_fps).value_or(0),
                    _doc.integer(*tc, pid_timecode_drop).value_or(0) != 0};
}

std::optional<Timecode> Builder::primary_timecode(const Object& mob) const {
    // A slot numbered 1 that holds no timecode, such as the first picture or sound track, does not
    // end the search; the loop goes on to the next slot with that number.
    for (const Object* slot : mob.collection(pid_slots))
        if (_doc.integer(*slot, pid_physical_track) == 1)
            if (auto tc = slot_timecode(*slot)) return tc;
    return std::nullopt;
}

std::optional<Timecode> Builder::composition_timecode(const Object& mob) const {
    if (auto tc = primary_timecode(mob)) return tc;
    // Pro Tools numbers no timecode slot; its first one is the session's.
    for (const Object* slot : mob.collection(pid_slots))
        if (auto tc = slot_timecode(*slot)) return tc;
    return std::nullopt;
}

// The composition's own frame rate: its picture's edit rate; without picture the
// timecode's, unless that is a sample rate, then the timecode's frames per second.
Rate Builder::sequence_rate(const Object& mob, const std::optional<Timecode>& tc) const {
    // The first picture slot with a valid rate decides. Event slots are passed over even if their
    // segment counts as picture, since their rate describes the markers and not the frames.
    for (const Object* slot : mob.collection(pid_slots)) {
        const Object* seg = slot->strong(pid_segment);
        if (_doc.class_code(*slot) == cls_event_mob_slot || !seg || kind_of(*seg) != Kind::video) continue;
        if (Rate rate = edit_rate(*slot); rate.valid()) return rate;
    }
    if (!tc) return Rate{};
    // The bound of 121 separates frame rates from sample rates, as in exact_ntsc. For a timecode
    // slot at 48000, 30 frames per second with the drop flag give 30000/1001, and without it 30/1.
    // Values above 1000 are refused, which also keeps the multiplication by 1000 inside int32_t.
    if (tc->rate.value() <= 121) return tc->rate;
    if (tc->fps <= 0 || tc->fps > 1000) return Rate{};
    return tc->drop ? Rate{static_cast<int32_t>(tc->fps) * 1000, 1001} : Rate{static_cast<int32_t>(tc->fps), 1};
}

// Searches depth first for the source clip that leads to the next mob of a derivation chain.
// Wrappers such as effects or essence groups may lie around it, and the first clip found stands
// for the whole slot. Beyond the depth limit it reports no clip rather than throwing, so the chain
// merely ends there.
const Object* Builder::first_source_clip(const Object& seg, int depth) const {
    if (depth > 8) return nullptr;
    switch (_doc.class_code(seg)) {
    case cls_source_clip: return &seg;
    case cls_sequence:
        for (const Object* c : seg.collection(pid_components))
            if (const Object* sc = first_source_clip(*c, depth + 1)) return sc;
        return nullptr;
    case cls_essence_group:
        for (const Object* c : seg.collection(pid_choices))
            if (const Object* sc = first_source_clip(*c, depth + 1)) return sc;
        return nullptr;
    case cls_operation_group:
        for (const Object* c : seg.collection(pid_input_segments))
            if (const Object* sc = first_source_clip(*c, depth + 1)) return sc;
        return nullptr;
    case cls_selector:
        // Only the selected segment is followed; the alternates do not take part in the derivation
        // chain.
        if (const Object* sel = seg.strong(pid_selected)) return first_source_clip(*sel, depth + 1);
        return nullptr;
    default: return nullptr;
    }
}

std::string Builder::locator_url(const Object& source_mob) const {
    const Object* desc = source_mob.strong(pid_essence_description);
    if (!desc) return "";
    // Takes the first network locator with a non-empty URL. Locators of other classes and empty
    // ones are passed over, so an unusable first entry does not hide a later one.
    for (const Object* loc : desc->collection(pid_locator)) {
        if (_doc.class_code(*loc) != cls_network_locator) continue;
        std::string url = _doc.string(*loc, pid_url_string).value_or("");
        if (!url.empty()) return media_url(url);
    }
    return "";
}

// Turns one component into the items that stand for it, all in the slot's rate. A sequence may
// give several items or none, other components usually one. Whatever has no usable content falls
// through the switch to a gap of the same length, because dropping it would move everything after
// it on the track.
Builder::Items Builder::segment(const Object& seg, Rate rate, int depth) {
    if (depth > max_segment_depth)
        throw convert::AafError(fmt::format("segments nest deeper than {} levels at '{}'", max_segment_depth, seg.path));
    switch (_doc.class_code(seg)) {
    case cls_sequence: return sequence(seg, rate, depth);
    case cls_source_clip: return source_clip(seg, rate, depth);
    case cls_operation_group: return operation_group(seg, rate, depth);
    case cls_selector: {
        const Object* selected = seg.strong(pid_selected);
        auto alternates = seg.collection(pid_alternates);
        // An absent selection gets the code cls_none, so the tests below can look at the code
        // without touching a null pointer.
        uint16_t code = selected ? _doc.class_code(*selected) : uint16_t{cls_none};
        // A muted clip: the selection is empty and the clip waits among the alternates.
        if ((code == cls_filler || code == cls_scope_reference || !selected) && !alternates.empty()) {
            Items items = segment(*alternates.front(), rate, depth + 1);
            // Transitions are not Items and have no enabled flag, so the cast passes over them.
            // The muted clip keeps its place and length and can be switched on again.
            for (auto& i : items)
                if (auto item = std::dynamic_pointer_cast<Item>(i)) item->set_enabled(false);
            return items;
        }
        if (selected) return segment(*selected, rate, depth + 1);
        break;
    }
    case cls_essence_group: {
        auto choices = seg.collection(pid_choices);
        // The choices of an essence group are versions of the same material, and the first one
        // stands for the group.
        if (!choices.empty()) return segment(*choices.front(), rate, depth + 1);
        break;
    }
    case cls_nested_scope: {
        std::vector<Items> layers;
        for (const Object* layer : seg.collection(pid_nested_slots)) layers.push_back(segment(*layer, rate, depth + 1));
        // A scope with a single layer is returned as plain items, so it does not add a stack with
        // one track around them.
        if (layers.size() == 1) return layers.front();
        if (!layers.empty()) return {stack_of_tracks(layers, kind_of(seg), length(seg), rate)};
        break;
    }
    default:
        break;
    }
    // Fillers, scope references and anything without media keep their time as gaps.
    count_items(1);
    return {std::make_shared<otio::Gap>(TimeRange(time(0, rate), time(length(seg), rate)))};
}

// Builds the items of a sequence and converts its transitions. In AAF a transition overlaps both
// neighbours, while in the timeline it takes no time and the neighbours meet at the cut. Two clips
// of 50 with a transition of 10 and a cut point of 4 last 90: the first is cut to 44, the second
// to 46, and the transition reaches 4 back and 6 forward.
Builder::Items Builder::sequence(const Object& seq, Rate rate, int depth) {
    Items out;
    int64_t pending_head = 0;  // what a transition takes from the start of the next item
    for (const Object* c : seq.collection(pid_components)) {
        if (_doc.class_code(*c) == cls_transition) {
            int64_t t = length(*c);
            // Clamping keeps both cut and t - cut from going negative, whatever the file says, as
            // they become the trims and the two offsets of the transition.
            int64_t cut = std::clamp<int64_t>(position(*c, pid_cut_point), 0, t);
            // The item before gives up the part after the cut, the item after the part before it.
            if (!out.empty())
                if (auto prev = std::dynamic_pointer_cast<Item>(out.back())) {
                    // Works on the last item of the output, which may come from a component that
                    // gave several. The duration stops at 0 when the transition is longer than the
                    // item. The keyframe call gets the same new duration as the range set after
                    // it.
                    TimeRange r = prev->trimmed_range();
                    double d = std::max(0.0, r.duration().value() - static_cast<double>(t - cut));
                    otio::keep_keyframes_at_their_frames(*prev, 0, d);
                    prev->set_source_range(TimeRange(r.start_time(), RationalTime(d, r.duration().rate())));
                }
            // The next item does not exist yet, so its trim is remembered and applied when the
            // following component has been converted.
            pending_head = cut;
            AnyDictionary meta = with(_meta.of(*c), {{"ClassName", "Transition"}, {"MediaKind", media_kind(*c)}});
            const Object* og = c->strong(pid_transition_operation);
            // The effect is built here just for its name. The transition has no effect list of its
            // own to hold it, and without an operation it is taken as a dissolve.
            std::string name = og ? effect(*og)->name() : "Transition";
            count_items(1);
            out.push_back(std::make_shared<otio::Transition>(
                name, !og || is_dissolve(*og) ? otio::Transition::Type::SMPTE_Dissolve : otio::Transition::Type::Custom,
                time(cut, rate), time(t - cut, rate), aaf_entry(std::move(meta))));
            continue;
        }
        Items items = segment(*c, rate, depth + 1);
        if (pending_head && !items.empty())
            if (auto next = std::dynamic_pointer_cast<Item>(items.front())) {
                TimeRange r = next->trimmed_range();
                // Limits the trim to the item's own duration, so the remaining duration cannot go
                // below 0. The start moves forward by the same amount that the duration loses,
                // which leaves the item's end where it was.
                double head = std::min(static_cast<double>(pending_head), r.duration().value());
                otio::keep_keyframes_at_their_frames(*next, head, r.duration().value() - head);
                next->set_source_range(TimeRange(r.start_time() + RationalTime(head, r.start_time().rate()),
                                                 RationalTime(r.duration().value() - head, r.duration().rate())));
            }
        // Cleared after each component other than a transition, even one that gave no items, so a
        // trim does not reach a later item that the transition does not touch.
        pending_head = 0;
        out.insert(out.end(), items.begin(), items.end());
    }
    // A filler that a fade takes whole leaves nothing to keep.
    std::erase_if(out, [](const Retainer<Composable>& c) {
        // A gap with metadata, markers or effects stays even at zero length. That spares the gaps
        // of missing_source, which carry the metadata of the clip they replace.
        auto gap = std::dynamic_pointer_cast<otio::Gap>(c);
        return gap && gap->duration().value() <= 0 && gap->metadata().empty() && gap->markers().empty() &&
               gap->effects().empty();
    });
    return out;
}

Builder::Items Builder::missing_source(const Object& sc, Rate rate, const std::string& name) {
    // The ClassName "SourceClip" on a gap is what worth_keeping looks for. It sets a gap for lost
    // media apart from plain filler, so a track that holds nothing else is still kept.
    AnyDictionary meta = with(_meta.of(sc), {{"ClassName", "SourceClip"},
                                             {"Name", name},
                                             {"MediaKind", media_kind(sc)}});
    count_items(1);
    return {std::make_shared<otio::Gap>(TimeRange(time(0, rate), time(length(sc), rate)), "",
                                        aaf_entry(std::move(meta)))};
}

Builder::Items Builder::source_clip(const Object& sc, Rate rate, int depth) {
    auto id = _doc.mob_id(sc, pid_source_id);
    // A missing or all-zero mob id names no mob, and an id that the document does not hold gives
    // the same result.
    const Object* mob = id && !id->is_zero() ? _doc.mob(*id) : nullptr;
    if (!mob) return missing_source(sc, rate, "SourceClip Missing Mob");
    int64_t slot_id = _doc.integer(sc, pid_source_slot_id).value_or(0);
    uint16_t code = _doc.class_code(*mob);
    // Compositions are handed on before the slot is looked up, because nested_composition finds
    // and checks the slot itself.
    if (code == cls_composition_mob) return nested_composition(sc, *mob, rate, depth);
    const Object* slot = find_slot(*mob, slot_id);
    std::string mob_name = _doc.string(*mob, pid_mob_name).value_or("");
    if (!slot || (code != cls_master_mob && code != cls_source_mob))
        return missing_source(sc, rate, mob_name.empty() ? "Untitled SourceClip" : mob_name);
    count_items(1);
    return {master_clip(sc, *mob, *slot, rate)};
}

// Makes a clip whose source range counts from the origin of the deepest source reached. Suppose a
// clip starts at 10 at 25 fps, the file mob's own clip starts at 100 and the tape's timecode at
// 90000. The offsets add up to 90100/25 = 3604 seconds, so the clip starts at 90110 and the file's
// available range at 90100. Sums are rational numbers and are rounded once, at the end.
Retainer<otio::Clip> Builder::master_clip(const Object& sc, const Object& mob, const Object& slot, Rate rate) {
    // Walk the derivation chain: the master mob's slot names a file source mob,
    // which names a physical one; source times add up along the way.
    mpq_class offset_seconds = 0;
    mpq_class above_file = 0;  // the part of the offset above the file source mob
    const Object* file_mob = nullptr;
    const Object* file_slot = nullptr;
    std::string url;
    std::set<const Object*> seen;
    const Object* current = &mob;
    const Object* current_slot = &slot;
    // The mob is inserted in seen last, after the null tests. A mob met a second time fails the
    // insert and ends the walk, so a chain that leads back to itself terminates.
    for (int link = 0; current && current_slot && link < max_chain_links && seen.insert(current).second; ++link) {
        if (_doc.class_code(*current) == cls_source_mob) {
            if (!file_mob) {
                file_mob = current;
                file_slot = current_slot;
                // The offset is noted before the file mob's own timecode and source clip are
                // added. Taking it away from the final offset leaves what lies at and below the
                // file, which is the time of the file's first frame.
                above_file = offset_seconds;
            }
            // The first source mob with a URL wins. If the file mob has no locator, one further
            // down the chain supplies the URL, while the name and metadata of the reference still
            // come from the file mob.
            if (url.empty()) url = locator_url(*current);
        }
        // Starts are converted to seconds because each mob on the chain may have a rate of its
        // own. The timecode of the last mob counts too, as it is added before the walk finds out
        // that there is no further clip.
        if (auto tc = primary_timecode(*current)) offset_seconds += tc->start * tc->rate.seconds_per_unit();
        Rate slot_rate = edit_rate(*current_slot);
        const Object* seg = current_slot->strong(pid_segment);
        const Object* next = seg ? first_source_clip(*seg, 0) : nullptr;
        if (!next || !slot_rate.valid()) break;
        offset_seconds += position(*next, pid_start_time) * slot_rate.seconds_per_unit();
        auto id = _doc.mob_id(*next, pid_source_id);
        current = id && !id->is_zero() ? _doc.mob(*id) : nullptr;
        current_slot = current ? find_slot(*current, _doc.integer(*next, pid_source_slot_id).value_or(0)) : nullptr;
    }
    // Converts the seconds back to the rate of the track that uses the clip. This divides by the
    // rate, so callers must pass a valid one.
    mpq_class start = mpq_class(position(sc, pid_start_time)) + offset_seconds / rate.seconds_per_unit();
    start.canonicalize();

    std::string code_name = _doc.class_code(mob) == cls_master_mob ? "MasterMob" : "SourceMob";
    AnyDictionary meta = with(_meta.of(mob), {{"ClassName", code_name}, {"MediaKind", media_kind(sc)}});
    std::string name = _doc.string(mob, pid_mob_name).value_or("");
    auto ref = media_reference(file_mob, url);
    if (file_slot) ref->set_available_range(file_range(*file_slot, offset_seconds - above_file));
    auto clip = std::make_shared<otio::Clip>(name, ref,
                                             TimeRange(RationalTime(numeric::nearest_double(start), rate.value()),
                                                       time(length(sc), rate)),
                                             aaf_entry(std::move(meta)));
    // A clip of one channel of a file that holds several plays that channel only; where
    // the file's channels are unknown, its number is kept for the loss report.
    if (file_slot && kind_of(sc) == Kind::audio) {
        if (auto channel = file_channel(_doc, *file_mob, *file_slot)) {
            otio::set_source_channels(*clip, {channel->count ? std::optional<int64_t>(1) : std::nullopt,
                                              {channel->channel}});
            // Kept for combine_channels, which compares the number of selected channels with it to
            // see when a clip plays its whole file. The source id is set under the same condition,
            // so a selection without one means that the number of channels is unknown.
            if (channel->count) _file_channel_counts[clip.get()] = *channel->count;
        } else if (is_first_of_unknown_channels(_doc, *file_mob, *file_slot)) {
            // Whether channel 1 must be selected depends on the other clips of the timeline, so
            // the clip is set aside for select_first_channels. The map's second member shares
            // ownership, which keeps the pointer used as key valid.
            _first_channels.emplace(clip.get(), clip);
        }
    }
    return clip;
}

std::optional<TimeRange> Builder::file_range(const Object& file_slot, const mpq_class& first_frame_seconds) const {
    // The file's slot holds all of its media; its first frame sits where the chain below it says.
    Rate rate = edit_rate(file_slot);
    const Object* seg = file_slot.strong(pid_segment);
    int64_t len = seg ? length(*seg) : 0;
    if (!rate.valid() || len <= 0) return std::nullopt;  // unknown, not empty
    // The start is given in the file slot's own rate, which may differ from the track's. The 3604
    // seconds of a file slot at 48000 become 172992000, and the length is already in that unit.
    mpq_class start = first_frame_seconds / rate.seconds_per_unit();
    start.canonicalize();
    return TimeRange(RationalTime(numeric::nearest_double(start), rate.value()), time(len, rate));
}

// Chooses the reference by what is known of the media: a URL gives an external reference, essence
// embedded in the file gives a numbered placeholder URL, and anything else a missing reference.
// The file mob may be null, in which case the name and metadata stay empty.
Retainer<otio::MediaReference> Builder::media_reference(const Object* file_mob, const std::string& url) {
    AnyDictionary meta;
    std::string name;
    if (file_mob) {
        std::string mob_name = _doc.string(*file_mob, pid_mob_name).value_or("");
        auto id = _doc.mob_id(*file_mob, pid_mob_id);
        name = !mob_name.empty() ? mob_name : id ? id->text() : "";
        meta = aaf_entry(with(_meta.of(*file_mob), {{"ClassName", "SourceMob"}}));
    }
    Retainer<otio::MediaReference> ref;
    if (!url.empty()) {
        ref = std::make_shared<otio::ExternalReference>(url, std::nullopt, std::move(meta));
    } else if (auto id = file_mob ? _doc.mob_id(*file_mob, pid_mob_id) : std::nullopt;
               id && _doc.essence_embedded(*id)) {
        // Essence inside the AAF file has no path of its own: a numbered placeholder stands for it.
        auto [it, added] = _placeholders.emplace(file_mob, static_cast<int>(_placeholders.size()) + 1);
        ref = std::make_shared<otio::ExternalReference>(fmt::format("file:///{}", it->second), std::nullopt,
                                                        std::move(meta));
    } else {
        ref = std::make_shared<otio::MissingReference>(name, std::nullopt, std::move(meta));
    }
    ref->set_name(name);
    return ref;
}

// Converts a source clip that points at a composition into a stack. The contents are built in the
// rate of the composition's own slot, while the stack's source range is in the rate of the track
// that uses it.
Builder::Items Builder::nested_composition(const Object& sc, const Object& comp, Rate rate, int depth) {
    // The set holds the compositions being expanded at this moment. Each one is taken out again on
    // both ways out of this function, so using a composition twice side by side is allowed and
    // just a nest inside itself throws.
    if (!_open_compositions.insert(&comp).second)
        throw convert::AafError(fmt::format("composition '{}' contains itself", comp.path));
    const Object* slot = find_slot(comp, _doc.integer(sc, pid_source_slot_id).value_or(0));
    std::string name = _doc.string(comp, pid_mob_name).value_or("");
    Rate slot_rate = slot ? edit_rate(*slot) : Rate{};
    const Object* seg = slot ? slot->strong(pid_segment) : nullptr;
    if (!seg || !slot_rate.valid()) {
        _open_compositions.erase(&comp);
        return missing_source(sc, rate, name.empty() ? "Untitled SourceClip" : name);
    }
    // The nest's layers (a NestedScope's slots) each become a full track of the stack.
    std::vector<Items> layers;
    if (_doc.class_code(*seg) == cls_nested_scope)
        for (const Object* layer : seg->collection(pid_nested_slots)) layers.push_back(segment(*layer, slot_rate, depth + 1));
    else
        layers.push_back(segment(*seg, slot_rate, depth + 1));
    _open_compositions.erase(&comp);
    // A subclip is the editor's name for the part of the master clip it shows.
    if (is_avid_clip(sc) && !name.empty())
        for (Items& layer : layers)
            for (auto& item : layer)
                if (auto clip = std::dynamic_pointer_cast<otio::Clip>(item)) clip->set_name(name);
    auto stack = std::make_shared<otio::Stack>(name, TimeRange(time(position(sc, pid_start_time), rate),
                                                               time(length(sc), rate)));
    for (Items& layer : layers) {
        // The layers may share one kind, since the slot in use has one; it is read from the source
        // clip that refers to the nest.
        auto track = std::make_shared<otio::Track>(name, std::nullopt, kind_of(sc) == Kind::audio ? "Audio" : "Video");
        track->set_children(std::move(layer));
        stack->append_child(track);
    }
    // One for the stack and one for each track; the items within the layers were counted when they
    // were made.
    count_items(1 + layers.size());
    return {stack};
}

// Recognises the operation by its id or, where an application uses an id of its own, by its exact
// name.
bool Builder::is_channel_combiner(const Object& og) const {
    static const Auid combiner = Auid::parse("6b46dd7a-132d-4856-ab21-8b751d8462ec");
    const Object* op = _doc.definition(og.weak_key(pid_operation));
    return op && (_doc.auid(*op, pid_definition_id) == combiner ||
                  _doc.string(*op, pid_definition_name).value_or("") == "Audio Channel Combiner");
}

// A source clip of a subclip or of an adjusted clip (a master clip with Media Composer's
// gain or pan of its own): compositions that stand for one clip.
bool Builder::is_avid_clip(const Object& segment) const {
    static const std::set<Auid> clip_usages = {Auid::parse("0d010102-0101-0500-060e-2b3404010101"),
                                               Auid::parse("0d010102-0101-0600-060e-2b3404010101")};
    if (_doc.class_code(segment) != cls_source_clip) return false;
    auto id = _doc.mob_id(segment, pid_source_id);
    const Object* mob = id && !id->is_zero() ? _doc.mob(*id) : nullptr;
    if (!mob || _doc.class_code(*mob) != cls_composition_mob) return false;
    // The usage code tells a clip-like composition from a real nested sequence. nested_composition
    // uses this to rename the clips inside, and operation_group to drop settings that the segment
    // replaces.
    auto usage = _doc.auid(*mob, pid_usage_code);
    return usage && clip_usages.count(*usage);
}

// Reads the operation's identification back from the metadata that effect() stored. Each level is
// tested, so an effect without any of them gives an empty id instead of a null access.
std::string operation_id(const otio::Effect& fx) {
    const auto* aaf = fx.metadata().get("AAF");
    const auto* map = aaf ? aaf->as<AnyDictionary>() : nullptr;
    const auto* operation = map ? map->get("Operation") : nullptr;
    const auto* op_map = operation ? operation->as<AnyDictionary>() : nullptr;
    const auto* id = op_map ? op_map->get("Identification") : nullptr;
    return id && id->as<std::string>() ? *id->as<std::string>() : "";
}

// Media Composer copies a clip's own gain (or pan) onto the segment that cuts it in,
// where the editor may change it: the segment's setting replaces the clip's. Speeds
// compose instead, and are left to flattening.
void drop_superseded(otio::Stack& clip_use, const otio::Effect& fx) {
    const std::string id = operation_id(fx);
    // Effects without an identification would all compare equal, and unrelated ones would be
    // removed, so nothing is dropped in that case.
    if (id.empty()) return;
    for (const auto& item : clip_use.find_children<Item>())
        std::erase_if(item->effects(), [&](const Retainer<otio::Effect>& e) { return e && operation_id(*e) == id; });
}

// An input's first clip with media, or nullptr.
otio::Clip* first_media_clip(const std::vector<Retainer<Composable>>& items) {
    // Looks at the input's own items and not inside stacks, so an input that is a nested stack
    // counts as having no clip of its own.
    for (const auto& i : items)
        if (auto* clip = dynamic_cast<otio::Clip*>(i.get()); clip && clip->media_reference()) return clip;
    return nullptr;
}

// The media of an input's first clip: its URL, else its reference's name; "" without a clip.
std::string media_of(const std::vector<Retainer<Composable>>& items) {
    const otio::Clip* clip = first_media_clip(items);
    if (!clip) return "";
    if (auto ext = std::dynamic_pointer_cast<otio::ExternalReference>(clip->media_reference()))
        return ext->target_url();
    return clip->media_reference()->name();
}

// One input per channel: inputs of one file become the first of them, playing
// the channels of all (the whole file once they are all of its channels, or
// when one of them plays it whole); inputs of other media stay.
std::vector<Builder::Items> Builder::combine_channels(std::vector<Items> inputs) {
    // The first input of each media is kept in its place, and later ones are merged into its clip
    // and left out. For a stereo file, an input with channel 1 is kept, then one with channel 2
    // makes the selection 1 and 2. That equals the file's count of 2, so the selection is removed
    // and the clip plays the whole file.
    std::vector<Items> kept;
    for (Items& in : inputs) {
        const std::string media = media_of(in);
        auto same = std::find_if(kept.begin(), kept.end(), [&](const Items& k) { return media_of(k) == media; });
        if (same == kept.end()) {
            kept.push_back(std::move(in));
            continue;
        }
        otio::Clip* clip = first_media_clip(*same);
        const otio::Clip* other = first_media_clip(in);
        // With no clip on either side there is nothing to merge, and the later input is left out.
        if (!clip || !other) continue;
        _first_channels.erase(clip);  // it plays the channels of both
        auto selection = otio::source_channels(*clip);
        const auto more = otio::source_channels(*other);
        // A clip without a selection plays its whole file, and selections with different source
        // ids cannot be added up. In both cases the kept clip loses its selection and plays
        // everything.
        if (!selection || !more || more->source_id != selection->source_id) {
            clip->metadata().erase(otio::SOURCE_CHANNELS_KEY);
            continue;
        }
        for (int64_t channel : more->channels)
            if (std::find(selection->channels.begin(), selection->channels.end(), channel) == selection->channels.end())
                selection->channels.push_back(channel);
        const auto count = _file_channel_counts.find(clip);
        // The channels were added without duplicates, so their number can be compared with the
        // file's. Where the count is unknown the selection is kept, even if it happens to name
        // every channel.
        if (count != _file_channel_counts.end() && static_cast<int64_t>(selection->channels.size()) == count->second)
            clip->metadata().erase(otio::SOURCE_CHANNELS_KEY);
        else
            otio::set_source_channels(*clip, *selection);
    }
    return kept;
}

bool Builder::is_time_warp(const Object& og) const {
    static const Auid speed_control = Auid::parse("9d2ea890-0968-11d3-8a38-0050040ef7d2");
    const Object* op = _doc.definition(og.weak_key(pid_operation));
    if (!op) return false;
    // Three signs count as a time warp: the flag in the operation's definition, the id of the
    // speed control, or one of the names that applications use. The result decides whether
    // operation_group computes a speed or keeps the effect as it is.
    if (_doc.integer(*op, pid_is_time_warp).value_or(0) != 0 || _doc.auid(*op, pid_definition_id) == speed_control)
        return true;
    std::string name = _doc.string(*op, pid_definition_name).value_or("");
    return name == "Motion Control" || name == "Video Speed Control" || name == "Audio Warp";
}

bool Builder::is_dissolve(const Object& og) const {
    // The baseline video and audio dissolves; applications with ids of their own name theirs so.
    static const std::set<Auid> dissolves = {Auid::parse("0c3bea40-fc05-11d2-8a29-0050040ef7d2"),
                                             Auid::parse("0c3bea41-fc05-11d2-8a29-0050040ef7d2")};
    const Object* op = _doc.definition(og.weak_key(pid_operation));
    if (!op) return false;
    if (auto id = _doc.auid(*op, pid_definition_id); id && dissolves.count(*id)) return true;
    std::string name = _doc.string(*op, pid_definition_name).value_or("");
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 have where char is signed.
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return name.find("dissolve") != std::string::npos;
}

// Makes a plain effect that keeps the operation's decoded metadata. Other code depends on what is
// stored here: operation_group reads "Parameters" without testing for null, and operation_id looks
// up the operation. A group without a definition still gives an effect, with an empty name.
Retainer<otio::Effect> Builder::effect(const Object& og) {
    const Object* op = _doc.definition(og.weak_key(pid_operation));
    std::string name = op ? _doc.string(*op, pid_definition_name).value_or("") : "";
    AnyDictionary meta = with(_meta.of(og), {{"ClassName", "OperationGroup"},
                                             {"Name", name},
                                             {"MediaKind", media_kind(og)},
                                             {"Parameters", _meta.parameters(og)}});
    return std::make_shared<otio::Effect>(name, name, aaf_entry(std::move(meta)));
}

// Gives each layer a track of its own in a stack that shows the time from 0 to len. The items are
// shared with the caller's layers and not copied.
Retainer<otio::Stack> Builder::stack_of_tracks(const std::vector<Items>& layers, Kind kind, int64_t len, Rate rate) {
    auto stack = std::make_shared<otio::Stack>("", TimeRange(time(0, rate), time(len, rate)));
    for (const Items& layer : layers) {
        auto track = std::make_shared<otio::Track>("", std::nullopt, kind == Kind::audio ? "Audio" : "Video");
        track->set_children(layer);
        stack->append_child(track);
    }
    count_items(1 + layers.size());
    return stack;
}

// Converts the inputs first and then attaches the effect. A single input that is one item carries
// the effect itself; several inputs, or an input of several items, go into a stack that carries
// it, and a group without inputs into a gap.
Builder::Items Builder::operation_group(const Object& og, Rate rate, int depth) {
    auto fx = effect(og);
    int64_t len = length(og);
    std::vector<Items> inputs;
    for (const Object* in : og.collection(pid_input_segments)) inputs.push_back(segment(*in, rate, depth + 1));
    if (is_channel_combiner(og)) inputs = combine_channels(std::move(inputs));
    // One input that is one item: the item carries the effect and lasts as long as the group
    // (a time warp consumes a different amount of its source).
    if (inputs.size() == 1 && inputs.front().size() == 1)
        if (auto item = std::dynamic_pointer_cast<Item>(inputs.front().front())) {
            // For a time warp this range tells how much source the input supplies, so it must be
            // read before the range is replaced below.
            TimeRange r = item->trimmed_range();
            RationalTime first = r.start_time();
            if (is_time_warp(og)) {
                // The chained lookups rely on effect() having stored both the "AAF" map and its
                // "Parameters".
                const auto* parameters = fx->metadata().get("AAF")->as<AnyDictionary>()->get("Parameters");
                TimeWarp warp = time_warp(fx->name(), fx->metadata(), *parameters->as<AnyDictionary>(), r,
                                          static_cast<double>(len));
                fx = warp.effect;
                first = warp.first_frame;
            }
            if (auto stack = std::dynamic_pointer_cast<otio::Stack>(item);
                stack && !is_time_warp(og) && is_avid_clip(*og.collection(pid_input_segments).front()))
                drop_superseded(*stack, *fx);
            // The item now lasts as long as the group. For half speed over 50 source frames the
            // group is 100 long, so the range becomes 100 and the warp's speed of 0.5 tells that
            // 50 are consumed. The first frame moves where the warp's map does not begin at 0.
            item->set_source_range(TimeRange(first, time(len, rate)));
            // The inputs were converted before this point, so effects of inner groups already
            // stand in the list and the outer one follows them.
            item->effects().push_back(fx);
            return inputs.front();
        }
    Retainer<Item> holder;
    if (inputs.empty()) {
        count_items(1);
        holder = std::make_shared<otio::Gap>(TimeRange(time(0, rate), time(len, rate)));
    } else {
        holder = stack_of_tracks(inputs, kind_of(og), len, rate);
    }
    holder->effects().push_back(fx);
    return {holder};
}

// Makes a marker whose range is in track time and in the event slot's rate; place_marker later
// moves it to the source time of the item it lands on.
Retainer<otio::Marker> Builder::marker(const Object& event, Rate rate, const Object& slot) {
    std::string comment = _doc.string(event, pid_event_comment).value_or("");
    int64_t len = event.find(pid_length) ? length(event) : 0;  // a point marker
    std::map<std::string, otio::Any> extra = {{"ClassName", _doc.class_name(event)}};
    // The property holds a set of slot ids of four bytes each, and the first is taken as the slot
    // the marker belongs to. Shorter data leaves the entry out.
    if (auto described = event.data(pid_described_slots); described && described->size() >= 4)
        extra["AttachedSlotID"] = int64_t{ByteReader(*described, event.big_endian).u32()};
    if (auto track = _doc.integer(slot, pid_physical_track)) extra["AttachedPhysicalTrackNumber"] = *track;
    AnyDictionary meta = with(_meta.of(event), std::move(extra));
    std::string color = otio::Marker::Color::red;
    if (const auto* attrs = meta.get("CommentMarkerAttributeList"))
        if (const auto* map = attrs->as<AnyDictionary>())
            if (const auto* c = map->get("ATN_CRM_COLOR"))
                if (const auto* text = c->as<std::string>()) {
                    // Colour names are put in upper case, so "Green" becomes "GREEN". An absent or
                    // empty name leaves the default red.
                    std::string upper = *text;
                    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                    if (!upper.empty()) color = upper;
                }
    return std::make_shared<otio::Marker>(comment, TimeRange(time(position(event, pid_event_position), rate),
                                                             time(len, rate)),
                                          color, aaf_entry(std::move(meta)));
}

// A track keeps only what an editor would miss: anything but plain gaps. A gap
// left for an unresolved source stays, so that it can be recovered later.
bool worth_keeping(const otio::Track& track) {
    // The first child that is no gap settles the question, and a transition counts as such a child
    // too. A track without children is not kept.
    for (const auto& child : track.children()) {
        auto gap = std::dynamic_pointer_cast<otio::Gap>(child);
        if (!gap) return true;
        const auto* meta = gap->metadata().get("AAF");
        const auto* map = meta ? meta->as<AnyDictionary>() : nullptr;
        const auto* cls = map ? map->get("ClassName") : nullptr;
        if (cls && cls->as<std::string>() && *cls->as<std::string>() == "SourceClip") return true;
    }
    return false;
}

// Puts a marker (its range in track time) on the first candidate track's item
// under it, in that item's source time; false when no track has an item there.
// Empty space counts only on the storyline track (the first picture track):
// elsewhere it is no element of the edited timeline to hold a marker.
bool place_marker(const std::vector<Retainer<otio::Track>>& candidates, const otio::Track* storyline,
                  const Retainer<otio::Marker>& m) {
    // The marker is changed just before it is attached. When no track takes it, it still holds
    // track time, which the caller relies on when it puts it on a whole track or on the stack.
    const RationalTime at = m->marked_range().start_time();
    for (const auto& track : candidates) {
        const auto ranges = track->range_of_all_children();
        for (const auto& child : track->children()) {
            auto item = std::dynamic_pointer_cast<Item>(child);
            if (!item) continue;  // transitions take no time of their own
            if (track.get() != storyline && dynamic_cast<const otio::Gap*>(item.get())) continue;
            const TimeRange range = ranges.at(child.get());
            // Ranges include their start and exclude their end, so a marker exactly on a cut
            // belongs to the item after it.
            if (at < range.start_time() || !(at < range.end_time_exclusive())) continue;
            const RationalTime first = item->trimmed_range().start_time();
            // Moves the marker from track time to the item's source time. A marker at 120 on an
            // item that covers 100 to 150 and whose source starts at 1000 ends up at 1020. The
            // distance is first converted to the item's rate.
            m->set_marked_range(TimeRange(first + (at - range.start_time()).rescaled_to(first), m->marked_range().duration()));
            item->markers().push_back(m);
            return true;
        }
    }
    return false;
}

// The tracks of a slot whose segment is `top`.
std::vector<std::pair<int64_t, Retainer<otio::Track>>> Builder::slot_tracks(const Object& slot, const Object& top,
                                                                            Rate rate, Kind kind) {
    const Object* seg = &top;
    std::vector<Retainer<otio::Effect>> track_effects;
    // Effects wrapped around a whole sequence (Avid's pan on every audio track) belong to the track.
    while (_doc.class_code(*seg) == cls_operation_group) {
        auto inputs = seg->collection(pid_input_segments);
        if (inputs.size() != 1 || _doc.class_code(*inputs.front()) != cls_sequence) break;
        // The loop goes from the outside in, so each effect found is put in front of those before
        // it. A pan around a gain around a sequence gives gain, then pan, the same inner-first
        // order that operation_group produces.
        track_effects.insert(track_effects.begin(), effect(*seg));
        seg = inputs.front();
    }
    std::vector<Items> layers;
    if (_doc.class_code(*seg) == cls_nested_scope) {
        // Layered video (one layer per track of the source application) becomes one track per layer.
        for (const Object* layer : seg->collection(pid_nested_slots)) layers.push_back(segment(*layer, rate, 1));
    } else {
        // An operation group that did not lead directly to a sequence arrives here unopened, and
        // segment() then attaches its effect to the item or stack inside.
        layers.push_back(segment(*seg, rate, 1));
    }
    std::string name = _doc.string(slot, pid_slot_name).value_or("");
    AnyDictionary meta = with(_meta.of(slot), {{"ClassName", _doc.class_name(slot)},
                                               {"MediaKind", media_kind(*seg)},
                                               {"Name", name.empty() ? "TimelineMobSlot" : name}});
    std::vector<std::pair<int64_t, Retainer<otio::Track>>> tracks;
    // Picture markers refer to this number. A layer uses its place in the scope instead, counted
    // from 1, so the second of three layers gets 2 even if the first is empty and dropped below.
    const int64_t number = _doc.integer(slot, pid_physical_track).value_or(0);
    for (std::size_t i = 0; i < layers.size(); ++i) {
        Items& layer = layers[i];
        auto track = std::make_shared<otio::Track>(name.empty() ? "TimelineMobSlot" : name, std::nullopt,
                                                   kind == Kind::audio ? "Audio" : "Video", aaf_entry(meta));
        track->set_children(std::move(layer));
        // All layers of the slot share the same effect objects, so a change made through one track
        // shows on the others.
        track->effects() = track_effects;
        if (worth_keeping(*track))
            tracks.emplace_back(layers.size() > 1 ? static_cast<int64_t>(i) + 1 : number, track);
    }
    return tracks;
}

// Builds the timeline of one mob in three steps: tracks from the picture and sound slots, then the
// markers, then the choice of first channels. Markers wait because they need the finished tracks,
// and an event slot may come before the slot it describes.
Retainer<otio::Timeline> Builder::timeline(const Object& mob) {
    std::string name = _doc.string(mob, pid_mob_name).value_or("");
    std::string cls = _doc.class_code(mob) == cls_composition_mob ? "CompositionMob" : _doc.class_name(mob);
    AnyDictionary meta = with(_meta.of(mob), {{"ClassName", cls}, {"Name", name}});
    auto tl = std::make_shared<otio::Timeline>(name.empty() ? cls : name, std::nullopt, aaf_entry(std::move(meta)));
    auto tc = composition_timecode(mob);
    if (Rate rate = sequence_rate(mob, tc); rate.valid()) {
        // Converts the start timecode from its slot's units to the sequence rate. A start of
        // 172800000 at 48000 is 3600 seconds, which at 25 fps gives 90000. Without a valid
        // sequence rate the timeline gets no start time.
        mpq_class start = tc ? tc->start * tc->rate.seconds_per_unit() / rate.seconds_per_unit() : mpq_class(0);
        start.canonicalize();
        tl->set_global_start_time(RationalTime(numeric::nearest_double(start), rate.value()));
    }

    std::map<int64_t, Retainer<otio::Track>> by_slot;
    std::vector<std::pair<int64_t, Retainer<otio::Track>>> by_physical;  // picture tracks by track number
    std::vector<std::pair<const Object*, Rate>> event_slots;
    for (const Object* slot : mob.collection(pid_slots)) {
        Rate rate = edit_rate(*slot);
        const Object* seg = slot->strong(pid_segment);
        if (!rate.valid() || !seg) continue;
        if (_doc.class_code(*slot) == cls_event_mob_slot) {
            event_slots.emplace_back(slot, rate);
            continue;
        }
        Kind kind = kind_of(*seg);
        if (kind == Kind::other) continue;  // timecode, edge code, data and marker tracks
        for (auto& [number, track] : slot_tracks(*slot, *seg, rate, kind)) {
            // emplace keeps the first entry, so for a slot with several layers the id stands for
            // the lowest layer that was kept. Markers that describe such a slot reach the other
            // picture layers through by_physical.
            by_slot.emplace(_doc.integer(*slot, pid_slot_id).value_or(-1), track);
            if (kind == Kind::video) by_physical.emplace_back(number, track);
            tl->tracks()->append_child(track);
        }
    }
    // The last resort for markers: picture tracks in slot order, then the remaining ones by slot
    // id.
    std::vector<Retainer<otio::Track>> video_first;
    for (const auto& [number, track] : by_physical) video_first.push_back(track);
    for (const auto& [id, track] : by_slot)
        if (track->kind() != otio::Track::Kind::video) video_first.push_back(track);
    for (const auto& [slot, rate] : event_slots) {
        const Object* seg = slot->strong(pid_segment);
        // An event slot may hold a sequence of events or a single one without a sequence around
        // it.
        std::vector<const Object*> events =
            _doc.class_code(*seg) == cls_sequence ? seg->collection(pid_components) : std::vector<const Object*>{seg};
        for (const Object* e : events) {
            uint16_t code = _doc.class_code(*e);
            if (code != cls_descriptive_marker && code != cls_comment_marker && code != cls_event) continue;
            auto m = marker(*e, rate, *slot);
            // Avid numbers a picture marker's track in its event slot and describes the first
            // picture slot; so that track first, then the slot described, the picture, any track.
            std::vector<Retainer<otio::Track>> candidates;
            // The "AAF" map is there because marker() stores it, but the slot id may be absent,
            // and then no described track is looked up.
            const auto* attached = m->metadata().get("AAF")->as<AnyDictionary>()->get("AttachedSlotID");
            auto it = attached && attached->as<int64_t>() ? by_slot.find(*attached->as<int64_t>()) : by_slot.end();
            const int64_t number = _doc.integer(*slot, pid_physical_track).value_or(0);
            // The event slot's track number counts among picture tracks, so it is used when the
            // marker describes a picture slot or no known one. A marker that describes a sound
            // slot goes to that slot first.
            if (it == by_slot.end() || it->second->kind() == otio::Track::Kind::video)
                for (const auto& [n, track] : by_physical)
                    if (n == number) candidates.push_back(track);
            if (it != by_slot.end()) candidates.push_back(it->second);
            candidates.insert(candidates.end(), video_first.begin(), video_first.end());
            // The first picture track is passed as the storyline, whose gaps may hold markers. A
            // marker that fits no item goes to the described track or, failing that, to the stack
            // of all tracks, with its time unchanged.
            if (!place_marker(candidates, by_physical.empty() ? nullptr : by_physical.front().second.get(), m))
                (it != by_slot.end() ? it->second->markers() : tl->tracks()->markers()).push_back(m);
        }
    }
    select_first_channels(*tl);
    return tl;
}

// Settles the clips that master_clip set aside. If a file has one clip on channel 1 and another
// with channel 2 selected, the first gets channel 1 selected; if no other clip selects a channel
// of that file, it stays without a selection and plays the whole file.
void Builder::select_first_channels(const otio::Timeline& timeline) {
    if (_first_channels.empty()) return;
    const auto url_of = [](const otio::Clip& clip) {
        const auto* ext = dynamic_cast<const otio::ExternalReference*>(clip.media_reference().get());
        return ext ? ext->target_url() : std::string();
    };
    std::set<std::string> set_apart;  // files whose further channels play on their own
    // A selection without a source id is one whose file did not declare its channel count, the
    // same kind of file the clips set aside come from.
    for (const auto& clip : timeline.tracks()->find_children<otio::Clip>())
        if (const auto selection = otio::source_channels(*clip); selection && !selection->source_id)
            set_apart.insert(url_of(*clip));
    // Files are compared by URL. Clips without an external reference have none, and the test for
    // an empty URL keeps them from being matched with each other.
    for (const auto& [key, clip] : _first_channels)
        if (!otio::source_channels(*clip) && set_apart.contains(url_of(*clip)) && !url_of(*clip).empty())
            otio::set_source_channels(*clip, {std::nullopt, {1}});
    // Emptied so that the next timeline of the same Builder decides from its own clips alone.
    _first_channels.clear();
}

bool is_top_level(const Document& doc, const Object& mob) {
    static const Auid top_level = Auid::parse("0d010102-0101-0700-060e-2b3404010101");
    return doc.auid(mob, pid_usage_code) == top_level;
}

} // namespace

// Picks what to convert in three attempts, each made when the one before found nothing:
// compositions marked as top level, then all compositions, then master mobs. A single timeline is
// returned by itself; several, or none at all, come in a collection.
otio::Retainer<otio::SerializableObject> build_timelines(const Document& doc) {
    std::vector<const Object*> chosen;
    auto pick = [&](auto pred) {
        for (const Object* m : doc.mobs())
            if (pred(*m)) chosen.push_back(m);
    };
    pick([&](const Object& m) { return doc.class_code(m) == cls_composition_mob && is_top_level(doc, m); });
    if (chosen.empty()) pick([&](const Object& m) { return doc.class_code(m) == cls_composition_mob; });
    if (chosen.empty()) pick([&](const Object& m) { return doc.class_code(m) == cls_master_mob; });

    // One Builder for all timelines, so the same embedded media has the same placeholder in each
    // and the item limit applies to their sum.
    Builder builder(doc);
    std::vector<Retainer<otio::SerializableObject>> timelines;
    for (const Object* m : chosen) timelines.push_back(builder.timeline(*m));
    if (timelines.size() == 1) return timelines.front();
    return std::make_shared<otio::SerializableCollection>("", std::move(timelines));
}

} // namespace aaf
