// FCP7 nested sequences read and flattened: every clip a nest shows lands at
// its time on the timeline, for its length, from its source frame; the channels
// of one clip, in a nest or not, play once.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/loss_log.h"
#include "fcp_xml/fcp_xml.h"
#include "steps/flatten_stacks.h"
#include "support/program.h"
#include "support/scratch_dir.h"
#include "step_helpers.h"

namespace {

using steps_test::layout;

// A clip item of `media` (a file written in full each time, with a timecode
// when `timecode` is not empty), all at 25 fps.
std::string clip(const std::string& name, int start, int end, int in, const std::string& media,
                 const std::string& timecode = "") {
    const std::string tc = timecode.empty() ? ""
                                            : fmt::format("<timecode><rate><timebase>25</timebase></rate><string>{}</string>"
                                                          "</timecode>",
                                                          timecode);
    return fmt::format("<clipitem><name>{0}</name><start>{1}</start><end>{2}</end><in>{3}</in><out>{4}</out>"
                       "<file id=\"{5}\"><name>{5}.mov</name><pathurl>file:///media/{5}.mov</pathurl>{6}</file>"
                       "</clipitem>",
                       name, start, end, in, in + end - start, media, tc);
}

std::string tracks(const std::vector<std::vector<std::string>>& items) {
    std::string out;
    for (const auto& track : items) {
        out += "<track>";
        for (const auto& item : track) out += item;
        out += "</track>";
    }
    return out;
}

// A sequence with its video and audio tracks, each a list of items.
std::string sequence(const std::string& id, const std::vector<std::vector<std::string>>& video,
                     const std::vector<std::vector<std::string>>& audio = {}) {
    return fmt::format("<sequence id=\"{0}\"><name>{0}</name><rate><timebase>25</timebase></rate><media>"
                       "<video>{1}</video><audio>{2}</audio></media></sequence>",
                       id, tracks(video), tracks(audio));
}

// A clip item showing `nest` (a full sequence, or a bare one naming it by id) from its frame `in`.
std::string use(const std::string& name, int start, int end, int in, const std::string& nest) {
    return fmt::format("<clipitem><name>{}</name><start>{}</start><end>{}</end><in>{}</in><out>{}</out>{}</clipitem>",
                       name, start, end, in, in + end - start, nest);
}

// The clip item with `content` added at its end.
std::string with(std::string item, const std::string& content) {
    item.insert(item.size() - std::string("</clipitem>").size(), content);
    return item;
}

// The same at `percent` speed, backwards when `reverse`: FCP7's Time Remap
// filter, which counts `in` in retimed frames.
std::string retimed_use(const std::string& name, int start, int end, int in, const std::string& nest, int percent,
                        bool reverse = false) {
    return with(use(name, start, end, in, nest),
                fmt::format("<filter><effect><name>Time Remap</name><effectid>timeremap</effectid>"
                            "<parameter><parameterid>speed</parameterid><value>{}</value></parameter>"
                            "<parameter><parameterid>reverse</parameterid><value>{}</value></parameter>"
                            "</effect></filter>",
                            percent, reverse ? "TRUE" : "FALSE"));
}

// An audio filter of FCP7 with its one parameter.
std::string audio_filter(const char* id, double value) {
    return fmt::format("<filter><effect><name>{0}</name><effectid>{0}</effectid><parameter><parameterid>{0}"
                       "</parameterid><value>{1}</value></parameter></effect></filter>",
                       id, value);
}

// Channel `channel` of the stereo file S, panned to its side as FCP7 does,
// with `extra` added (a level, a mute).
std::string channel(int channel, int start, int end, int in, const std::string& extra = "") {
    return with(clip("snd", start, end, in, "S"),
                fmt::format("<sourcetrack><mediatype>audio</mediatype><trackindex>{}</trackindex></sourcetrack>{}{}",
                            channel, audio_filter("audiopan", channel == 1 ? -1 : 1), extra));
}

// The same at variable speed: Time Remap key frames, each a retimed frame `when`
// and the nest frame shown then.
std::string ramped_use(const std::string& name, int start, int end, int in, const std::string& nest,
                       std::initializer_list<std::pair<int, int>> key_frames) {
    std::string graph;
    for (const auto& [when, value] : key_frames)
        graph += fmt::format("<keyframe><when>{}</when><value>{}</value></keyframe>", when, value);
    std::string item = use(name, start, end, in, nest);
    item.insert(item.size() - std::string("</clipitem>").size(),
                "<filter><effect><name>Time Remap</name><effectid>timeremap</effectid>"
                "<parameter><parameterid>variablespeed</parameterid><value>1</value></parameter>"
                "<parameter><parameterid>graphdict</parameterid>" +
                    graph + "</parameter></effect></filter>");
    return item;
}

std::string document(const std::string& main) { return "<xmeml version=\"5\">" + main + "</xmeml>"; }

std::string bare(const std::string& id) { return fmt::format("<sequence id=\"{}\"/>", id); }

struct NestCase {
    const char* label;
    std::string xml;
    const char* expected;     // layout at 25 fps
    const char* speeds = "";  // of the retimed clips, at 25 fps
};

class NestedSequences : public testing::TestWithParam<NestCase> {};

TEST_P(NestedSequences, EveryShownClipAtItsFrame) {
    auto timeline = std::dynamic_pointer_cast<otio::Timeline>(fcp_xml::read_from_string(GetParam().xml));
    ASSERT_TRUE(timeline);
    steps::flatten_stacks(*timeline);
    EXPECT_EQ(layout(*timeline, 25), GetParam().expected);
    EXPECT_EQ(steps_test::speeds(*timeline, 25), GetParam().speeds);
}

const std::string two_clips = sequence("Two", {{clip("a", 0, 30, 100, "A"), clip("b", 30, 70, 0, "B", "01:00:00:00")}});
// The same two clips with a centred dissolve from the nest's frame 25 to 35.
const std::string mixed_clips =
    sequence("Mixed", {{clip("a", 0, -1, 100, "A"),
                        "<transitionitem><start>25</start><end>35</end><alignment>center</alignment><effect><name>Cross "
                        "Dissolve</name><effectid>Cross Dissolve</effectid></effect></transitionitem>",
                        clip("b", -1, 70, 0, "B", "01:00:00:00")}});
const std::string picture_and_sound =
    sequence("AV", {{clip("pic", 0, 50, 40, "P")}}, {{clip("snd", 0, 50, 40, "P")}, {clip("snd", 0, 50, 40, "P")}});
const std::string sound_only = sequence("Sound", {}, {{clip("s1", 0, 20, 0, "S"), clip("s2", 20, 40, 7, "T")}});
// Premiere's multicam: each angle a sequence of its camera, each cut of the
// multicam sequence a nest of the angle it shows.
const std::string angle_a = sequence("CamA", {{clip("camA", 0, 500, 0, "CA")}}, {{clip("camA", 0, 500, 0, "CA")}});
const std::string angle_b = sequence("CamB", {{clip("camB", 20, 500, 0, "CB", "10:00:00:00")}}, {});
const std::string angle_c = sequence("CamC", {{clip("camC", 0, 300, 50, "CC")}}, {});

INSTANTIATE_TEST_SUITE_P(
    Fcp7, NestedSequences,
    testing::Values(
        NestCase{"two_clips_trimmed_by_the_outer_clip",
                 document(sequence("Main", {{use("Two", 10, 58, 10, two_clips), clip("after", 58, 60, 0, "C")}})),
                 "V: _@0+10 a@10+20<110 b@30+28<90000 after@58+2<0\n"},
        NestCase{"picture_and_sound_each_on_its_kind_and_its_pair_once",
                 document(sequence("Main", {{use("AV", 5, 25, 10, picture_and_sound)}},
                                   {{use("AV", 5, 25, 10, bare("AV"))}, {use("AV", 5, 25, 10, bare("AV"))}})),
                 "V: _@0+5 pic@5+20<50\nA: _@0+5 snd@5+20<50\nA: _@0+5 snd@5+20<50\nA: _@0+5 _@5+20\n"},
        NestCase{"sound_only_nest",
                 document(sequence("Main", {}, {{use("Sound", 0, 30, 5, sound_only)}})),
                 "A: s1@0+15<5 s2@15+15<7\n"},
        NestCase{"nest_inside_a_nest",
                 document(sequence("Main", {{use("Outer", 0, 30, 20,
                                                 sequence("Outer", {{clip("lead", 0, 30, 0, "L"),
                                                                     use("Two", 30, 60, 20, two_clips)}}))}})),
                 "V: lead@0+10<20 a@10+10<120 b@20+10<90000\n"},
        NestCase{"three_angle_multicam",
                 document(sequence("Main",
                                   {{use("Multi", 0, 40, 100,
                                         sequence("Multi-1", {{use("CamA", 0, 500, 0, angle_a)}},
                                                  {{use("CamA", 0, 500, 0, bare("CamA"))}})),
                                     use("Multi", 40, 70, 140, sequence("Multi-2", {{use("CamB", 0, 500, 0, angle_b)}})),
                                     use("Multi", 70, 100, 170, sequence("Multi-3", {{use("CamC", 0, 300, 0, angle_c)}}))}},
                                   {{use("Multi", 0, 100, 100, bare("Multi-1"))}})),
                 "V: camA@0+40<100 camB@40+30<900120 camC@70+30<220\nA: camA@0+100<100\n"},
        // Retimed frame 40 is the nest's frame 20: its frames 20 to 40 over 40 frames.
        NestCase{"nest_at_half_speed",
                 document(sequence("Main", {{retimed_use("Two", 0, 40, 40, two_clips, 50)}})),
                 "V: a@0+20<120 b@20+20<90000\n", " a:0.5 b:0.5"},
        // From the nest's frame 40 back to its frame 20.
        NestCase{"nest_in_reverse",
                 document(sequence("Main", {{retimed_use("Two", 0, 20, 40, two_clips, 100, true)}})),
                 "V: b@0+10<90010 a@10+10<130\n", " b:-1 a:-1"},
        // Half speed to the nest's frame 10, then one and a half: a until the frame
        // after the cut, then b (from 01:00:00:00) a frame into its media.
        NestCase{"nest_at_variable_speed",
                 document(sequence("Main", {{ramped_use("Two", 0, 40, 0, two_clips, {{0, 0}, {20, 10}, {40, 40}})}})),
                 "V: a@0+34<100 b@34+6<90001\n", " a:map(0>100,20>110,34>131) b:map(0>90001,6>90010)"},
        // The same across the dissolve: cut on the frame after the curve crosses
        // the nest's frame 30, as long each side as the frames that show it.
        NestCase{"nest_at_variable_speed_across_a_dissolve",
                 document(sequence("Main", {{ramped_use("Mixed", 0, 40, 0, mixed_clips, {{0, 0}, {20, 10}, {40, 40}})}})),
                 "V: a@0+34<100 X(4,3) b@34+6<90006\n",
                 " a:map(0>100,20>110,34>131,37>135.5) b:map(-4>90000,0>90006,6>90015)"}),
    [](const testing::TestParamInfo<NestCase>& info) { return std::string(info.param.label); });

// Each item of a file names the whole file, so the items of the channels of one
// clip (its linked items, same place, same media time, same settings but their
// pan) play as the first of them; items that differ in anything the editor set
// keep their own clips.
const std::string stereo_nest = sequence("Stereo", {}, {{channel(1, 0, 50, 40)}, {channel(2, 0, 50, 40)}});

INSTANTIATE_TEST_SUITE_P(
    ChannelsOfOneClip, NestedSequences,
    testing::Values(
        NestCase{"pair_in_a_nest", document(sequence("Main", {}, {{use("Stereo", 5, 25, 10, stereo_nest)}})),
                 "A: _@0+5 snd@5+20<50\n"},
        NestCase{"pair_on_the_timeline",
                 document(sequence("Main", {}, {{channel(1, 0, 50, 40)}, {channel(2, 0, 50, 40)}})),
                 "A: snd@0+50<40\nA: _@0+50\n"},
        NestCase{"four_channels_of_one_file",
                 document(sequence("Main", {}, {{channel(1, 0, 50, 40)}, {channel(2, 0, 50, 40)},
                                                {channel(3, 0, 50, 40)}, {channel(4, 0, 50, 40)}})),
                 "A: snd@0+50<40\nA: _@0+50\nA: _@0+50\nA: _@0+50\n"},
        NestCase{"one_channel_muted",
                 document(sequence("Main", {}, {{channel(1, 0, 50, 40)},
                                                {channel(2, 0, 50, 40, "<enabled>FALSE</enabled>")}})),
                 "A: snd@0+50<40\nA: !snd@0+50<40\n"},
        NestCase{"channel_on_a_muted_track",
                 document(sequence("Main", {}, {{channel(1, 0, 50, 40)},
                                                {"<enabled>FALSE</enabled>" + channel(2, 0, 50, 40)}})),
                 "A: snd@0+50<40\nA: !snd@0+50<40\n"},
        NestCase{"channels_at_their_own_levels",
                 document(sequence("Main", {}, {{channel(1, 0, 50, 40, audio_filter("audiolevels", 0.5))},
                                                {channel(2, 0, 50, 40, audio_filter("audiolevels", 1))}})),
                 "A: snd@0+50<40\nA: snd@0+50<40\n"},
        NestCase{"one_channel_twice",
                 document(sequence("Main", {}, {{channel(1, 0, 50, 40)}, {channel(1, 0, 50, 40)}})),
                 "A: snd@0+50<40\nA: snd@0+50<40\n"},
        NestCase{"channels_from_other_media_times",
                 document(sequence("Main", {}, {{channel(1, 0, 50, 40)}, {channel(2, 0, 50, 41)}})),
                 "A: snd@0+50<40\nA: snd@0+50<41\n"},
        NestCase{"channels_at_other_places",
                 document(sequence("Main", {}, {{channel(1, 0, 50, 40)}, {channel(2, 1, 51, 40)}})),
                 "A: snd@0+50<40\nA: _@0+1 snd@1+50<40\n"}),
    [](const testing::TestParamInfo<NestCase>& info) { return std::string(info.param.label); });

// Premiere and FCP7 place each channel of a nest's sound on an audio track of its
// own, as items of the one nest in sync. A nest's channels cannot be set apart:
// the first item plays the nest's whole sound, once.
const std::string voice_nest = sequence("Voice", {{clip("face", 0, 100, 0, "F")}}, {{clip("voice", 0, 100, 0, "V")}});

INSTANTIATE_TEST_SUITE_P(
    ChannelsOfOneNest, NestedSequences,
    testing::Values(
        // The same place and nest frame: the same sound again.
        NestCase{"pair_at_one_place",
                 document(sequence("Main", {}, {{use("Voice", 10, 40, 20, voice_nest)}, {use("Voice", 10, 40, 20, bare("Voice"))}})),
                 "A: _@0+10 voice@10+30<20\nA: _@0+10 _@10+30\n"},
        // One channel trimmed within the other, in sync: its place stays, silent.
        NestCase{"channel_trimmed_within_the_other",
                 document(sequence("Main", {}, {{use("Voice", 10, 40, 20, voice_nest)}, {use("Voice", 14, 40, 24, bare("Voice"))}})),
                 "A: _@0+10 voice@10+30<20\nA: _@0+14 !voice@14+26<24\n"},
        // A use cut into pieces plays each piece.
        NestCase{"pieces_of_one_use",
                 document(sequence("Main", {}, {{use("Voice", 10, 25, 20, voice_nest), use("Voice", 25, 40, 35, bare("Voice"))}})),
                 "A: _@0+10 voice@10+15<20 voice@25+15<35\n"},
        // Past the other's end, or out of sync with it, a channel has sound of its own there.
        NestCase{"channel_trimmed_past_the_other",
                 document(sequence("Main", {}, {{use("Voice", 10, 40, 20, voice_nest)}, {use("Voice", 14, 44, 24, bare("Voice"))}})),
                 "A: _@0+10 voice@10+30<20\nA: _@0+14 voice@14+30<24\n"},
        NestCase{"channel_out_of_sync",
                 document(sequence("Main", {}, {{use("Voice", 10, 40, 20, voice_nest)}, {use("Voice", 14, 40, 30, bare("Voice"))}})),
                 "A: _@0+10 voice@10+30<20\nA: _@0+14 voice@14+26<30\n"},
        // Uses on video tracks show pictures, never a channel.
        NestCase{"picture_within_another_use",
                 document(sequence("Main", {{use("Voice", 10, 40, 20, voice_nest)}, {use("Voice", 14, 40, 24, bare("Voice"))}})),
                 "V: _@0+10 face@10+30<20\nV: _@0+14 face@14+26<24\n"}),
    [](const testing::TestParamInfo<NestCase>& info) { return std::string(info.param.label); });

// A further channel of a nest at one place plays with the first: a level or
// mute of its own (or of its track) is not heard, and the reader names it.
TEST(NestedSequences, ChannelsAtTheirOwnSettingsAreNamed) {
    struct Case {
        const char* label;
        std::string second;  // the use on the second audio track
        std::vector<std::string> named;  // track and why of each record
    };
    const std::string why = "this channel of the nested sequence plays with its first, at the first's level and "
                            "mute instead of its own: a nest's channels cannot be set apart";
    const Case cases[] = {
        {"same settings", use("Voice", 10, 40, 20, bare("Voice")), {}},
        {"a pan of its own", with(use("Voice", 10, 40, 20, bare("Voice")), audio_filter("audiopan", 1)), {}},
        {"a level of its own", with(use("Voice", 10, 40, 20, bare("Voice")), audio_filter("audiolevels", 2)),
         {"A2 " + why}},
        {"muted", with(use("Voice", 10, 40, 20, bare("Voice")), "<enabled>FALSE</enabled>"), {"A2 " + why}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        base::LossLog log;
        {
            base::LossScope scope(log);
            ASSERT_TRUE(fcp_xml::read_from_string(
                document(sequence("Main", {}, {{use("Voice", 10, 40, 20, voice_nest)}, {c.second}}))));
        }
        std::vector<std::string> named;
        for (const base::Loss& loss : log.losses()) {
            EXPECT_EQ(loss.kind, base::LossKind::nested_sequence);
            EXPECT_EQ(loss.timeline, "Main");
            named.push_back(loss.track + " " + loss.why);
        }
        EXPECT_EQ(named, c.named);
    }
}

// Whether the checks below can run: the DTD and xmllint are there.
bool can_validate() {
    return std::filesystem::exists(std::string(CONVERT_SAMPLES_DIR) + "/dtd/FCPXMLv1_8.dtd") &&
           std::system("command -v xmllint >/dev/null") == 0;
}

// Converts `main` with the program in `dir` and returns the raw document's path.
std::string converted_raw(const std::string& main, const std::filesystem::path& dir) {
    std::ofstream(dir / "in.xml") << document(main);
    const support::Outcome run = support::run_program(
        {"convert", "--json", "--keep-raw", "-i", (dir / "in.xml").string(), "-o", (dir / "out.fcpxml").string()},
        {}, dir / "reply.json");
    EXPECT_EQ(run.status, 0);
    return (dir / "out.fcpxml.raw").string();
}

bool is_valid(const std::string& raw) {
    const std::string dtd = std::string(CONVERT_SAMPLES_DIR) + "/dtd/FCPXMLv1_8.dtd";
    return std::system(fmt::format("xmllint --noout --dtdvalid '{}' '{}'", dtd, raw).c_str()) == 0;
}

// The converted document of a nest, its extra track included, stays valid FCPXML.
TEST(NestedSequences, RawDocumentIsValid) {
    if (!can_validate()) GTEST_SKIP() << "no DTD or xmllint";
    const support::ScratchDir scratch;
    const std::string two_tracks = sequence("Layers", {{clip("low", 0, 50, 0, "L")}, {clip("high", 10, 40, 5, "H")}},
                                            {{clip("low", 0, 50, 0, "L")}});
    const std::string raw =
        converted_raw(sequence("Main", {{clip("before", 0, 25, 0, "B"), use("Layers", 25, 65, 5, two_tracks)}},
                               {{use("Layers", 25, 65, 5, bare("Layers"))}}),
                      scratch.dir());
    std::ifstream in(raw);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("name=\"high\""), std::string::npos) << text;
    EXPECT_TRUE(is_valid(raw));
}

// A dissolve a variable speed crosses stands between the two clips, at the frames
// that show it, in a valid document.
TEST(NestedSequences, DissolveThroughAVariableSpeedIsValid) {
    if (!can_validate()) GTEST_SKIP() << "no DTD or xmllint";
    const support::ScratchDir scratch;
    const std::string raw = converted_raw(
        sequence("Main", {{ramped_use("Mixed", 0, 40, 0, mixed_clips, {{0, 0}, {20, 10}, {40, 40}})}}), scratch.dir());
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(raw.c_str()));
    std::string placed;
    for (const auto& node : doc.select_nodes("//spine/*"))
        placed += fmt::format(" {}:{}+{}", node.node().name(), node.node().attribute("offset").value(),
                              node.node().attribute("duration").value());
    EXPECT_EQ(placed, " clip:0s+34/25s transition:6/5s+7/25s clip:34/25s+6/25s");
    EXPECT_TRUE(is_valid(raw));
}

// A nest's stereo pair arrives as one clip of the file, connected to the picture
// where the nest's sound begins, from the source frame the outer clip shows.
TEST(NestedSequences, StereoPairOfANestIsOneClip) {
    if (!can_validate()) GTEST_SKIP() << "no DTD or xmllint";
    const support::ScratchDir scratch;
    const std::string raw =
        converted_raw(sequence("Main", {{clip("pic", 0, 50, 0, "P")}}, {{use("Stereo", 5, 25, 10, stereo_nest)}}),
                      scratch.dir());
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(raw.c_str()));
    const std::string asset = doc.select_node("//asset[@src='file:///media/S.mov']/@id").attribute().value();
    const auto sounds = doc.select_nodes(("//clip[gap/audio/@ref='" + asset + "']").c_str());
    ASSERT_EQ(sounds.size(), 1u);
    std::string attributes;
    for (const auto& a : sounds.first().node().attributes()) attributes += fmt::format(" {}={}", a.name(), a.value());
    EXPECT_EQ(attributes, " name=snd offset=1/5s duration=4/5s start=2s lane=-1");
    EXPECT_TRUE(is_valid(raw));
}

} // namespace
