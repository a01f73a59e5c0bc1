#pragma once
// Probes run concurrently on a few worker threads, each within a time limit.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace fcpx_xml {

// One probe of one path; it should give up by itself once `deadline` has passed.
using TimedProbe = std::function<std::string(const std::string& path, std::chrono::steady_clock::time_point deadline)>;

// The answers of `probe` for `paths`, in their order, with up to `max_in_flight`
// probes running at once. A probe still running `time_limit` after its start
// answers "": its thread is left to finish on its own (a read from a stalled
// volume cannot be interrupted) and another takes its place, so `probe` must
// own everything it uses.
std::vector<std::string> probe_on_threads(const std::vector<std::string>& paths, const TimedProbe& probe,
                                          std::size_t max_in_flight, std::chrono::milliseconds time_limit);

} // namespace fcpx_xml
