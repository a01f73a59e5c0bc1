#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "fcpx_xml/probe_memory.h"
#include "support/allocator.h"

using namespace fcpx_xml;

namespace {

using support::OWN_ALLOCATOR;

constexpr std::size_t FRAME = 1920 * 1080 * 3 / 2;  // one 8-bit 4:2:0 HD picture
constexpr long FRAME_PAGES = FRAME / 4096;

long minor_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// What one probe's decoder does with its picture buffers, on a thread of its own.
void probe_like_allocations() {
    std::thread([] {
        std::vector<char*> frames;
        for (int i = 0; i < 4; ++i) {
            frames.push_back(static_cast<char*>(std::malloc(FRAME)));
            std::memset(frames.back(), i + 1, FRAME);
        }
        int sum = 0;
        for (const char* frame : frames) sum += frame[FRAME / 2];
        for (char* frame : frames) std::free(frame);
        EXPECT_EQ(sum, 10);
    }).join();
}

TEST(KeptProbeMemory, LaterProbesReuseThePagesOfEarlierOnes) {
    if (OWN_ALLOCATOR) GTEST_SKIP() << "not glibc's allocator";
    const KeptProbeMemory kept;
    probe_like_allocations();
    const long before = minor_faults();
    for (int i = 0; i < 3; ++i) probe_like_allocations();
    EXPECT_LT(minor_faults() - before, FRAME_PAGES);  // not 12 pictures' worth of fresh pages
}

} // namespace
