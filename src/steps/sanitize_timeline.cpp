/*
 * Chooses one timeline from what an adapter returned and mends it in place. Candidates are ranked
 * by duration, then by how many children their track stack has. Recovery takes the same adapter
 * result and the chosen timeline: the timelines not chosen serve as donors, and a gap left by
 * missing media is filled when exactly one of them offers a clip of its length and sound. The
 * generator step walks the chosen timeline's tracks and puts gaps where a clip has no media to
 * link to. Each change goes into the loss log, and each step sums up in one warning.
 */
#include "steps/sanitize_timeline.h"

#include <fmt/format.h>

#include <cmath>
#include <map>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/errors.h"
#include "base/loss_log.h"
#include "steps/log.h"
#include "steps/loss_sites.h"
#include "text/regex.h"

namespace steps {

namespace {

// Seconds of a time value; a time at rate zero counts its value as seconds.
double seconds(otio::RationalTime t) { return t.rate() == 0 ? t.value() : t.value() / t.rate(); }

// Null when the key or the whole AAF map is missing. The pointer leads into the object's own
// metadata and must not be kept beyond it.
const otio::Any* aaf_value(const otio::SerializableObjectWithMetadata& object, std::string_view key) {
    return aaf_metadata(object).get(key);
}

bool is_text(const otio::Any* value, std::string_view expected) {
    const auto* text = value ? value->as<std::string>() : nullptr;
    return text && *text == expected;
}

// Empty in the loose sense: null, false, zero, or an empty text, list or map.
bool is_empty_value(const otio::Any& value) {
    return std::visit(
        [](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // The last branch calls empty() on whatever type is left, so a new alternative without
            // that method fails to compile until it gets a branch of its own. A NaN does not equal
            // zero and so counts as a value.
            if constexpr (std::is_same_v<T, std::monostate>) return true;
            else if constexpr (std::is_same_v<T, bool>) return !v;
            else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, double>) return v == 0;
            else return v.empty();
        },
        value.value());
}

// Looks at the stack's direct children alone; tracks inside nested compositions are left out.
std::vector<otio::Retainer<otio::Track>> top_level_tracks(const otio::Timeline& timeline, std::string_view kind) {
    std::vector<otio::Retainer<otio::Track>> out;
    for (const auto& child : timeline.tracks()->children())
        if (auto track = std::dynamic_pointer_cast<otio::Track>(child); track && track->kind() == kind)
            out.push_back(track);
    return out;
}

// Rank pairs compare by duration unless the durations are equal, so a duration
// that is not a number never beats another candidate.
bool ranks_above(const std::pair<double, std::size_t>& a, const std::pair<double, std::size_t>& b) {
    // A pair (10, 3) beats (10, 1), while (11, 1) beats both. Equal pairs give false, which lets
    // the earlier candidate stay.
    return a.first != b.first ? a.first > b.first : a.second > b.second;
}

// A clip of the audio tracks with its range in its track and its MobID.
struct AudioSpan {
    // Counted from the start of its track, as a video gap's range is, so the two can be compared.
    otio::TimeRange range;
    std::string mob_id;
};

// The audio clips that carry a MobID, each track's ranges computed in one pass.
std::vector<AudioSpan> audio_spans(const otio::Timeline& timeline) {
    // Clips without a MobID or with an empty one are dropped here, so an empty id cannot tie a gap
    // to a clip.
    std::vector<AudioSpan> out;
    for (const auto& track : top_level_tracks(timeline, otio::Track::Kind::audio))
        for (const auto& [child, range] : track->range_of_all_children())
            if (const auto* clip = dynamic_cast<const otio::Clip*>(child))
                if (auto mob_id = aaf_mob_id(*clip); mob_id && !mob_id->empty())
                    out.push_back({range, std::move(*mob_id)});
    return out;
}

std::unordered_set<std::string> overlapping_mob_ids(const std::vector<AudioSpan>& spans,
                                                    const otio::TimeRange& target_range) {
    std::unordered_set<std::string> out;
    for (const auto& span : spans)
        if (ranges_overlap(span.range, target_range)) out.insert(span.mob_id);
    return out;
}

} // namespace

