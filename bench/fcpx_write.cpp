// Times the FCPXML writer on synthetic timelines of growing size, to show that
// its cost grows linearly with the number of clips.
// Usage: fcpx_write <clips> [<clips>...]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "fcpx_xml/fcpx_xml.h"
#include "otio/otio.h"

namespace {

using otio::AnyDictionary;
using otio::RationalTime;
using otio::TimeRange;

constexpr double RATE = 25;

TimeRange frames(double start, double duration) { return TimeRange(RationalTime(start, RATE), RationalTime(duration, RATE)); }

// A clip of a media file of its own (none exists, so nothing is probed), every
// tenth with an FCP7 motion filter with keyframes, every twentieth with a marker.
otio::Retainer<otio::Clip> clip(const std::string& name, int i, double duration) {
    auto c = std::make_shared<otio::Clip>(name, std::make_shared<otio::ExternalReference>("file:///media/" + name + ".mov"),
                                          frames(i % 100, duration));
    if (i % 10 == 0) {
        AnyDictionary scale{{"parameterid", "scale"}, {"value", "50"},
                            {"keyframe", otio::AnyVector{AnyDictionary{{"when", "0"}, {"value", "100"}},
                                                         AnyDictionary{{"when", "10"}, {"value", "50"}}}}};
        c->effects().push_back(std::make_shared<otio::Effect>(
            "", "", AnyDictionary{{"fcp_xml", AnyDictionary{{"effectid", "basic"}, {"parameter", scale}}}}));
    }
    if (i % 20 == 0) c->markers().push_back(std::make_shared<otio::Marker>("m" + std::to_string(i), frames(5, 0)));
    return c;
}

// Half the clips on the primary storyline (with a gap after every tenth), a
// quarter connected on V2 and a quarter on an audio lane.
otio::Retainer<otio::Timeline> synthetic(int clips) {
    auto timeline = std::make_shared<otio::Timeline>("Bench");
    auto v1 = std::make_shared<otio::Track>("V1");
    auto v2 = std::make_shared<otio::Track>("V2");
    auto a1 = std::make_shared<otio::Track>("A1", std::nullopt, otio::Track::Kind::audio);
    for (int i = 0; i < clips; ++i) {
        const std::string name = "clip" + std::to_string(i);
        switch (i % 4) {
        case 0:
        case 1:
            v1->append_child(clip(name, i, 50));
            if (i % 10 == 0) v1->append_child(std::make_shared<otio::Gap>(frames(0, 25)));
            break;
        case 2:
            v2->append_child(std::make_shared<otio::Gap>(frames(0, 40)));
            v2->append_child(clip(name, i, 30));
            break;
        default:
            a1->append_child(clip(name, i, 100));
        }
    }
    for (auto& track : {v1, v2, a1}) timeline->tracks()->append_child(track);
    return timeline;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <clips> [<clips>...]\n", argv[0]);
        return 2;
    }
    // The best of three runs, in CPU time beside wall time: steadier on a busy machine.
    double previous = 0;
    int previous_clips = 0;
    for (int i = 1; i < argc; ++i) {
        const int clips = std::atoi(argv[i]);
        const auto timeline = synthetic(clips);
        double wall = 1e300, cpu = 1e300;
        std::size_t bytes = 0;
        for (int run = 0; run < 3; ++run) {
            const auto start = std::chrono::steady_clock::now();
            const std::clock_t cpu_start = std::clock();
            bytes = fcpx_xml::write_to_string(*timeline).size();
            cpu = std::min(cpu, double(std::clock() - cpu_start) / CLOCKS_PER_SEC);
            wall = std::min(wall, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        std::printf("%8d clips  %8.3f s wall  %8.3f s cpu  %10zu bytes", clips, wall, cpu, bytes);
        if (previous > 0) std::printf("  x%.1f cpu time for x%.1f clips", cpu / previous, double(clips) / previous_clips);
        std::printf("\n");
        previous = cpu;
        previous_clips = clips;
    }
}
