// Clips that play some channels of a sound file holding several: DaVinci
// Resolve describes each channel of one WAV file by a file source mob of its
// own, numbered by its slot's PhysicalTrackNumber; Avid's files hold one
// channel each whatever the number.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include <pugixml.hpp>

#include "aaf/aaf_reader.h"
#include "aaf_writer.h"
#include "otio/source_channels.h"
#include "program.h"
#include "support/scratch_test.h"

using namespace aaftest;
namespace fs = std::filesystem;

namespace {

// The same id goes to add_operation, which defines the operation in the file, and to
// operation_group, which refers to it, so both must use this constant.
constexpr const char* op_combiner = "6b46dd7a-132d-4856-ab21-8b751d8462ec";

Bytes ascii(std::string_view text) { return Bytes(text.begin(), text.end()); }
// AIFF-C stores its numbers high byte first, unlike RIFF, so its head needs builders of its own:
// 22 as be16 gives 00 16.
Bytes be16(uint16_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
// The cast of the second half drops the upper 16 bits, which the first half has already written.
Bytes be32(uint32_t v) { return be16(static_cast<uint16_t>(v >> 16)) + be16(static_cast<uint16_t>(v)); }

// The head of a 16-bit WAV or AIFF-C file of `channels` channels, as Summary.
Bytes wav_head(uint16_t channels) {
    // The 16 bytes of a plain PCM format chunk. Byte rate and block size follow from two bytes a
    // sample: 6 channels give 96000 * 6 = 576000 bytes a second and 12 bytes a block.
    const Bytes fmt = u16(1) + u16(channels) + u32(48000) + u32(96000u * channels) + u16(static_cast<uint16_t>(2 * channels)) + u16(16);
    // The RIFF size counts what follows it: 4 for WAVE, 8 + 16 for the fmt chunk and 8 for the
    // header of a data chunk of length 0, which makes 36.
    return ascii("RIFF") + u32(36) + ascii("WAVE") + ascii("fmt ") + u32(16) + fmt + ascii("data") + u32(0);
}
Bytes aifc_head(uint16_t channels) {
    // Channels (2 bytes), frame count (4), sample size (2), the sample rate as a ten-byte extended
    // float and the compression type (4) add up to the 22 bytes that the COMM chunk declares
    // below.
    const Bytes comm = be16(channels) + be32(0) + be16(16) + Bytes{0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0} + ascii("NONE");
    // The FORM size is the sum of the AIFC type, the COMM header, its 22-byte body and an SSND
    // chunk of 16 bytes, whose own size of 8 covers just the offset and block size fields, as no
    // samples follow.
    return ascii("FORM") + be32(4 + 8 + 22 + 16) + ascii("AIFC") + ascii("COMM") + be32(22) + comm + ascii("SSND") +
           be32(8) + be32(0) + be32(0);
}

// The values index the class table in channel_media, so a new or moved enumerator needs the same
// change there.
enum class Declared { pcm_channels, wave_summary, aifc_summary, nothing };

// `how` picks both the descriptor's class and the property that carries the count. With
// Declared::nothing the count is written nowhere, and the cases pass 0.
struct Sound {
    Declared how = Declared::wave_summary;
    uint16_t channels = 2;  // what the descriptor declares
};

// A master mob → a file source mob of `sound` at `url` whose slot is numbered `track`.
Bytes channel_media(AafBuilder& b, const std::string& url, Sound sound, int track) {
    // One descriptor class per Declared value, in the enum's order. `nothing` shares the class of
    // wave_summary and differs from it by having no Summary.
    static const uint16_t classes[] = {0x4800, 0x2C00, 0x2600, 0x2C00};
    auto desc = object(classes[static_cast<int>(sound.how)]);
    if (sound.how == Declared::pcm_channels) data(*desc, 0x3D07, u32(sound.channels));
    if (sound.how == Declared::wave_summary) data(*desc, 0x3801, wav_head(sound.channels));
    if (sound.how == Declared::aifc_summary) data(*desc, 0x3101, aifc_head(sound.channels));
    vector(*desc, 0x2F01, "Locator-2f01", {b.network_locator(url)});
    Bytes file = b.new_mob_id(), master = b.new_mob_id();
    // The clip on the zero mob id ends the chain of sources here. Both mobs use slot id 1 whatever
    // the channel, so the channel can be told only from `track`, the physical number given to the
    // slot of the file mob and of the master mob.
    b.add_mob(b.source_mob("multi", file, desc,
                           {b.slot(1, 48000, 1, b.source_clip(dd_sound, 48000, 0, AafBuilder::zero_mob_id(), 0), track)}));
    b.add_mob(b.master_mob("multi", master, {b.slot(1, 48000, 1, b.source_clip(dd_sound, 48000, 0, file, 1), track)}));
    // Clips refer to the master's slot 1. Each call makes a new pair of mobs even for a URL used
    // before, so two channels of one file share their URL but no mob id.
    return master;
}

class AafChannels : public support::ScratchTest {
protected:
    // A failed write is recorded without stopping the test, since gtest's ASSERT macros can't be
    // used in a function that returns a value. The result is null when the file doesn't read as a
    // single timeline, so callers assert on it first.
    otio::Retainer<otio::Timeline> read(AafBuilder& b) {
        const std::string path = (dir / "t.aaf").string();
        EXPECT_TRUE(b.write(path));
        return std::dynamic_pointer_cast<otio::Timeline>(aaf::read_aaf(path));
    }

    // An edit with a track for each of `channels` of the file at `url`, each a
    // clip of that channel, converted by the program: its raw document, checked
    // against the DTD.
    pugi::xml_document converted(const std::string& url, Sound sound, const std::vector<int>& channels) {
        AafBuilder b;
        std::vector<NodePtr> slots;
        for (const int channel : channels) {
            Bytes m = channel_media(b, url, sound, channel);
            slots.push_back(b.slot(static_cast<uint32_t>(channel), 48000, 1,
                                   b.sequence(dd_sound, {b.source_clip(dd_sound, 48000, 0, m, 1)}), channel));
        }
        b.add_mob(b.composition("Edit", b.new_mob_id(), std::move(slots)));
        const std::string in = (dir / "edit.aaf").string(), out = (dir / "out" / "edit.fcpxml").string();
        EXPECT_TRUE(b.write(in));
        int status = -1;
        const auto result = convert_json(in, out, status);
        EXPECT_EQ(status, 0) << result.dump();
        pugi::xml_document raw;
        EXPECT_TRUE(raw.load_file((out + ".raw").c_str()));
        expect_dtd_valid(out + ".raw");
        return raw;
    }
};

using Selection = std::optional<otio::SourceChannels>;  // nothing: the whole file
const Selection whole_file;
// The leading 1 is expected for numbers within the count that the file declares, such as 14 of 16.
// unknown_channels leaves that member empty, for a number past the count (7 of 6) or with no count
// to compare it with.
Selection stream_channels(std::vector<int64_t> channels) { return otio::SourceChannels{1, std::move(channels)}; }
// Channels the source numbers without telling how the file counts them.
Selection unknown_channels(std::vector<int64_t> channels) { return otio::SourceChannels{std::nullopt, std::move(channels)}; }

// The composition's own slot has no physical number, so the channel has to come from the media's
// slots together with the count in the descriptor.
TEST_F(AafChannels, ClipOfOneChannelOfAFileOfSeveralPlaysThatChannel) {
    struct Case {
        const char* name;
        Sound sound;
        // Given to the slots of both media mobs; 0 stands for a slot without a number.
        int track;
        Selection expected;
    };
    // A selection is expected only where it says more than the file itself: a file of one channel,
    // a missing number, or channel 1 with no declared count all give the whole file.
    const Case cases[] = {
        {"Resolve: channel 14 of a 16-channel WAV", {Declared::wave_summary, 16}, 14, stream_channels({14})},
        {"channel 2 of a stereo PCM file", {Declared::pcm_channels, 2}, 2, stream_channels({2})},
        {"channel 1 of a stereo AIFF-C file", {Declared::aifc_summary, 2}, 1, stream_channels({1})},
        {"Avid: a file of one channel, numbered 2", {Declared::pcm_channels, 1}, 2, whole_file},
        {"a slot without a number", {Declared::wave_summary, 2}, 0, whole_file},
        {"channel 1 of a file that declares no channels", {Declared::nothing, 0}, 1, whole_file},
        {"channel 2 of a file that declares no channels", {Declared::nothing, 0}, 2, unknown_channels({2})},
        {"a number past the file's channels", {Declared::wave_summary, 6}, 7, unknown_channels({7})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A builder per case keeps the mobs of earlier cases out of the file.
        AafBuilder b;
        Bytes m = channel_media(b, "file:///multi.wav", c.sound, c.track);
        b.add_mob(b.composition("Edit", b.new_mob_id(),
                                {b.slot(1, 48000, 1, b.sequence(dd_sound, {b.source_clip(dd_sound, 4800, 0, m, 1)}))}));
        auto tl = read(b);
        ASSERT_TRUE(tl);
        const auto clips = tl->find_children<otio::Clip>();
        ASSERT_EQ(clips.size(), 1u);
        EXPECT_EQ(otio::source_channels(*clips[0]), c.expected);
    }
}

// The inputs have different master and file mobs and have only their media in common, so this
// holds only if the reader merges them by the file they play and not by mob id.
TEST_F(AafChannels, ChannelCombinerOfOneFilePlaysItsChannelsOnceInOneClip) {
    struct Case {
        const char* name;
        uint16_t file_channels;
        std::vector<int> tracks;  // the channel of each input
        Selection expected;
    };
    // Order and repeats don't count: {2, 1} covers a stereo file and gives all of it, and {2, 2}
    // is channel 2 once. Numbers that all lie past the count stay as unknown channels, while {1,
    // 3} on a stereo file falls back to the whole file.
    const Case cases[] = {
        {"every channel of a 5.1 file", 6, {1, 2, 3, 4, 5, 6}, whole_file},
        {"the front pair of a 5.1 file", 6, {1, 2}, stream_channels({1, 2})},
        {"both channels of a stereo file, swapped", 2, {2, 1}, whole_file},
        {"one channel twice", 2, {2, 2}, stream_channels({2})},
        {"channels past a stereo file's", 2, {3, 4}, unknown_channels({3, 4})},
        {"the first channel with one past the file's", 2, {1, 3}, whole_file},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AafBuilder b;
        b.add_operation(op_combiner, "Audio Channel Combiner");
        std::vector<NodePtr> inputs;
        // Input order follows `tracks`, and each turn adds a new pair of media mobs for the same
        // URL.
        for (int track : c.tracks)
            inputs.push_back(b.source_clip(dd_sound, 900, 0,
                                           channel_media(b, "file:///multi.wav", {Declared::wave_summary, c.file_channels}, track), 1));
        auto combiner = b.operation_group(dd_sound, 1000, op_combiner, inputs, {});
        b.add_mob(b.composition("Edit", b.new_mob_id(), {b.slot(1, 48000, 1, b.sequence(dd_sound, {combiner}))}));
        auto tl = read(b);
        ASSERT_TRUE(tl);
        const auto clips = tl->find_children<otio::Clip>();
        ASSERT_EQ(clips.size(), 1u);
        // The inputs are 900 long and the group 1000; the clip has to take the group's length.
        EXPECT_EQ(clips[0]->duration().value(), 1000);
        EXPECT_EQ(otio::source_channels(*clips[0]), c.expected);
    }
}

TEST_F(AafChannels, ChannelCombinerKeepsOneInputPerFile) {
    // A mono file, then left and right of one stereo file: the stereo file plays once, whole.
    AafBuilder b;
    b.add_operation(op_combiner, "Audio Channel Combiner");
    // channel_media names both mobs "multi", so the two files differ by URL and declared count,
    // not by name.
    const Sound stereo{Declared::wave_summary, 2}, mono{Declared::wave_summary, 1};
    auto combiner = b.operation_group(
        dd_sound, 1000, op_combiner,
        {b.source_clip(dd_sound, 1000, 0, channel_media(b, "file:///mono.wav", mono, 1), 1),
         b.source_clip(dd_sound, 1000, 0, channel_media(b, "file:///stereo.wav", stereo, 1), 1),
         b.source_clip(dd_sound, 1000, 0, channel_media(b, "file:///stereo.wav", stereo, 2), 1)},
        {});
    b.add_mob(b.composition("Edit", b.new_mob_id(), {b.slot(1, 48000, 1, b.sequence(dd_sound, {combiner}))}));
    auto tl = read(b);
    ASSERT_TRUE(tl);
    std::vector<std::string> urls;
    for (const auto& clip : tl->find_children<otio::Clip>()) {
        urls.push_back(std::dynamic_pointer_cast<otio::ExternalReference>(clip->media_reference())->target_url());
        EXPECT_EQ(otio::source_channels(*clip), whole_file) << urls.back();
    }
    // One comparison checks the order of the inputs and that the stereo file appears a single
    // time.
    EXPECT_EQ(urls, (std::vector<std::string>{"file:///mono.wav", "file:///stereo.wav"}));
}

// Channel 1 of a file that declares no channels is that channel alone only
// where a further channel of the same file plays on its own; otherwise it may be
// the whole of a mono file, or a pair combined, and plays the whole file.
TEST_F(AafChannels, FirstChannelOfAFileOfUnknownChannels) {
    const Sound unknown{Declared::nothing, 0};
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, int>> tracks;  // each track's file and channel
        bool combined_pair = false;  // a further track combines channels 1 and 2 of cam.mov
        std::vector<Selection> expected;
    };
    const Case cases[] = {
        {"alone", {{"file:///cam.mov", 1}}, false, {whole_file}},
        {"beside its channel 2", {{"file:///cam.mov", 1}, {"file:///cam.mov", 2}}, false,
         {unknown_channels({1}), unknown_channels({2})}},
        {"beside channel 2 of another file", {{"file:///cam.mov", 1}, {"file:///other.mov", 2}}, false,
         {whole_file, unknown_channels({2})}},
        {"combined with channel 2, beside channel 2", {{"file:///cam.mov", 2}}, true,
         {unknown_channels({2}), whole_file}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AafBuilder b;
        std::vector<NodePtr> slots;
        uint32_t id = 0;
        for (const auto& [url, channel] : c.tracks)
            slots.push_back(b.slot(++id, 48000, 1,
                                   b.sequence(dd_sound, {b.source_clip(dd_sound, 900, 0, channel_media(b, url, unknown, channel), 1)})));
        if (c.combined_pair) {
            b.add_operation(op_combiner, "Audio Channel Combiner");
            auto combiner = b.operation_group(
                dd_sound, 900, op_combiner,
                {b.source_clip(dd_sound, 900, 0, channel_media(b, "file:///cam.mov", unknown, 1), 1),
                 b.source_clip(dd_sound, 900, 0, channel_media(b, "file:///cam.mov", unknown, 2), 1)},
                {});
            slots.push_back(b.slot(++id, 48000, 1, b.sequence(dd_sound, {combiner})));
        }
        b.add_mob(b.composition("Edit", b.new_mob_id(), std::move(slots)));
        auto tl = read(b);
        ASSERT_TRUE(tl);
        std::vector<Selection> selections;
        for (const auto& clip : tl->find_children<otio::Clip>()) selections.push_back(otio::source_channels(*clip));
        EXPECT_EQ(selections, c.expected);
    }
}

TEST_F(AafChannels, ProgramWritesTheChannelEachClipPlays) {
    if (!fs::exists(CONVERT_BINARY)) GTEST_SKIP() << "the convert program is not built";
    // Resolve's export of one 3-channel WAV laid out on three tracks, a channel each.
    const pugi::xml_document doc = converted("file:///media/multi.wav", {Declared::wave_summary, 3}, {1, 2, 3});
    EXPECT_EQ(doc.select_nodes("//resources/asset").size(), 1u);
    std::vector<std::string> channels;
    for (const auto& audio : doc.select_nodes("//audio")) {
        EXPECT_FALSE(audio.node().attribute("srcID"));
        channels.emplace_back(audio.node().attribute("srcCh").value());
    }
    EXPECT_EQ(channels, (std::vector<std::string>{"1", "2", "3"}));
}

// A file that declares no channels, at hand: its own audio streams number the
// channels of the clips.
TEST_F(AafChannels, ProgramNumbersChannelsByTheStreamsOfTheFileAtHand) {
    if (!fs::exists(CONVERT_BINARY)) GTEST_SKIP() << "the convert program is not built";
    if (std::system("command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null") != 0)
        GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    // A camera file: a video stream, then a stereo and a mono audio stream.
    const std::string media = (dir / "cam.mov").string();
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=0.2 "
                           "-f lavfi -i anullsrc=r=48000:cl=stereo -f lavfi -i anullsrc=r=48000:cl=mono "
                           "-map 0 -map 1 -map 2 -t 0.2 -c:v mpeg4 -c:a pcm_s16le " +
                           support::shell_quoted(media))
                              .c_str()),
              0);
    const pugi::xml_document doc = converted("file://" + media, {Declared::nothing, 0}, {1, 2, 3, 4});
    std::vector<std::string> channels;
    for (const auto& audio : doc.select_nodes("//audio"))
        channels.push_back(std::string(audio.node().attribute("srcID").value()) + "/" +
                           audio.node().attribute("srcCh").value());
    // Channel 4 is past the file's three: that clip plays the whole file.
    EXPECT_EQ(channels, (std::vector<std::string>{"/1", "/2", "2/1", "/"}));
}

} // namespace
