// Times the AAF reader alone on one file: prints the best of N reads in milliseconds.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "aaf/aaf_reader.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: aaf_read FILE.aaf [RUNS]\n");
        return 2;
    }
    int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        auto result = aaf::read_aaf(argv[1]);
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (ms < best) best = ms;
    }
    std::printf("%.1f\n", best);
    return 0;
}
