#include "convert/huge_page_heap.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace convert {

namespace {

constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
// An FCP7 conversion holds up to about seven times its input at once.
constexpr std::size_t HEAP_PER_INPUT_BYTE = 8;
constexpr std::size_t SMALLEST_RESERVE = std::size_t{64} << 20;
constexpr std::size_t LARGEST_RESERVE = INT_MAX - HUGE_PAGE;  // glibc takes it as an int
// glibc's largest threshold for serving a block from the heap.
constexpr int LARGEST_HEAP_BLOCK = 32 * 1024 * 1024;
// What glibc starts from, before it adapts the thresholds to the sizes freed.
constexpr int STARTING_THRESHOLD = 128 * 1024;
constexpr int STARTING_TOP_PAD = 128 * 1024;

std::uintptr_t address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

} // namespace

HugePageHeap::HugePageHeap(std::size_t input_bytes) {
    const std::size_t reserve =
        std::clamp(std::min(input_bytes, LARGEST_RESERVE / HEAP_PER_INPUT_BYTE) * HEAP_PER_INPUT_BYTE,
                   SMALLEST_RESERVE, LARGEST_RESERVE);
    // Freed blocks stay in the heap for the next ones, and large blocks (the
    // input's text, the documents' texts) come from it too.
    ::mallopt(M_TRIM_THRESHOLD, INT_MAX);
    ::mallopt(M_MMAP_THRESHOLD, LARGEST_HEAP_BLOCK);
    // A block larger than the heap's free top makes glibc grow the heap by
    // the block and the pad; later growth is glibc's usual.
    const std::size_t top = ::mallinfo2().keepcost;
    if (top + HUGE_PAGE >= static_cast<std::size_t>(LARGEST_HEAP_BLOCK))
        return;  // grown by an earlier conversion
    ::mallopt(M_TOP_PAD, static_cast<int>(reserve));
    void* block = std::malloc(top + HUGE_PAGE);
    ::mallopt(M_TOP_PAD, STARTING_TOP_PAD);
    const std::uintptr_t start = (address(block) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const std::uintptr_t end = address(::sbrk(0)) & ~(HUGE_PAGE - 1);
    // Only where the block did come from the heap grown just now (not so
    // under a sanitizer's allocator, or when the system refused the growth).
    const bool grown = block && address(block) < end && end - address(block) >= reserve &&
                       end - address(block) <= reserve + top + 2 * HUGE_PAGE;
    if (grown && start < end)
        ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    std::free(block);
}

HugePageHeap::~HugePageHeap() {
    ::mallopt(M_TRIM_THRESHOLD, STARTING_THRESHOLD);
    ::mallopt(M_MMAP_THRESHOLD, STARTING_THRESHOLD);
}

} // namespace convert