// ---- Primary timeline selection ----

std::pair<double, std::size_t> timeline_rank(const otio::Timeline& timeline) {
    return {seconds(timeline.duration()), timeline.tracks()->children().size()};
}

PrimaryTimeline select_primary_timeline(const otio::Retainer<otio::SerializableObject>& adapter_result) {
    if (auto timeline = std::dynamic_pointer_cast<otio::Timeline>(adapter_result)) return {timeline, 0};
    const auto collection = std::dynamic_pointer_cast<otio::SerializableCollection>(adapter_result);
    // The exact schema name is asked for too, because the cast also accepts types derived from the
    // collection.
    if (!collection || collection->schema_name() != "SerializableCollection")
        throw convert::ValueError(fmt::format("adapter returned unsupported root type: {}",
                                              adapter_result ? adapter_result->schema_name() : "null"));

    std::vector<otio::Retainer<otio::Timeline>> candidates;
    for (const auto& child : collection->children())
        if (auto timeline = std::dynamic_pointer_cast<otio::Timeline>(child)) candidates.push_back(timeline);
    if (candidates.empty()) throw convert::ValueError("adapter result contains no Timeline");

    // The first of equally ranked candidates wins.
    auto best = candidates.front();
    auto best_rank = timeline_rank(*best);
    for (std::size_t i = 1; i < candidates.size(); ++i) {
        const auto rank = timeline_rank(*candidates[i]);
        if (ranks_above(rank, best_rank)) best = candidates[i], best_rank = rank;
    }

    for (const auto& candidate : candidates)
        if (candidate != best)
            base::record_loss({base::LossKind::timeline, candidate->name(), {}, {}, base::LossAction::skipped,
                               "the file holds several timelines and only the longest is converted",
                               "skipped_timelines"});
    const int skipped = static_cast<int>(candidates.size()) - 1;
    if (skipped != 0)
        log_warning(fmt::format("adapter returned {} timelines; selected primary timeline {} and skipped {}",
                                candidates.size(), quoted_literal(best->name()), skipped));
    return {best, skipped};
}

// ---- Recovery of missing AAF media ----

const otio::AnyDictionary& aaf_metadata(const otio::SerializableObjectWithMetadata& object) {
    // The function returns a reference, so objects without an AAF map need a lasting empty one to
    // refer to.
    static const otio::AnyDictionary empty;
    const otio::Any* aaf = object.metadata().get("AAF");
    const auto* map = aaf ? aaf->as<otio::AnyDictionary>() : nullptr;
    return map ? *map : empty;
}

bool is_missing_mob_gap(const otio::Composable& item) {
    if (!dynamic_cast<const otio::Gap*>(&item)) return false;
    // The slot is read by its text form: the integer 0 and the text "0" match, 0.0 does not.
    const otio::Any* slot = aaf_value(item, "SourceMobSlotID");
    const auto* slot_number = slot ? slot->as<int64_t>() : nullptr;
    const bool slot_zero = (slot_number && *slot_number == 0) || is_text(slot, "0");
    // All three marks must be present; a gap without AAF metadata gives null lookups and fails at
    // the first.
    return is_text(aaf_value(item, "ClassName"), "SourceClip") && slot_zero &&
           is_text(aaf_value(item, "SourceID"), ZERO_AAF_SOURCE_ID);
}

std::optional<std::string> aaf_mob_id(const otio::SerializableObjectWithMetadata& item) {
    const otio::Any* value = aaf_value(item, "MobID");
    const auto* text = value ? value->as<std::string>() : nullptr;
    if (!text) return std::nullopt;
    return *text;
}

bool same_duration(otio::RationalTime left, otio::RationalTime right) {
    // Compared in seconds because the two may count at different rates: 48 at 24 and 60 at 30 are
    // both 2 s. The microsecond absorbs rounding from the division and is far below the length of
    // a frame.
    return std::abs(seconds(left) - seconds(right)) < 1e-06;
}

