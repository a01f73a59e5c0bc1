// Channels of one file that the editor set apart, each a clip item of its own
// (its own level, the same channel twice), through the built program: each
// clip plays only its channels where the host's numbering of them is sure, and
// the report names every clip that plays the whole file instead.
#include "support/scratch_test.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/dtd.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The `media/audio` elements of a file: FCP7 counts the channels in one
// element, Premiere writes one element per channel naming the file's channel.
const std::string TWO_COUNTED = "<audio><channelcount>2</channelcount></audio>";
const std::string ONE_COUNTED = "<audio><channelcount>1</channelcount></audio>";
// ffmpeg's arguments for a QuickTime file of two mono streams, and of one stereo stream.
const char* const TWO_MONO = "-f lavfi -i anullsrc=r=48000:cl=mono -f lavfi -i anullsrc=r=48000:cl=mono -map 0 -map 1 "
                             "-t 0.2 -c:a pcm_s16le";
const char* const ONE_STEREO = "-f lavfi -i anullsrc=r=48000:cl=stereo -t 0.2 -c:a pcm_s16le";

std::string per_channel(std::initializer_list<int> source_channels) {
    std::string out;
    for (int c : source_channels)
        out += fmt::format(
            "<audio><channelcount>1</channelcount><layout>mono</layout><audiochannel><sourcechannel>{}"
            "</sourcechannel></audiochannel></audio>",
            c);
    return out;
}

struct Item {
    const char* name;
    int channel;      // `sourcetrack/trackindex`
    double level = 1; // the Audio Levels filter's level
    int start = 0;    // its place on the timeline, in frames, in sync with the others
    double track_level = 0; // its track's own Audio Levels filter's level; 0 for none
};

// One clip item per audio track, all of the file `file_name` in the folder
// `folder` in sync, at one place unless told, each panned to its side as FCP7 does.
std::string document(const std::string& folder, const std::string& file_name, const std::string& audio,
                     const std::vector<Item>& items) {
    std::string tracks;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string file =
            i ? "<file id=\"f\"/>"
              : fmt::format(
                    "<file id=\"f\"><name>{0}</name><pathurl>file://{2}/{0}</pathurl><rate><timebase>25"
                    "</timebase></rate><duration>500</duration><media>{1}</media></file>",
                    file_name, audio, folder);
        tracks += fmt::format(
            "<track><clipitem id=\"c{0}\"><name>{1}</name><start>{6}</start><end>{7}</end><in>{8}</in><out>{9}</out>{2}"
            "<sourcetrack><mediatype>audio</mediatype><trackindex>{3}</trackindex></sourcetrack>"
            "<filter><effect><name>Audio Levels</name><effectid>audiolevels</effectid><parameter><parameterid>level"
            "</parameterid><value>{4}</value></parameter></effect></filter>"
            "<filter><effect><name>Audio Pan</name><effectid>audiopan</effectid><parameter><parameterid>pan"
            "</parameterid><value>{5}</value></parameter></effect></filter></clipitem><enabled>TRUE</enabled>{10}</track>",
            i, items[i].name, file, items[i].channel, items[i].level, i % 2 ? 1 : -1, items[i].start,
            items[i].start + 50, items[i].start + 40, items[i].start + 90,
            items[i].track_level == 0
                ? ""
                : fmt::format("<filter><effect><name>Audio Levels</name><effectid>audiolevels</effectid><parameter>"
                              "<parameterid>level</parameterid><value>{}</value></parameter></effect></filter>",
                              items[i].track_level));
    }
    return "<xmeml version=\"5\"><sequence id=\"s\"><name>Main</name><rate><timebase>25</timebase></rate><media>"
           "<video/><audio>" +
           tracks + "</audio></media></sequence></xmeml>";
}

struct ChannelCase {
    const char* label;
    std::string file_name;
    std::string audio;
    std::vector<Item> items;
    const char* clips;  // per written clip of the file: its name and its `audio` element's channel selection
    const char* report; // the clips the report says play every channel, with their tracks
    // ffmpeg's arguments making the file in the test's folder; "" when it is absent
    const char* media = "";
    const char* why = nullptr;  // the report's reasons, when told
    bool local_host = false;    // the file's URL names the host "localhost", as FCP7 and Premiere write it
};

void PrintTo(const ChannelCase& c, std::ostream* out) { *out << c.label; }

class SetApartChannels : public support::ScratchTest, public ::testing::WithParamInterface<ChannelCase> {};

