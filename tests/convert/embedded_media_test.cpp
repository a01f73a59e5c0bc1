// Sound embedded in an AAF file arrives as files in the folder beside the
// output, which the clips name; the folder exists only after a conversion
// that succeeded and had something to extract.
#include "aaf_writer.h"
#include "convert/embedded_media.h"
#include "support/scratch_test.h"
#include "xml/load.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>

namespace fs = std::filesystem;
using namespace aaftest;
using support::slurp;

namespace {

Bytes tag(const char* four) { return Bytes(four, four + 4); }
Bytes be32(uint32_t v) { return Bytes{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
Bytes be16(uint16_t v) { return Bytes{uint8_t(v >> 8), uint8_t(v)}; }

// Two channels of 16-bit samples at 48 kHz: `frames` frames of counting bytes.
Bytes samples(std::size_t frames) {
    // Two channels of two bytes make 4 bytes a frame, so samples(9600) is 38400 bytes, 0.2 s at 48
    // kHz.
    Bytes out(frames * 4);
    // Multiplying by 7 makes neighbouring bytes differ, and the pattern repeats only after 256
    // bytes, so swapped or slightly shifted samples show up in a comparison.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 7);
    return out;
}

// Format 1 is PCM. 192000 is 48000 frames of 4 bytes each second, and the fields add up to the 16
// bytes that wav_file gives as the chunk's size.
Bytes wav_fmt() { return u16(1) + u16(2) + u32(48000) + u32(192000) + u16(4) + u16(16); }

// A WAV file whose data chunk claims `claimed` bytes and holds `data`.
Bytes wav_file(const Bytes& data, uint32_t claimed) {
    // The 36 is what follows the RIFF size field before the samples: 4 for WAVE, 24 for the fmt
    // chunk and 8 for the data header. This size counts the bytes really present, whatever the
    // data chunk claims.
    return tag("RIFF") + u32(static_cast<uint32_t>(36 + data.size())) + tag("WAVE") + tag("fmt ") + u32(16) +
           wav_fmt() + tag("data") + u32(claimed) + data;
}

Bytes aifc_file(const Bytes& data) {
    // 48000 as an 80-bit extended number.
    const Bytes rate{0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0};
    // The compression name is a counted string padded to an even length: one count byte, 14
    // characters and a zero. That brings COMM to 2 + 4 + 2 + 10 + 4 + 16 = 38 bytes.
    Bytes comm = be16(2) + be32(static_cast<uint32_t>(data.size() / 4)) + be16(16) + rate + tag("NONE") +
                 Bytes{14} + Bytes{'N', 'o', 't', ' ', 'C', 'o', 'm', 'p', 'r', 'e', 's', 's', 'e', 'd', 0};
    Bytes body = tag("AIFC") + tag("COMM") + be32(static_cast<uint32_t>(comm.size())) + comm + tag("SSND") +
                 be32(static_cast<uint32_t>(8 + data.size())) + be32(0) + be32(0) + data;
    return tag("FORM") + be32(static_cast<uint32_t>(body.size())) + body;
}

NodePtr wave_descriptor(const Bytes& summary) {
    auto d = object(0x2C00);
    data(*d, 0x3801, summary);
    data(*d, 0x3001, rational(48000, 1));
    return d;
}

NodePtr aifc_descriptor(const Bytes& summary) {
    auto d = object(0x2600);
    data(*d, 0x3101, summary);
    data(*d, 0x3001, rational(48000, 1));
    return d;
}

// The first four values match what samples() lays out. With compressed set, an identifier is added
// that makes the extraction refuse the sound and that its warning quotes.
NodePtr pcm_descriptor(bool compressed = false) {
    auto d = object(0x4800);
    data(*d, 0x3D07, u32(2));
    data(*d, 0x3D01, u32(16));
    data(*d, 0x3D03, rational(48000, 1));
    data(*d, 0x3D0A, u16(4));
    if (compressed) data(*d, 0x3D06, auid("04020202-0000-0000-060e-2b3404010101"));
    return d;
}

// An edit of one sound clip "Dialog 1.wav": 2 frames at 25 fps from 1 frame
// into a file source mob of 5 frames, whose essence is `stream` (embedded),
// or which names an external file when `stream` is empty.
void write_edit(const fs::path& path, NodePtr descriptor, const Bytes& stream) {
    AafBuilder b;
    // The composition's clip points to master and master's clip to file. The essence is embedded
    // under the id of file too, so the ids tie the edit to its sound.
    Bytes file = b.new_mob_id(), master = b.new_mob_id();
    if (stream.empty()) vector(*descriptor, 0x2F01, "Locator-2f01", {b.network_locator("file:///media/dialog.wav")});
    b.add_mob(b.source_mob("", file, descriptor,
                           {b.slot(1, 48000, 1, b.source_clip(dd_sound, 9600, 0, AafBuilder::zero_mob_id(), 0))}));
    b.add_mob(b.master_mob("Dialog 1.wav", master, {b.slot(1, 48000, 1, b.source_clip(dd_sound, 9600, 0, file, 1))}));
    if (!stream.empty()) b.embed_essence(file, stream);
    // One video frame is 48000 / 25 = 1920 samples. The clip therefore lasts 3840 = 2 frames,
    // starts 1920 = 1 frame into its source and stands after 9600 = 5 frames of filler.
    b.add_mob(b.composition(
        "Edit", b.new_mob_id(),
        {b.slot(1, 25, 1, b.sequence(dd_picture, {b.filler(dd_picture, 10)})),
         b.slot(2, 48000, 1, b.sequence(dd_sound, {b.filler(dd_sound, 9600), b.source_clip(dd_sound, 3840, 1920, master, 1)}))}));
    ASSERT_TRUE(b.write(path.string()));
}

// The body of the first chunk named `id` of a RIFF (little-endian) or FORM file.
Bytes chunk(const std::string& file, const char* id, bool big) {
    // The first 12 bytes are the file's tag, its size and the form type. The loop ends when fewer
    // than the 8 bytes of a chunk header remain.
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const auto* p = reinterpret_cast<const uint8_t*>(file.data() + at + 4);
        const uint32_t size = big ? uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]
                                  : uint32_t(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0];
        if (file.compare(at, 4, id) == 0)
            return Bytes(file.begin() + long(at + 8), file.begin() + long(std::min(file.size(), at + 8 + size)));
        // Chunks start at even offsets: an odd size is followed by a pad byte that the size does
        // not count.
        at += 8 + size + (size & 1);
    }
    return {};
}

std::vector<fs::path> entries(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

class EmbeddedMedia : public support::ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        out = dir / "out.fcpxml";
        media = dir / "out.fcpxml.media";
    }
    // Goes through the command line and returns the JSON from standard output, which is expected
    // after a failed conversion too. Text that is not JSON makes parse throw, which fails the
    // test.
    nlohmann::json convert(const fs::path& in, int expected_status = 0) {
        support::Outcome r = run({"convert", "--json", "-i", in.string(), "-o", out.string()});
        EXPECT_EQ(r.status, expected_status) << r.out << r.err;
        return nlohmann::json::parse(r.out);
    }
    fs::path out, media;
};

