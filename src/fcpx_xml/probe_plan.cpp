#include "fcpx_xml/probe_plan.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "fcpx_xml/format_choice.h"
#include "fcpx_xml/format_info.h"
#include "fcpx_xml/writer_util.h"
#include "fcpx_xml/writing_order.h"

namespace fcpx_xml {

namespace {

// Whether at least two distinct media files exist: with fewer, probing one at
// a time costs nothing more.
bool several_media_files(const otio::SerializableObject& input) {
    std::unordered_set<std::string> seen;
    std::size_t existing = 0;
    for (const auto& clip : descendants<otio::Clip>(input)) {
        const auto path = clip_media_path(*clip);
        if (!path || !seen.insert(*path).second) continue;
        if (probeable_file(*path) && ++existing == 2) return true;
    }
    return false;
}

// The media files each format would probe, in their order of use.
struct Chain {
    std::vector<std::string> paths;
    std::unordered_set<std::string> listed;
    std::size_t next = 0;   // the first file not known to give no name
    std::size_t width = 1;  // files to probe in the next batch
};

// Walks the input as the writer writes it, choosing formats by its rules but
// building nothing, and lists the files each format's name would be probed
// from. A plan that differs from the writer's uses only costs time: the writer
// probes what was not fetched, and its answers do not depend on the order.
class PlanWalk {
public:
    explicit PlanWalk(const otio::SerializableObject& input) : _timelines(timelines_of(input)) {
        for (const auto& timeline : _timelines) sequence(*timeline->tracks(), timeline.get());
        if (!_timelines.empty()) return;
        for (const auto& clip : descendants<otio::Clip>(input))
            if (!clip->parent()) use(*clip);
        for (const auto& stack : descendants<otio::Stack>(input)) compound_clip(*stack);
    }

    std::vector<Chain> chains() && { return std::move(_chains); }

private:
    void use(const otio::Composable& item) {
        const auto [format, is_new] = _formats.choose(
            framerate_to_frame_duration(format_rate(item, _sequence_rate)), format_info_for_item(_timelines, item));
        if (is_new) _chains.emplace_back();
        const auto path = clip_media_path(item);
        if (path && _chains[format].listed.insert(*path).second) _chains[format].paths.push_back(*path);
    }

    void sequence(const otio::Stack& stack, const otio::Timeline* timeline) {
        const double outer_rate = _sequence_rate;
        _sequence_rate = sequence_rate_of(stack, timeline, outer_rate);
        use(stack);
        const SequenceTracks tracks = sequence_tracks(stack);
        if (tracks.primary) items(*tracks.primary);
        for (const auto& lane : tracks.lanes) items(*lane.track);
        _sequence_rate = outer_rate;
    }

    void items(const otio::Track& track) {
        for (const auto& child : track.children()) {
            if (const auto* clip = dynamic_cast<const otio::Clip*>(child.get())) use(*clip);
            else if (const auto* stack = dynamic_cast<const otio::Stack*>(child.get())) compound_clip(*stack);
        }
    }

    // Stacks that share a name share one compound clip, written once.
    void compound_clip(const otio::Stack& stack) {
        if (!stack.name().empty() && !_compound_clips.insert(stack.name()).second) return;
        sequence(stack, nullptr);
    }

    std::vector<otio::Retainer<otio::Timeline>> _timelines;
    FormatChoice _formats;
    double _sequence_rate = 0;
    std::unordered_set<std::string> _compound_clips;
    std::vector<Chain> _chains;  // by format number
};

} // namespace

void prefetch_format_names(const otio::SerializableObject& input, Ffprobe& probe, std::size_t max_in_flight) {
    if (!several_media_files(input)) return;
    std::vector<Chain> chains;
    try {
        chains = PlanWalk(input).chains();
    } catch (const std::exception&) {
        return;  // the writer reports what is wrong with the input
    }

    for (;;) {
        std::vector<std::string> batch;
        for (const Chain& chain : chains) {
            const std::size_t end = std::min(chain.paths.size(), chain.next + chain.width);
            batch.insert(batch.end(), chain.paths.begin() + chain.next, chain.paths.begin() + end);
        }
        if (batch.empty()) return;
        probe.prefetch(batch, max_in_flight);
        for (Chain& chain : chains) {
            const std::size_t end = std::min(chain.paths.size(), chain.next + chain.width);
            while (chain.next < end && probe.probe(chain.paths[chain.next]).empty()) ++chain.next;
            // A file that answers names the format: nothing after it is needed.
            chain.next = chain.next < end ? chain.paths.size() : end;
            chain.width = std::min(2 * chain.width, std::max<std::size_t>(max_in_flight, 1));
        }
    }
}

} // namespace fcpx_xml
