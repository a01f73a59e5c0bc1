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

// Shared with the threads, which may outlive the call that started them.
struct Board {
    std::mutex mutex;
    std::condition_variable done;
    std::vector<std::optional<std::string>> answers;
};

struct Running {
    std::size_t index;
    Clock::time_point deadline;
};

} // namespace

std::vector<std::string> probe_on_threads(const std::vector<std::string>& paths, const TimedProbe& probe,
                                          std::size_t max_in_flight, std::chrono::milliseconds time_limit) {
    max_in_flight = std::max<std::size_t>(max_in_flight, 1);
    auto board = std::make_shared<Board>();
    board->answers.resize(paths.size());
    std::vector<std::string> answers(paths.size());
    std::vector<Running> running;
    std::size_t next = 0;

    std::unique_lock lock(board->mutex);
    while (next < paths.size() || !running.empty()) {
        while (next < paths.size() && running.size() < max_in_flight) {
            const Running started{next++, Clock::now() + time_limit};
            std::thread([board, probe, path = paths[started.index], started] {
                std::string answer = probe(path, started.deadline);
                const std::lock_guard guard(board->mutex);
                board->answers[started.index] = std::move(answer);
                board->done.notify_all();
            }).detach();
            running.push_back(started);
        }
        const auto first_deadline = std::min_element(running.begin(), running.end(), [](const Running& a, const Running& b) {
            return a.deadline < b.deadline;
        })->deadline;
        board->done.wait_until(lock, first_deadline, [&] {
            return std::any_of(running.begin(), running.end(), [&](const Running& r) { return board->answers[r.index].has_value(); });
        });
        const Clock::time_point now = Clock::now();
        std::erase_if(running, [&](const Running& r) {
            std::optional<std::string>& answer = board->answers[r.index];
            if (answer) answers[r.index] = std::move(*answer);
            return answer || now >= r.deadline;  // out of time: no answer
        });
    }
    return answers;
}

} // namespace fcpx_xml
