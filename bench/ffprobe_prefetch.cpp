// Times probing N media files one at a time against prefetching them with
// several ffprobe children at once, and checks that both give the same answers.
// Usage: ffprobe_prefetch <max_in_flight> <file>...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fcpx_xml/ffprobe.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <max_in_flight> <file>...\n", argv[0]);
        return 2;
    }
    const std::size_t in_flight = std::strtoul(argv[1], nullptr, 10);
    const std::vector<std::string> paths(argv + 2, argv + argc);
    using clock = std::chrono::steady_clock;
    const auto seconds = [](clock::duration d) { return std::chrono::duration<double>(d).count(); };

    fcpx_xml::Ffprobe sequential, concurrent;
    const auto t0 = clock::now();
    for (const auto& p : paths) sequential.probe(p);
    const auto t1 = clock::now();
    concurrent.prefetch(paths, in_flight);
    const auto t2 = clock::now();

    std::size_t differences = 0;
    for (const auto& p : paths) differences += sequential.probe(p) != concurrent.probe(p);
    std::printf("files %zu  sequential %.2f s  prefetch(%zu) %.2f s  speed-up %.1fx  differences %zu\n", paths.size(),
                seconds(t1 - t0), in_flight, seconds(t2 - t1), seconds(t1 - t0) / seconds(t2 - t1), differences);
    return differences == 0 ? 0 : 1;
}
