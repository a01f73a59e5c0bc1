#include "convert/huge_page_heap.h"
#include "support/allocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <malloc.h>

namespace {

using support::OWN_ALLOCATOR;

// The flags of the mapping that holds `p` ("hg": marked for huge pages).
std::string mapping_flags(const void* p) {
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t start = 0, end = 0;
        char dash = 0;
        if (std::istringstream(line) >> std::hex >> start >> dash >> end && dash == '-')
            inside = start <= at && at < end;
        else if (inside && line.starts_with("VmFlags:"))
            return line + ' ';
    }
    return "";
}

constexpr std::size_t INPUT = std::size_t{16} << 20;

TEST(HugePageHeap, BlocksOfAConversionComeFromHugePages) {
    if (OWN_ALLOCATOR) GTEST_SKIP() << "not glibc's allocator";
    if (!std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled")) GTEST_SKIP() << "no huge pages here";
    const convert::HugePageHeap heap(INPUT);
    // The input's text, then as much again in small blocks, as the readers make them.
    char* text = static_cast<char*>(std::malloc(INPUT));
    ASSERT_TRUE(text);
    std::memset(text, 1, INPUT);
    std::vector<void*> small(INPUT / 256);
    for (void*& block : small) block = std::malloc(256);
    EXPECT_NE(mapping_flags(text + INPUT / 2).find(" hg "), std::string::npos);
    EXPECT_NE(mapping_flags(small.back()).find(" hg "), std::string::npos);
    for (void* block : small) std::free(block);
    std::free(text);
}

TEST(HugePageHeap, FreedMemoryGoesBackToTheSystemAfterwards) {
    if (OWN_ALLOCATOR) GTEST_SKIP() << "not glibc's allocator";
    { const convert::HugePageHeap heap(INPUT); }
    // A larger block freed trims the heap's free top again.
    void* volatile block = std::malloc(100 * 1024);
    std::free(block);
    EXPECT_LT(::mallinfo2().keepcost, std::size_t{1} << 20);
}

} // namespace
