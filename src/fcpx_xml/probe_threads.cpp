#include "fcpx_xml/probe_threads.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace fcpx_xml {

namespace {

using Clock = std::chrono::steady_clock;

struct Running {
    std::size_t index;
    Clock::time_point deadline;
};

// Shared with the workers, which may outlive the call that started them.
struct Board {
    Board(const std::vector<std::string>& paths_, const TimedProbe& probe_, std::chrono::milliseconds time_limit_)
        : paths(paths_), probe(probe_), time_limit(time_limit_), answers(paths_.size()) {}

    const std::vector<std::string> paths;
    const TimedProbe probe;
    const std::chrono::milliseconds time_limit;
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t next = 0;                             // the first path no worker has taken
    std::vector<Running> running;                     // taken, neither answered nor given up
    std::vector<std::optional<std::string>> answers;  // stays empty for a path given up
};

// Probes one path after another on one thread, so that the few threads reuse
// what the earlier probes allocated. A worker whose probe ran out of time has
// been replaced, and stops when that probe ends.
void work(const std::shared_ptr<Board>& board) {
    std::unique_lock lock(board->mutex);
    while (board->next < board->paths.size()) {
        const Running taken{board->next++, Clock::now() + board->time_limit};
        board->running.push_back(taken);
        board->changed.notify_all();  // its deadline is watched from now on
        lock.unlock();
        std::string answer = board->probe(board->paths[taken.index], taken.deadline);
        lock.lock();
        const auto it = std::find_if(board->running.begin(), board->running.end(),
                                     [&](const Running& r) { return r.index == taken.index; });
        if (it == board->running.end()) return;  // given up
        board->running.erase(it);
        board->answers[taken.index] = std::move(answer);
        board->changed.notify_all();
    }
}

void start_worker(const std::shared_ptr<Board>& board) {
    std::thread([board] { work(board); }).detach();
}

} // namespace

std::vector<std::string> probe_on_threads(const std::vector<std::string>& paths, const TimedProbe& probe,
                                          std::size_t max_in_flight, std::chrono::milliseconds time_limit) {
    if (paths.empty()) return {};
    const auto board = std::make_shared<Board>(paths, probe, time_limit);
    std::unique_lock lock(board->mutex);
    for (std::size_t i = 0; i < std::clamp<std::size_t>(max_in_flight, 1, paths.size()); ++i) start_worker(board);
    const auto finished = [&] { return board->next == paths.size() && board->running.empty(); };
    while (!finished()) {
        if (board->running.empty()) {
            board->changed.wait(lock, [&] { return !board->running.empty() || finished(); });
            continue;
        }
        const auto first = std::min_element(board->running.begin(), board->running.end(),
                                             [](const Running& a, const Running& b) { return a.deadline < b.deadline; });
        if (const Clock::time_point deadline = first->deadline; Clock::now() < deadline) {
            board->changed.wait_until(lock, deadline);  // the list may change meanwhile
            continue;
        }
        // Out of time: no answer. Its worker may be stuck for good (a read
        // from a stalled volume cannot be interrupted): another takes its place.
        board->running.erase(first);
        if (board->next < paths.size()) start_worker(board);
    }
    std::vector<std::string> answers(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i)
        if (board->answers[i]) answers[i] = std::move(*board->answers[i]);
    return answers;
}

} // namespace fcpx_xml
