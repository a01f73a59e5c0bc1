#include "fcpx_xml/probe_plan.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fcpx_xml/fcpx_otio.h"
#include "fcpx_xml/format_info.h"
#include "fcpx_xml/writer_util.h"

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
    std::size_t next = 0;   // the first file not known to give no name
    std::size_t width = 1;  // files to probe in the next batch
};

std::vector<Chain> chains_of(const std::vector<FormatNameRequest>& requests) {
    std::vector<Chain> chains;
    std::unordered_map<std::string, std::size_t> chain_of_format;
    std::unordered_map<std::string, std::unordered_set<std::string>> seen;
    for (const auto& request : requests) {
        if (!request.path) continue;
        const auto [entry, is_new] = chain_of_format.try_emplace(request.format_id, chains.size());
        if (is_new) chains.emplace_back();
        if (seen[request.format_id].insert(*request.path).second) chains[entry->second].paths.push_back(*request.path);
    }
    return chains;
}

} // namespace

void prefetch_format_names(const otio::SerializableObject& input, Ffprobe& probe, std::size_t max_in_flight) {
    if (!several_media_files(input)) return;
    // A writer that probes nothing tells which formats ask for names, and with which files.
    std::vector<FormatNameRequest> requests;
    FcpxOtio(input, probe, &requests).build();
    std::vector<Chain> chains = chains_of(requests);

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
