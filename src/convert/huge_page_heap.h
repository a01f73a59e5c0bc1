#pragma once
// Here the first touch of each fresh 4 KiB page costs more than most of the
// work done on it, and a conversion touches several times its input in small
// blocks: the FCP7 tree and the timeline at once, then the writer's tree.
// While a HugePageHeap lives, glibc's heap is grown once by about that much
// address space, marked for transparent huge pages (one fault per 2 MiB), and
// kept when blocks are freed. Nothing is touched ahead of use, so the memory a
// conversion holds stays what it uses.
#include <cstddef>

namespace convert {

class HugePageHeap {
public:
    explicit HugePageHeap(std::size_t input_bytes);
    ~HugePageHeap();  // glibc's starting thresholds again
    HugePageHeap(const HugePageHeap&) = delete;
    HugePageHeap& operator=(const HugePageHeap&) = delete;
};

} // namespace convert
