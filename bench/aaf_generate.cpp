// Writes an AAF file with one sequence of N clips (video and audio, each clip
// with its own master and source mobs) for the reader benchmark.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "aaf_writer.h"

using namespace aaftest;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: aaf_generate CLIPS OUT.aaf\n");
        return 2;
    }
    // Text without leading digits parses as 0, and a zero or negative count skips the loop, so the
    // file then holds just the composition with empty sequences.
    long clips = std::strtol(argv[1], nullptr, 10);
    AafBuilder b;
    std::vector<NodePtr> video, audio;
    for (long i = 0; i < clips; ++i) {
        // The two ids tie each clip together: the sequences point at the master mob, the master
        // mob points at the file mob, and the file mob's own clip carries the zero id, which ends
        // the chain.
        Bytes file = b.new_mob_id(), master = b.new_mob_id();
        auto desc = object(0x2800);
        data(*desc, 0x3203, u32(1920));
        data(*desc, 0x3202, u32(1080));
        vector(*desc, 0x2F01, "Locator-2f01", {b.network_locator("file:///media/clip" + std::to_string(i) + ".mov")});
        b.add_mob(b.source_mob("clip" + std::to_string(i), file, desc,
                               {b.slot(1, 25, 1, b.source_clip(dd_picture, 1000, 0, AafBuilder::zero_mob_id(), 0))}));
        // Both master slots refer to slot 1 of the source mob, the one slot it was given.
        b.add_mob(b.master_mob("clip" + std::to_string(i), master,
                               {b.slot(1, 25, 1, b.source_clip(dd_picture, 1000, 0, file, 1)),
                                b.slot(2, 25, 1, b.source_clip(dd_sound, 1000, 0, file, 1))}));
        // Offsets cycle through 0 to 99, so clip 250 uses 50 and repeated clips still differ from
        // their neighbours.
        video.push_back(b.source_clip(dd_picture, 50, i % 100, master, 1));
        audio.push_back(b.source_clip(dd_sound, 50, i % 100, master, 2));
    }
    // Built after the loop because the sequences need the filled lists.
    b.add_mob(b.composition("Bench", b.new_mob_id(),
                            {b.slot(1, 25, 1, b.timecode(90000, 25), 1),
                             b.slot(2, 25, 1, b.sequence(dd_picture, video)),
                             b.slot(3, 25, 1, b.sequence(dd_sound, audio))}));
    if (!b.write(argv[2], 512)) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