std::string selection(const pugi::xml_node& audio) {
    std::string out;
    for (const char* name : {"srcID", "srcCh"})
        if (const auto a = audio.attribute(name)) out += fmt::format(" {}=\"{}\"", name, a.value());
    return out;
}

} // namespace

TEST_P(SetApartChannels, PlayOnlyTheirChannelsOrAreReported) {
    const ChannelCase& c = GetParam();
    std::string folder = "/media";
    if (*c.media) {
        if (std::system("command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null") != 0)
            GTEST_SKIP() << "ffmpeg/ffprobe not installed";
        folder = (c.local_host ? "localhost" : "") + dir.string();
        ASSERT_EQ(std::system(fmt::format("ffmpeg -v error -y {} '{}'", c.media, (dir / c.file_name).string()).c_str()), 0);
    }
    const fs::path out = dir / "out.fcpxml";
    const support::Outcome run = support::ScratchTest::run(
        {"convert", "--json", "--report", "r.json", "-i",
         file("in.xml", document(folder, c.file_name, c.audio, c.items)).string(), "-o", out.string()});
    ASSERT_EQ(run.status, 0) << run.err;

    pugi::xml_document raw;
    ASSERT_TRUE(raw.load_file((out.string() + ".raw").c_str()));
    std::string clips;
    for (const auto& found : raw.select_nodes("//spine//clip[gap/audio]")) {
        const pugi::xml_node clip = found.node();
        clips += fmt::format("{}{}{}", clips.empty() ? "" : "; ", clip.attribute("name").value(),
                             selection(clip.child("gap").child("audio")));
    }
    EXPECT_EQ(clips, c.clips);

    const std::string report = support::slurp(dir / "r.json");
    const json items = json::parse(report)["items"];
    std::string named, why;
    for (const json& item : items)
        if (item["what"] == "plays every channel") {
            named += fmt::format("{}{} {}", named.empty() ? "" : "; ", item["track"].get<std::string>(),
                                 item["name"].get<std::string>());
            why += fmt::format("{}{}", why.empty() ? "" : "; ", item["why"].get<std::string>());
        }
    EXPECT_EQ(named, c.report) << report;
    if (c.why) {
        EXPECT_EQ(why, c.why);
    }

    support::expect_dtd_valid(out.string() + ".raw");
}

