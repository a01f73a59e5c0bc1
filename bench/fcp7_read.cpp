// Reads FCP7 XML documents with the FCP7 reader and prints, per file, the time of
// the XML parse alone, the time of the whole read (its own parse included), what
// was read and the peak memory.
// Usage: fcp7_read <file.xml> [<file.xml>...]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>

#include <pugixml.hpp>

#include "convert/errors.h"
#include "fcp_xml/fcp_xml.h"
#include "xml/load.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <file.xml> [<file.xml>...]\n", argv[0]);
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        // The handler returns, so the first failing file ends the run; lines printed for earlier
        // files stand.
        try {
            // Both passes read the file as the program does.
            const auto size = std::filesystem::file_size(argv[i]);
            auto start = std::chrono::steady_clock::now();
            {
                // The block destroys the document before the clock is read. Freeing the tree
                // therefore counts as parse time, and its memory is released before the full read
                // begins.
                pugi::xml_document doc;
                xml::parse_file_compact(argv[i], doc);
            }
            const double parse = seconds_since(start);

            start = std::chrono::steady_clock::now();
            const auto result = fcp_xml::read_from_file(argv[i]);
            const double read = seconds_since(start);

            std::size_t clips = 0, gaps = 0, transitions = 0, effects = 0, markers = 0;
            // A result that isn't a single Timeline leaves the counts at zero, though its timings
            // are still printed.
            if (auto timeline = std::dynamic_pointer_cast<otio::Timeline>(result)) {
                // The marker total starts with those on the top-level stack and then grows by
                // those on clips; markers on other items are not included.
                markers = timeline->tracks()->markers().size();
                // Items that are neither clip, gap nor transition, such as nested tracks, match no
                // branch and go uncounted.
                for (const auto& item : timeline->find_children<otio::Composable>()) {
                    if (auto clip = std::dynamic_pointer_cast<otio::Clip>(item)) {
                        ++clips;
                        effects += clip->effects().size();
                        markers += clip->markers().size();
                    } else if (std::dynamic_pointer_cast<otio::Gap>(item)) {
                        ++gaps;
                    } else if (std::dynamic_pointer_cast<otio::Transition>(item)) {
                        ++transitions;
                    }
                }
            }
            rusage usage{};
            // The kernel reports a high-water mark for the whole process, in kilobytes on Linux.
            // It never falls, so a small file listed after a large one shows at least the large
            // one's peak; measure files in separate runs to compare their memory.
            getrusage(RUSAGE_SELF, &usage);
            std::printf("%s: %.1f MB, xml parse %.3f s, read %.3f s; %zu clips, %zu gaps, %zu transitions, "
                        "%zu effects, %zu markers; peak memory %.0f MB\n",
                        argv[i], double(size) / 1e6, parse, read, clips, gaps, transitions, effects, markers,
                        double(usage.ru_maxrss) / 1024);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", argv[i], convert::describe(e).c_str());
            return 1;
        }
    }
    return 0;
}
