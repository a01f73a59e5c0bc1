#include "fcpx_xml/probe_memory.h"

#include <malloc.h>

namespace fcpx_xml {

namespace {

// glibc's largest threshold for serving blocks from the heap: a frame buffer
// of 4K video at 16 bits per sample fits under it.
constexpr int LARGEST_HEAP_BLOCK = 32 * 1024 * 1024;
constexpr int KEPT_FREE_MEMORY = 8 * LARGEST_HEAP_BLOCK;
// What glibc starts from, before it adapts them to the sizes freed.
constexpr int STARTING_THRESHOLD = 128 * 1024;

} // namespace

KeptProbeMemory::KeptProbeMemory() {
    // One arena: whatever the probes keep is there for the rest of the run to
    // reuse, not held by arenas no thread uses any more. The program has no
    // other threads that would contend for it.
    ::mallopt(M_ARENA_MAX, 1);
    ::mallopt(M_MMAP_THRESHOLD, LARGEST_HEAP_BLOCK);
    ::mallopt(M_TRIM_THRESHOLD, KEPT_FREE_MEMORY);
}

KeptProbeMemory::~KeptProbeMemory() {
    ::mallopt(M_TRIM_THRESHOLD, STARTING_THRESHOLD);
    ::mallopt(M_MMAP_THRESHOLD, STARTING_THRESHOLD);
}

} // namespace fcpx_xml