INSTANTIATE_TEST_SUITE_P(
    Fcp7, SetApartChannels,
    ::testing::Values(
        // A WAV file holds one stream: its channels are numbered within it.
        ChannelCase{"dual_mono_from_one_channel",
                    "talk.wav",
                    TWO_COUNTED,
                    {{"left", 1}, {"right", 1}, {"later", 2, 1, 100}},
                    R"(left srcCh="1"; right srcCh="1"; later)",
                    ""},
        // Without a channel after the first anywhere, the items may be Resolve's,
        // which number the file's streams: track 1 is the whole stereo stream.
        ChannelCase{"stream_twice",
                    "talk.wav",
                    TWO_COUNTED,
                    {{"one", 1}, {"louder", 1, 2}},
                    "one; louder",
                    "A1 one; A2 louder"},
        ChannelCase{"second_channel_at_its_own_level",
                    "talk.wav",
                    TWO_COUNTED,
                    {{"one", 1}, {"two", 2, 0.5}},
                    R"(one srcCh="1"; two srcCh="2")",
                    ""},
        ChannelCase{"one_element_per_channel",
                    "talk.wav",
                    per_channel({1, 2}),
                    {{"one", 1}, {"two", 2, 0.5}},
                    R"(one srcCh="1"; two srcCh="2")",
                    ""},
        // A track's own level sounds on its channel alone, as a clip's does.
        ChannelCase{"second_channel_on_a_louder_track",
                    "talk.wav",
                    TWO_COUNTED,
                    {{"one", 1}, {"two", 2, 1, 0, 2}},
                    R"(one srcCh="1"; two srcCh="2")",
                    ""},
        ChannelCase{"channels_on_tracks_at_one_level",
                    "talk.wav",
                    TWO_COUNTED,
                    {{"one", 1, 1, 0, 2}, {"two", 2, 1, 0, 2}},
                    "one",
                    ""},
        // A further channel that matches the first merges with it, and the first plays both.
        ChannelCase{"merged_with_one_set_apart",
                    "talk.wav",
                    TWO_COUNTED,
                    {{"one", 1}, {"two", 2}, {"again", 2, 0.5}},
                    R"(one srcCh="1, 2"; again srcCh="2")",
                    ""},
        // A file of one channel has one stream, whatever its format.
        ChannelCase{"mono_file_twice",
                    "cam.mov",
                    ONE_COUNTED,
                    {{"one", 1}, {"louder", 1, 2}},
                    R"(one srcCh="1"; louder srcCh="1")",
                    ""},
        // A QuickTime file may hold one stereo stream or two mono ones: not known.
        ChannelCase{
            "streams_not_known", "cam.mov", TWO_COUNTED, {{"one", 1}, {"two", 2, 0.5}}, "one; two", "A1 one; A2 two"},
        // Channels mapped out of the file's order: the item's channel is not the file's.
        ChannelCase{"channels_mapped_out_of_order",
                    "talk.wav",
                    per_channel({2, 1}),
                    {{"one", 1}, {"two", 2, 0.5}},
                    "one; two",
                    "A1 one; A2 two"},
        // A channel trimmed apart from the other still plays in sync with it where they overlap.
        ChannelCase{"channel_trimmed_apart",
                    "talk.wav",
                    TWO_COUNTED,
                    {{"one", 1}, {"two", 2, 1, 10}},
                    R"(one srcCh="1"; two srcCh="2")",
                    ""},
        ChannelCase{"trimmed_apart_streams_not_known",
                    "cam.mov",
                    TWO_COUNTED,
                    {{"one", 1}, {"two", 2, 1, 10}},
                    "one; two",
                    "A1 one; A2 two"},
        // A channel beyond those the file has.
        ChannelCase{"channel_beyond_the_file",
                    "talk.wav",
                    TWO_COUNTED,
                    {{"one", 1}, {"three", 3, 0.5}},
                    R"(one srcCh="1"; three)",
                    "A2 three"},
        // The channels of one clip at one setting stay one clip, playing the whole file.
        ChannelCase{"merged_pair", "cam.mov", TWO_COUNTED, {{"one", 1}, {"two", 2}}, "one", ""},
        // Where the file is at hand, its audio streams number the channels.
        ChannelCase{"two_mono_streams",
                    "cam.mov",
                    TWO_COUNTED,
                    {{"one", 1}, {"two", 2, 0.5}},
                    R"(one srcCh="1"; two srcID="2" srcCh="1")",
                    "",
                    TWO_MONO},
        ChannelCase{"two_mono_streams_at_localhost",
                    "cam.mov",
                    TWO_COUNTED,
                    {{"one", 1}, {"two", 2, 0.5}},
                    R"(one srcCh="1"; two srcID="2" srcCh="1")",
                    "",
                    TWO_MONO,
                    nullptr,
                    true},
        ChannelCase{"one_stereo_stream",
                    "cam.mov",
                    TWO_COUNTED,
                    {{"one", 1}, {"two", 2, 0.5}},
                    R"(one srcCh="1"; two srcCh="2")",
                    "",
                    ONE_STEREO},
        // Video first: only audio streams count.
        ChannelCase{"video_then_stereo_and_mono",
                    "cam.mov",
                    "<audio><channelcount>3</channelcount></audio>",
                    {{"left", 1}, {"right", 2, 0.5}, {"boom", 3, 2}},
                    R"(left srcCh="1"; right srcCh="2"; boom srcID="2" srcCh="1")",
                    "",
                    "-f lavfi -i testsrc=size=320x240:rate=25:duration=0.2 -f lavfi -i anullsrc=r=48000:cl=stereo "
                    "-f lavfi -i anullsrc=r=48000:cl=mono -map 0 -map 1 -map 2 -t 0.2 -c:v mpeg4 -c:a pcm_s16le"},
        ChannelCase{"channel_beyond_the_streams",
                    "cam.mov",
                    TWO_COUNTED,
                    {{"one", 1}, {"three", 3, 0.5}},
                    R"(one srcCh="1"; three)",
                    "A2 three",
                    TWO_MONO,
                    "it plays channel 3 of its file in the source, but the file holds 2 channels"},
        // One clip playing channels of two streams: all of them are the whole file,
        // which it then plays exactly; some of them cannot be told apart.
        ChannelCase{"merged_across_streams",
                    "cam.mov",
                    TWO_COUNTED,
                    {{"one", 1}, {"two", 2}, {"again", 2, 0.5}},
                    R"(one; again srcID="2" srcCh="1")",
                    "",
                    TWO_MONO},
        ChannelCase{"merged_across_streams_not_all",
                    "cam.mov",
                    "<audio><channelcount>3</channelcount></audio>",
                    {{"left", 1, 0.5}, {"right", 2}, {"boom", 3}},
                    R"(left srcCh="1"; right)",
                    "A2 right",
                    "-f lavfi -i anullsrc=r=48000:cl=stereo -f lavfi -i anullsrc=r=48000:cl=mono -map 0 -map 1 -t 0.2 "
                    "-c:a pcm_s16le",
                    "it plays channels 2, 3 of its file in the source, but the file holds them in different streams"},
        ChannelCase{"merged_within_a_stream",
                    "cam.mov",
                    TWO_COUNTED,
                    {{"one", 1}, {"two", 2}, {"again", 2, 0.5}},
                    R"(one srcCh="1, 2"; again srcCh="2")",
                    "",
                    ONE_STEREO},
        // A file of no sound tells nothing of the source's channels.
        ChannelCase{"file_without_sound",
                    "cam.mov",
                    TWO_COUNTED,
                    {{"one", 1}, {"two", 2, 0.5}},
                    "one; two",
                    "A1 one; A2 two",
                    "-f lavfi -i testsrc=size=320x240:rate=25:duration=0.2 -c:v mpeg4"}),
    [](const auto& info) { return std::string(info.param.label); });

