#pragma once
// Clean-up steps that choose the timeline to convert and repair what the
// readers could not resolve: the primary timeline of a multi-timeline result,
// AAF clips whose media was lost, and clips showing generated pictures.
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "otio/otio.h"

namespace steps {

// ---- Primary timeline selection ----

struct PrimaryTimeline {
    otio::Retainer<otio::Timeline> timeline;
    int skipped = 0;  // the other timelines of the reader result
};

// The longest timeline of a reader result (a Timeline, or a
// SerializableCollection with timelines among its direct children), with the
// number of timelines passed over. Throws convert::ValueError for any other
// result and for a collection without a timeline.
PrimaryTimeline select_primary_timeline(const otio::Retainer<otio::SerializableObject>& adapter_result);

// The ranking key of a candidate: its duration in seconds, then its track count.
std::pair<double, std::size_t> timeline_rank(const otio::Timeline& timeline);

// ---- Recovery of missing AAF media ----

// The source identity of an unresolved AAF source clip: the all-zero UMID.
inline constexpr const char* ZERO_AAF_SOURCE_ID =
    "urn:smpte:umid:00000000.00000000.00000000.00000000.00000000.00000000.00000000.00000000";

// The object's "AAF" metadata map; an empty map when it is absent or not a map.
const otio::AnyDictionary& aaf_metadata(const otio::SerializableObjectWithMetadata& object);

// Replaces each gap of the primary timeline's video tracks that stands for an
// AAF clip with a lost source by a copy of the one clip, taken from another
// timeline of the reader result, that fits it; returns the number replaced.
int resolve_missing_mob_gaps(const otio::Retainer<otio::SerializableObject>& adapter_result,
                             otio::Timeline& primary_timeline);

bool is_missing_mob_gap(const otio::Composable& item);
// The item's AAF "MobID" text; nullopt when absent or not text.
std::optional<std::string> aaf_mob_id(const otio::SerializableObjectWithMetadata& item);
// The MobIDs of the clips on the timeline's audio tracks that are heard during the range.
std::unordered_set<std::string> overlapping_audio_mob_ids(const otio::Timeline& timeline,
                                                           const otio::TimeRange& target_range);
// The only clip of a timeline with one video track holding one clip, when it
// and the timeline last `duration` and its MobID is among the audio's; else null.
otio::Retainer<otio::Clip> single_matching_video_clip(const otio::Timeline& timeline, otio::RationalTime duration,
                                                       const std::unordered_set<std::string>& audio_mob_ids);
// Durations closer than a microsecond.
bool same_duration(otio::RationalTime left, otio::RationalTime right);
// Ranges sharing more than a nanosecond; ranges that only touch do not overlap.
bool ranges_overlap(const otio::TimeRange& left, const otio::TimeRange& right);

// ---- Unsupported generator replacement ----

// A numbered placeholder URL of an AAF clip with generated or embedded media;
// matched without regard to case, with any Unicode decimal digits.
inline constexpr const char* AAF_PLACEHOLDER_URL = R"(^file:/+\d+$)";

// Replaces every clip of the timeline, at any depth, whose media reference
// cannot be written by a gap of the same name and range; returns the number replaced.
int replace_unsupported_generators(otio::Timeline& timeline);
int replace_generators_within(otio::Composition& container);
bool is_unsupported_generator(const otio::Clip& clip);
bool is_unresolved_aaf_reference(const otio::MediaReference* reference);

} // namespace steps
