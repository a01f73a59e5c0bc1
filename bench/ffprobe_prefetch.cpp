// Times probing N media files in process (libavformat, up to MAX_IN_FLIGHT
// threads) against the ffprobe program (as many children at once), and checks
// that both give the same answers.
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

    fcpx_xml::Ffprobe library, program("ffprobe");
    const auto t0 = clock::now();
    library.prefetch(paths, in_flight);
    const auto t1 = clock::now();
    program.prefetch(paths, in_flight);
    const auto t2 = clock::now();

    std::size_t differences = 0;
    for (const auto& p : paths) differences += library.probe(p) != program.probe(p);
    const double n = static_cast<double>(paths.size());
    std::printf("files %zu  in process %.3f s (%.2f ms/file, loading included)  ffprobe %.3f s (%.2f ms/file)  "
                "ffprobe / in process %.1fx  differences %zu\n",
                paths.size(), seconds(t1 - t0), seconds(t1 - t0) * 1000 / n, seconds(t2 - t1),
                seconds(t2 - t1) * 1000 / n, seconds(t2 - t1) / seconds(t1 - t0), differences);
    return differences == 0 ? 0 : 1;
}