struct Embedded {
    const char* name;
    // A function, so that each case builds its own node when it runs; write_edit may add a locator
    // to the node it is given.
    std::function<NodePtr()> descriptor;
    Bytes stream;
    const char* file;
    Bytes expected;  // the samples of the written file
};

TEST_F(EmbeddedMedia, SoundEssenceBecomesTheClipsMediaFile) {
    const Bytes sound = samples(9600);
    // The stream may be a whole file or bare samples; either way a complete file is expected, .aif
    // for the AIFC case and .wav for the others. In the truncated case 1003 bytes hold 250 whole
    // frames, so 1000 bytes are kept and 3 dropped.
    const Embedded cases[] = {
        {"WAV file in the stream", [] { return wave_descriptor(wav_file({}, 0)); }, wav_file(sound, uint32_t(sound.size())),
         "Dialog 1.wav", sound},
        {"bare samples, WAVE summary", [] { return wave_descriptor(wav_file({}, 0)); }, sound, "Dialog 1.wav", sound},
        {"plain PCM", [] { return pcm_descriptor(); }, sound, "Dialog 1.wav", sound},
        {"AIFC file in the stream", [] { return aifc_descriptor(aifc_file({})); }, aifc_file(sound), "Dialog 1.aif", sound},
        // A data chunk that claims more than the stream holds gives what it holds, in whole frames.
        {"truncated WAV", [] { return wave_descriptor(wav_file({}, 0)); }, wav_file(Bytes(sound.begin(), sound.begin() + 1003), 1u << 30),
         "Dialog 1.wav", Bytes(sound.begin(), sound.begin() + 1000)},
    };
    for (const Embedded& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(media);
        write_edit(dir / "in.aaf", c.descriptor(), c.stream);
        nlohmann::json result = convert(dir / "in.aaf");
        EXPECT_EQ(result["stats"]["dropped_generators"], 0);
        EXPECT_EQ(result["warnings"], nlohmann::json::array());
        ASSERT_TRUE(fs::is_directory(media));
        ASSERT_EQ(entries(media), std::vector<fs::path>{c.file});
        const std::string written = slurp(media / c.file);
        const bool aiff = fs::path(c.file).extension() == ".aif";
        if (aiff) {
            Bytes ssnd = chunk(written, "SSND", true);
            ASSERT_GE(ssnd.size(), 8u);
            EXPECT_EQ(Bytes(ssnd.begin() + 8, ssnd.end()), c.expected);
        } else {
            EXPECT_EQ(chunk(written, "fmt ", false), wav_fmt());
            EXPECT_EQ(chunk(written, "data", false), c.expected);
        }
        // A WAV header is 12 + 8 + 16 + 8 = 44 bytes and the AIFC sum is 86, so 38400 bytes of
        // samples make files of 38444 and 38486 bytes. The exact size rules out extra chunks and
        // padding.
        EXPECT_EQ(written.size(), (aiff ? 12 + 12 + 8 + 38 + 16 : 44) + c.expected.size());

        // The raw document names the file; the clip shows 2 frames from its second.
        pugi::xml_document doc;
        xml::parse_file(out.string() + ".raw", doc);
        const pugi::xml_node asset = doc.select_node("//asset").node();
        EXPECT_EQ(std::string(asset.attribute("src").value()),
                  convert::detail::file_url(media.string() + "/" + c.file));
        const std::string ref = asset.attribute("id").value();
        const pugi::xml_node clip = doc.select_node(("//clip[.//audio/@ref='" + ref + "']").c_str()).node();
        ASSERT_TRUE(clip);
        EXPECT_STREQ(clip.attribute("duration").value(), "2/25s");
        EXPECT_STREQ(clip.attribute("start").value(), "1/25s");
    }
}