bool ranges_overlap(const otio::TimeRange& left, const otio::TimeRange& right) {
    const double left_start = seconds(left.start_time());
    const double right_start = seconds(right.start_time());
    const double left_end = left_start + seconds(left.duration());
    const double right_end = right_start + seconds(right.duration());
    // The nanosecond keeps ranges that merely touch apart despite rounding: 0-2 s and 2-4 s give 2
    // < 2 - 1e-09, false; 0-2 s and 1.5-3 s give 1.5 < 2 - 1e-09, true. A range of no length
    // overlaps nothing.
    return std::max(left_start, right_start) < std::min(left_end, right_end) - 1e-09;
}

std::unordered_set<std::string> overlapping_audio_mob_ids(const otio::Timeline& timeline,
                                                           const otio::TimeRange& target_range) {
    return overlapping_mob_ids(audio_spans(timeline), target_range);
}

otio::Retainer<otio::Clip> single_matching_video_clip(const otio::Timeline& timeline, otio::RationalTime duration,
                                                       const std::unordered_set<std::string>& audio_mob_ids) {
    const auto video = top_level_tracks(timeline, otio::Track::Kind::video);
    // With a second track or child it would be unclear which clip stands for the gap, so such a
    // timeline offers none.
    if (video.size() != 1 || video.front()->children().size() != 1) return nullptr;
    auto clip = std::dynamic_pointer_cast<otio::Clip>(video.front()->children().front());
    // The timeline's length is tested as well as the clip's, so a composition whose sound runs on
    // past its picture is refused.
    if (!clip || !same_duration(timeline.duration(), duration) || !same_duration(clip->duration(), duration))
        return nullptr;
    const auto mob_id = aaf_mob_id(*clip);
    // Length alone could pair unrelated clips; the shared MobID ties the picture to sound that
    // plays during the gap.
    return mob_id && audio_mob_ids.contains(*mob_id) ? clip : nullptr;
}

int resolve_missing_mob_gaps(const otio::Retainer<otio::SerializableObject>& adapter_result,
                             otio::Timeline& primary_timeline) {
    if (!adapter_result || adapter_result->schema_name() != "SerializableCollection") return 0;
    const auto collection = std::dynamic_pointer_cast<otio::SerializableCollection>(adapter_result);
    if (!collection) return 0;

    std::vector<otio::Retainer<otio::Timeline>> candidates;
    for (const auto& child : collection->children())
        if (auto timeline = std::dynamic_pointer_cast<otio::Timeline>(child);
            timeline && timeline.get() != &primary_timeline)
            candidates.push_back(timeline);

    // Only video tracks change below, so the audio clips' ranges hold for the whole step.
    std::optional<std::vector<AudioSpan>> audio;
    int count = 0;
    for (const auto& track : top_level_tracks(primary_timeline, otio::Track::Kind::video)) {
        // Ranges in one pass; recomputed only after a copy whose duration is not
        // exactly the gap's has moved the children after it.
        std::map<const otio::Composable*, otio::TimeRange> ranges;
        // Starts true so that the ranges are computed at the first missing gap; a track without
        // one skips the work.
        bool stale = true;
        for (std::size_t i = 0; i < track->children().size(); ++i) {
            const auto gap = track->children()[i];
            if (!is_missing_mob_gap(*gap)) continue;
            if (stale) ranges = track->range_of_all_children(), stale = false;
            if (!audio) audio = audio_spans(primary_timeline);
            // The lookup succeeds even after copies of equal length went in: those are not in the
            // map, but the loop has passed them, and the gaps still to come keep their entries.
            const auto audio_mob_ids = overlapping_mob_ids(*audio, ranges.at(gap.get()));

            const otio::RationalTime gap_duration = gap->duration();
            otio::Retainer<otio::Clip> match;
            int matches = 0;
            for (const auto& candidate : candidates)
                if (auto clip = single_matching_video_clip(*candidate, gap_duration, audio_mob_ids))
                    match = clip, ++matches;
            // Two matching clips help as little as none: nothing here tells which is right, so the
            // gap stays.
            if (matches != 1) continue;

            // The donor timeline keeps its own clip, which may fill another gap later.
            auto copy = otio::deep_copy(*match);
            record_item_loss(*gap, base::LossKind::clip, base::LossAction::recovered,
                             "its media was not linked in the main composition; the clip was found in another "
                             "composition of the file that plays the same sound",
                             "resolved_missing_mob_clips");
            // same_duration lets a difference below a microsecond through, and even that moves the
            // children that follow, so the ranges are kept only on an exact match.
            stale = !copy->duration().strictly_equal(gap_duration);
            track->set_child(i, copy);
            ++count;
        }
    }
    if (count != 0) log_warning(fmt::format("recovered {} missing AAF video clips from matching child timelines", count));
    return count;
}

