#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <utility>

#include "fcpx_xml/probe_threads.h"

using namespace fcpx_xml;
using namespace std::chrono_literals;

namespace {

// What the threads share with the test, kept alive by the probes themselves.
struct Tally {
    std::atomic<int> running{0}, most{0}, finished{0};
};

TimedProbe counting_probe(std::shared_ptr<Tally> tally) {
    return [tally](const std::string& path, std::chrono::steady_clock::time_point) {
        const int now = ++tally->running;
        int most = tally->most;
        while (now > most && !tally->most.compare_exchange_weak(most, now)) {}
        // A name starting with "slow" takes far longer than its limit.
        std::this_thread::sleep_for(path.starts_with("slow") ? 2s : 20ms);
        --tally->running;
        ++tally->finished;
        return std::string("answer:").append(path);
    };
}

void wait_for_finish(const Tally& tally, int count) {
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (tally.finished < count && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(10ms);
}

TEST(ProbeOnThreads, AnswersInOrderWithBoundedConcurrency) {
    auto tally = std::make_shared<Tally>();
    std::vector<std::string> paths;
    for (int i = 0; i < 12; ++i) paths.push_back(std::string("p").append(std::to_string(i)));
    const auto answers = probe_on_threads(paths, counting_probe(tally), 3, 5s);
    ASSERT_EQ(answers.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(answers[i], std::string("answer:").append(paths[i]));
    EXPECT_LE(tally->most, 3);
    EXPECT_GE(tally->most, 2);  // they did overlap
    EXPECT_EQ(tally->finished, 12);
}

TEST(ProbeOnThreads, ProbesOutOfTimeAnswerNothingWithoutHoldingUpTheOthers) {
    auto tally = std::make_shared<Tally>();
    const std::vector<std::string> paths{"slow-a", "fast-b", "slow-c", "fast-d", "fast-e"};
    const auto start = std::chrono::steady_clock::now();
    const auto answers = probe_on_threads(paths, counting_probe(tally), 2, 200ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
    EXPECT_EQ(answers, (std::vector<std::string>{"", "answer:fast-b", "", "answer:fast-d", "answer:fast-e"}));
    wait_for_finish(*tally, 5);  // the abandoned probes end on their own
    EXPECT_EQ(tally->finished, 5);
}

// Memory a probe freed is cheapest to reuse on the thread that freed it: a few
// threads take the paths in turn instead of one thread each.
TEST(ProbeOnThreads, FewThreadsServeManyPaths) {
    auto threads = std::make_shared<std::atomic<int>>(0);
    const TimedProbe probe = [threads](const std::string& path, std::chrono::steady_clock::time_point) {
        thread_local bool counted = false;
        if (!std::exchange(counted, true)) ++*threads;
        std::this_thread::sleep_for(2ms);
        return path;
    };
    std::vector<std::string> paths;
    for (int i = 0; i < 40; ++i) paths.push_back(std::to_string(i));
    EXPECT_EQ(probe_on_threads(paths, probe, 4, 5s), paths);
    EXPECT_LE(*threads, 4);
}

// A probe given up on may never end: another thread takes over its share, so
// the rest still run as many at once as allowed.
TEST(ProbeOnThreads, StuckProbesAreReplaced) {
    auto tally = std::make_shared<Tally>();
    std::vector<std::string> paths{"slow-a", "slow-b"};
    for (int i = 0; i < 6; ++i) paths.push_back(std::string("p").append(std::to_string(i)));
    const auto start = std::chrono::steady_clock::now();
    const auto answers = probe_on_threads(paths, counting_probe(tally), 2, 100ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
    EXPECT_EQ(answers[0], "");
    EXPECT_EQ(answers[1], "");
    for (std::size_t i = 2; i < paths.size(); ++i) EXPECT_EQ(answers[i], std::string("answer:").append(paths[i]));
    wait_for_finish(*tally, 8);
}

TEST(ProbeOnThreads, NothingToProbe) {
    EXPECT_TRUE(probe_on_threads({}, counting_probe(std::make_shared<Tally>()), 4, 1s).empty());
}

} // namespace