// The steps share one directory and depend on their order: the first three must find no media
// folder, and the last counts what all of them left behind.
TEST_F(EmbeddedMedia, TheFolderAppearsOnlyForACompleteConversionWithSomethingToExtract) {
    // Nothing embedded: no folder.
    write_edit(dir / "external.aaf", wave_descriptor(wav_file({}, 0)), {});
    convert(dir / "external.aaf");
    EXPECT_FALSE(fs::exists(media));

    // Essence that cannot be extracted stays a placeholder, named in a warning.
    write_edit(dir / "compressed.aaf", pcm_descriptor(true), samples(100));
    nlohmann::json result = convert(dir / "compressed.aaf");
    // The placeholder for the sound becomes a gap. It was the only clip, which is why the last
    // warning sets no clip against 1 in the source.
    EXPECT_EQ(result["stats"]["dropped_generators"], 1);
    EXPECT_EQ(result["warnings"], nlohmann::json::array({"replaced 1 unsupported generated graphic clips with gaps",
                                                         "cannot extract the embedded media of clip 'Dialog 1.wav': "
                                                         "its PCM samples are compressed "
                                                         "(04020202-0000-0000-060e-2b3404010101)",
                                                         "the converted timeline holds no clip, while the source "
                                                         "timeline holds 1"}));
    EXPECT_FALSE(fs::exists(media));

    // A conversion that fails after extracting leaves neither the folder nor its temporary one.
    write_edit(dir / "in.aaf", pcm_descriptor(), samples(100));
    fs::remove(out.string() + ".raw");
    // A folder in place of the raw document makes that write fail once the sound has been
    // extracted. The file left by the conversion above has to go first.
    fs::create_directory(out.string() + ".raw");
    convert(dir / "in.aaf", 1);
    fs::remove(out.string() + ".raw");
    // Searches for a part of the name, so a temporary folder whose name contains the final one is
    // caught as well.
    for (const fs::path& name : entries(dir)) EXPECT_EQ(name.string().find("out.fcpxml.media"), std::string::npos) << name;

    // A folder of an earlier run is replaced as a whole.
    fs::create_directories(media / "old");
    support::write_text(media / "old" / "take.wav", "old");
    convert(dir / "in.aaf");
    EXPECT_EQ(entries(media), std::vector<fs::path>{"Dialog 1.wav"});
    EXPECT_EQ(entries(dir).size(), 6u);  // 3 inputs, the output, its raw document and the folder
}

TEST_F(EmbeddedMedia, AnInputInsideTheMediaFolderIsNeverReplaced) {
    fs::create_directories(media);
    write_edit(media / "in.aaf", pcm_descriptor(), samples(100));
    nlohmann::json result = convert(media / "in.aaf", 1);
    EXPECT_EQ(result["error_code"], "WRITE_FAILED");
    EXPECT_EQ(result["message"], "FileSystemError: refusing to replace the media folder that holds the input file: '" +
                                     media.string() + "'");
    EXPECT_EQ(entries(media), std::vector<fs::path>{"in.aaf"});
    EXPECT_FALSE(fs::exists(out));
}

TEST(MediaFileName, KeepsSafeCharactersOfTheClipName) {
    using convert::detail::media_file_name;
    EXPECT_EQ(media_file_name("Dialog 1.wav", "x", "wav"), "Dialog 1.wav");
    EXPECT_EQ(media_file_name("Music.WAV", "x", "aif"), "Music.aif");
    // Slashes become underscores and the leading dots are dropped. A name of dots alone leaves
    // nothing, so the second argument takes its place.
    EXPECT_EQ(media_file_name("../../etc/passwd", "x", "wav"), "_.._etc_passwd.wav");
    // Replacement goes by byte: é is two bytes in UTF-8 and gives two underscores.
    EXPECT_EQ(media_file_name("Séquence:1", "x", "wav"), "S__quence_1.wav");
    EXPECT_EQ(media_file_name("...", "060e2b34", "wav"), "060e2b34.wav");
    EXPECT_EQ(media_file_name(std::string(300, 'a'), "x", "wav"), std::string(100, 'a') + ".wav");
    EXPECT_EQ(convert::detail::file_url("/tmp/a b/%é.wav"), "file:///tmp/a%20b/%25%C3%A9.wav");
}

} // namespace