// ---- Unsupported generator replacement ----

bool is_unresolved_aaf_reference(const otio::MediaReference* reference) {
    // A null reference casts to null, so a clip without media is not treated as unresolved.
    const auto* external = dynamic_cast<const otio::ExternalReference*>(reference);
    if (!external) return false;
    // The cheap test first: references without AAF properties never need the pattern.
    const otio::AnyDictionary& aaf = aaf_metadata(*external);
    if (aaf.empty()) return false;
    static const text::Regex placeholder(AAF_PLACEHOLDER_URL, text::Regex::CASELESS);
    if (!placeholder.matches(external->target_url())) return false;
    const otio::Any* description = aaf.get("EssenceDescription");
    const auto* description_map = description ? description->as<otio::AnyDictionary>() : nullptr;
    const otio::Any* locator = description_map ? description_map->get("Locator") : nullptr;
    // A non-empty Locator counts as something to link to, even behind a placeholder URL. A
    // description that is missing or not a map is read as having no Locator.
    return !locator || is_empty_value(*locator);
}

bool is_unsupported_generator(const otio::Clip& clip) {
    const auto* reference = clip.media_reference().get();
    return dynamic_cast<const otio::GeneratorReference*>(reference) || is_unresolved_aaf_reference(reference);
}

namespace {

// Expects a clip that is_unsupported_generator accepted: whatever is not a generator reference is
// reported as unlinkable AAF media.
void record_generator_loss(const otio::Clip& clip) {
    if (dynamic_cast<const otio::GeneratorReference*>(clip.media_reference().get()))
        record_item_loss(clip, base::LossKind::generator, base::LossAction::replaced_by_gap,
                         "a generated picture (title, slug or graphic) that the FCPXML import cannot rebuild",
                         "dropped_generators");
    else
        record_item_loss(clip, base::LossKind::clip, base::LossAction::replaced_by_gap,
                         "its media is embedded in the AAF file or generated there, with no file to link to",
                         "dropped_generators");
}

} // namespace

int replace_generators_within(otio::Composition& container) {
    int count = 0;
    // set_child swaps one child for another, so the index and the size hold while the loop edits
    // the list.
    for (std::size_t i = 0; i < container.children().size(); ++i) {
        const auto& child = container.children()[i];
        if (auto* clip = dynamic_cast<otio::Clip*>(child.get())) {
            if (!is_unsupported_generator(*clip)) continue;
            // The gap keeps the clip's length; a clip without a source range of
            // its own lasts as long as its media reference's available range.
            std::optional<otio::TimeRange> range = clip->source_range();
            if (!range && clip->media_reference()) range = clip->media_reference()->available_range();
            // Loss, range and name are all taken while the clip is in place: set_child overwrites
            // the slot that holds it, so `clip` may be gone afterwards.
            record_generator_loss(*clip);
            container.set_child(i, std::make_shared<otio::Gap>(range, clip->name()));
            ++count;
        } else if (auto* nested = dynamic_cast<otio::Composition*>(child.get())) {
            count += replace_generators_within(*nested);
        }
    }
    return count;
}

int replace_unsupported_generators(otio::Timeline& timeline) {
    // Begins at the track stack and descends from there, so audio and video tracks are both
    // covered and the count is one total for all depths.
    const int count = replace_generators_within(*timeline.tracks());
    if (count != 0) log_warning(fmt::format("replaced {} unsupported generated graphic clips with gaps", count));
    return count;
}

} // namespace steps
