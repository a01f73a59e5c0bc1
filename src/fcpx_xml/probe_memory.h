#pragma once
// Probing decodes a few frames of every file to learn its frame size, and the
// decoder zeroes a fresh frame-sized buffer for each. glibc hands such large
// blocks back to the system when they are freed, and gives every probe thread
// an arena of its own, so each probe maps and faults in new pages again; here
// first touches of fresh pages cost more than the decoding. While a
// KeptProbeMemory lives, the probes share the main arena and freed memory
// stays in it for the next probe, and for the writer after them.
namespace fcpx_xml {

class KeptProbeMemory {
public:
    KeptProbeMemory();
    ~KeptProbeMemory();  // glibc's starting thresholds again
    KeptProbeMemory(const KeptProbeMemory&) = delete;
    KeptProbeMemory& operator=(const KeptProbeMemory&) = delete;
};

} // namespace fcpx_xml
