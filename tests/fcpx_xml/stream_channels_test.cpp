// Channels counted over a whole file, placed in the file's audio streams.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "fcpx_xml/stream_channels.h"

using namespace fcpx_xml;

namespace {

using Counts = std::vector<int64_t>;

TEST(StreamChannels, CountsFromProbeAnswers) {
    const struct {
        const char* answer;
        Counts counts;
    } cases[] = {
        {"2", {2}},
        {"1\n1", {1, 1}},
        {"2\n1\n6", {2, 1, 6}},
        {"", {}},                 // no audio stream, or no answer
        {"1\n\n1", {}},           // a program's streams before the file's own
        {"1,", {}},               // a stream with side data
        {"0", {}},                // a stream of no channels cannot be numbered
        {"-1", {}},
        {"+2", {}},
        {"2 ", {}},
        {"two", {}},
        {"1\n99999999999", {}},   // more than any stream holds
    };
    for (const auto& c : cases) EXPECT_EQ(audio_stream_channels(c.answer), c.counts) << c.answer;
}

// A selection's placement written as the clip's attributes would read, or why it has none.
std::string placement(const Counts& streams, const Counts& channels) {
    const auto placed = place_in_stream(streams, channels);
    if (const auto* unplaced = std::get_if<UnplacedChannels>(&placed))
        return *unplaced == UnplacedChannels::beyond_file ? "beyond the file" : "several streams";
    const auto& within = std::get<otio::SourceChannels>(placed);
    return fmt::format("srcID={} srcCh={}", *within.source_id, fmt::join(within.channels, ","));
}

TEST(StreamChannels, SelectionsPlacedInTheirStream) {
    const struct {
        Counts streams, channels;
        const char* placed;
    } cases[] = {
        {{1, 1}, {1}, "srcID=1 srcCh=1"},
        {{1, 1}, {2}, "srcID=2 srcCh=1"},
        {{2}, {1}, "srcID=1 srcCh=1"},
        {{2}, {2}, "srcID=1 srcCh=2"},
        {{2}, {1, 2}, "srcID=1 srcCh=1,2"},
        {{2, 1}, {3}, "srcID=2 srcCh=1"},
        {{2, 2, 2}, {5, 6}, "srcID=3 srcCh=1,2"},
        {{1, 6}, {4, 2}, "srcID=2 srcCh=3,1"},  // the selection's own order
        {{1, 1}, {1, 2}, "several streams"},
        {{2, 1}, {2, 3}, "several streams"},
        {{1, 1}, {3}, "beyond the file"},
        {{2}, {1, 3}, "beyond the file"},
        {{1, 1}, {1, 2, 3}, "beyond the file"},  // before the streams it spans
        {{}, {1}, "beyond the file"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(placement(c.streams, c.channels), c.placed)
            << ::testing::PrintToString(c.streams) << " " << ::testing::PrintToString(c.channels);
}

TEST(StreamChannels, EveryChannelOfTheFile) {
    const struct {
        Counts streams, channels;
        bool every;
    } cases[] = {
        {{1, 1}, {1, 2}, true},  {{1, 1}, {2, 1}, true},  {{2, 1}, {1, 2, 3}, true}, {{1, 1}, {1, 2, 2}, true},
        {{1, 1}, {1}, false},    {{2, 1}, {2, 3}, false}, {{1, 1}, {1, 3}, false},   {{}, {1}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_every_channel(c.streams, c.channels), c.every)
            << ::testing::PrintToString(c.streams) << " " << ::testing::PrintToString(c.channels);
}

} // namespace