namespace {

struct PanCase {
    const char* label;
    std::string file_name;
    std::string audio;
    std::vector<Item> items;
    const char* clips;  // per written clip of the file: its name and its `adjust-panner` amount, if any
};

void PrintTo(const PanCase& c, std::ostream* out) { *out << c.label; }

class ChannelPans : public support::ScratchTest, public ::testing::WithParamInterface<PanCase> {};

} // namespace

// FCP7 pans one channel from -1 (left) to 1 (right), and a stereo clip's
// channels as a pair, -1 leaving each on its side: a clip playing one channel
// keeps its place in the stereo image, one playing more keeps its layout.
TEST_P(ChannelPans, OneChannelKeepsItsSide) {
    const PanCase& c = GetParam();
    const fs::path out = dir / "out.fcpxml";
    const support::Outcome run = support::ScratchTest::run(
        {"convert", "--json", "-i", file("in.xml", document("/media", c.file_name, c.audio, c.items)).string(), "-o",
         out.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    pugi::xml_document raw;
    ASSERT_TRUE(raw.load_file((out.string() + ".raw").c_str()));
    std::string clips;
    for (const auto& found : raw.select_nodes("//spine//clip[gap/audio]")) {
        const pugi::xml_node clip = found.node(), panner = clip.child("adjust-panner");
        clips += fmt::format("{}{}", clips.empty() ? "" : "; ", clip.attribute("name").value());
        if (panner) {
            EXPECT_STREQ(panner.attribute("mode").value(), "1 (Stereo Left/Right)");
            clips += fmt::format(" {}", panner.attribute("amount").value());
        }
    }
    EXPECT_EQ(clips, c.clips);
    support::expect_dtd_valid(out.string() + ".raw");
}

// Each item is panned to its side in turn: left, right, left.
INSTANTIATE_TEST_SUITE_P(
    Fcp7, ChannelPans,
    ::testing::Values(PanCase{"channels_set_apart", "talk.wav", TWO_COUNTED, {{"one", 1}, {"two", 2, 0.5}},
                              "one -100; two 100"},
                      PanCase{"mono_file_alone", "voice.wav", ONE_COUNTED, {{"one", 1}}, "one -100"},
                      PanCase{"mono_file_twice", "cam.mov", ONE_COUNTED, {{"one", 1}, {"louder", 1, 2}},
                              "one -100; louder 100"},
                      PanCase{"merged_pair", "cam.mov", TWO_COUNTED, {{"one", 1}, {"two", 2}}, "one"},
                      PanCase{"stereo_file_alone", "talk.wav", TWO_COUNTED, {{"one", 1}}, "one"},
                      PanCase{"merged_with_one_set_apart", "talk.wav", TWO_COUNTED,
                              {{"one", 1}, {"two", 2}, {"again", 2, 0.5}}, "one; again -100"},
                      // Where the channels cannot be told apart, each clip plays the whole file.
                      PanCase{"streams_not_known", "cam.mov", TWO_COUNTED, {{"one", 1}, {"two", 2, 0.5}},
                              "one; two"}),
    [](const auto& info) { return std::string(info.param.label); });
