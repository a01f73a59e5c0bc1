// Times each timeline clean-up step on synthetic timelines of growing size, to
// show that the cost grows linearly with the number of items.
// Usage: cleanup_steps <items> [<items>...]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "otio/otio.h"
#include "steps/flatten_stacks.h"
#include "steps/normalize_rates.h"
#include "steps/sanitize_timeline.h"

namespace {

using otio::RationalTime;
using otio::TimeRange;

constexpr double NTSC = 24000.0 / 1001;
constexpr int MISSING_GAPS = 50;  // AAF gaps to recover, each with a child timeline of its own

TimeRange frames(double duration) { return TimeRange(RationalTime(0, NTSC), RationalTime(duration, NTSC)); }

// Builds the nested "AAF" / "MobID" metadata that lets two clips be recognised as sharing one mob.
otio::AnyDictionary mob(const std::string& id) { return {{"AAF", otio::AnyDictionary{{"MobID", id}}}}; }

otio::Retainer<otio::Clip> clip(const std::string& name, otio::AnyDictionary metadata = {}) {
    return std::make_shared<otio::Clip>(name, std::make_shared<otio::ExternalReference>("file:///m/" + name + ".mov"),
                                        frames(48), std::move(metadata));
}

// A primary timeline of `items` video items (clips, generated clips, nested
// stacks, missing-media gaps spread evenly) over one audio track, in a
// collection with one child timeline per missing gap.
otio::Retainer<otio::SerializableCollection> synthetic(int items) {
    auto picture = std::make_shared<otio::Track>("V1");
    auto sound = std::make_shared<otio::Track>("A1", std::nullopt, otio::Track::Kind::audio);
    auto result = std::make_shared<otio::SerializableCollection>();
    auto primary = std::make_shared<otio::Timeline>("Main");
    // The collection shares this pointer, so the tracks appended to the primary timeline at the
    // end are seen through the collection too.
    result->children().push_back(primary);
    // For 1000 items this is 20, giving gaps at 19, 39, 59 and so on, 50 in all. Below 50 items
    // the division gives 0, and the lower bound of 1 keeps the modulo valid and turns each item
    // into a gap. The count is approximate in general: 1030 items also give 20, and so 51 gaps.
    const int missing_every = std::max(1, items / MISSING_GAPS);
    for (int i = 0; i < items; ++i) {
        const std::string id = "m" + std::to_string(i);
        // Each video item has an audio clip at the same index with the same 48-frame length, which
        // keeps the two tracks aligned. Its mob id is repeated below on the child timeline's clip
        // whenever the video item is a gap.
        sound->append_child(clip("a" + id, mob(id)));
        // Tested before the i % 3 cases, so a gap takes the place of whatever would have stood
        // there: with 1000 items, item 19 would otherwise be a generated clip.
        if (i % missing_every == missing_every - 1) {
            otio::AnyDictionary aaf{{"ClassName", "SourceClip"},
                                    {"SourceMobSlotID", 0},
                                    {"SourceID", steps::ZERO_AAF_SOURCE_ID}};
            picture->append_child(std::make_shared<otio::Gap>(frames(48), "", otio::AnyDictionary{{"AAF", aaf}}));
            auto child = std::make_shared<otio::Timeline>("child " + id);
            auto track = std::make_shared<otio::Track>("V1");
            track->append_child(clip("v" + id, mob(id)));
            child->tracks()->append_child(track);
            result->children().push_back(child);
        } else if (i % 3 == 1) {
            auto generated = clip("g" + id);
            // Replaces the external file reference that clip() gave it; the range and name stay.
            generated->set_media_reference(std::make_shared<otio::GeneratorReference>("Bars", "SMPTEBars"));
            picture->append_child(generated);
        } else if (i % 3 == 2) {
            // The stack's own range equals the length of its one inner clip, so nesting doesn't
            // change the item's duration.
            auto nested = std::make_shared<otio::Stack>("s" + id, frames(48));
            auto inner = std::make_shared<otio::Track>("V1");
            inner->append_child(clip("n" + id));
            nested->append_child(inner);
            picture->append_child(nested);
        } else {
            picture->append_child(clip("v" + id));
        }
    }
    primary->tracks()->append_child(picture);
    primary->tracks()->append_child(sound);
    return result;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <items> [<items>...]\n", argv[0]);
        return 2;
    }
    using clock = std::chrono::steady_clock;
    const auto ms = [](clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    std::printf("%10s %10s %10s %10s %10s %10s %10s\n", "items", "select", "missing", "generators", "flatten",
                "rates", "ms/1k");
    for (int a = 1; a < argc; ++a) {
        const int items = std::atoi(argv[a]);
        // Built before the first clock reading, so making the data is not part of any timing.
        const auto result = synthetic(items);
        const auto t0 = clock::now();
        // The steps run on one timeline in a fixed order, so each timing covers the timeline as
        // the earlier steps left it. The collection must stay alive for the next step, which takes
        // it together with the timeline.
        auto [timeline, skipped] = steps::select_primary_timeline(result);
        const auto t1 = clock::now();
        const int recovered = steps::resolve_missing_mob_gaps(result, *timeline);
        const auto t2 = clock::now();
        const int dropped = steps::replace_unsupported_generators(*timeline);
        const auto t3 = clock::now();
        const int flattened = steps::flatten_stacks(*timeline);
        const auto t4 = clock::now();
        const int normalized = steps::normalize_rates(*timeline);
        const auto t5 = clock::now();
        // The last column is the total cost per thousand items: 30 ms for 2000 items prints 15. It
        // stays level from row to row when the cost is linear.
        std::printf("%10d %10.2f %10.2f %10.2f %10.2f %10.2f %10.3f\n", items, ms(t1 - t0), ms(t2 - t1), ms(t3 - t2),
                    ms(t4 - t3), ms(t5 - t4), ms(t5 - t0) * 1000 / items);
        // Sent to standard error so that standard output holds the table alone.
        std::fprintf(stderr, "counts: skipped %d recovered %d dropped %d flattened %d normalized %d\n", skipped,
                     recovered, dropped, flattened, normalized);
    }
}
