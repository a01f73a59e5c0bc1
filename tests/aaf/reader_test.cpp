// The AAF reader on small files made by the test writer: one file per mapping,
// then damaged and hostile variants.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include <pugixml.hpp>

#include "aaf/aaf_reader.h"
#include "aaf_writer.h"
#include "base/errors.h"
#include "program.h"
#include "support/scratch_test.h"

using namespace aaftest;
namespace fs = std::filesystem;

namespace {

// The tests register these ids under names of their own choosing, at times an empty one, to tell
// apart what the reader knows from an id and what it takes from the file's dictionary. For
// instance, op_dissolve is registered both as "Cross Dissolve" and with no name, and is expected
// to be a dissolve either way.
constexpr const char* op_scale = "2e0a119d-e6f7-4bee-b5dc-6dd42988687e";
constexpr const char* op_dissolve = "0c3bea40-fc05-11d2-8a29-0050040ef7d2";
constexpr const char* par_scale_x = "8d568129-847e-11d5-935a-50f857c10000";
constexpr const char* par_scale_y = "8d56812a-847e-11d5-935a-50f857c10000";
constexpr const char* op_gain = "9d2ea894-0968-11d3-8a38-0050040ef7d2";
constexpr const char* par_amplitude = "e4962321-2267-11d3-8a4c-0050040ef7d2";
constexpr const char* op_pan = "9d2ea893-0968-11d3-8a38-0050040ef7d2";
constexpr const char* par_pan = "e4962322-2267-11d3-8a4c-0050040ef7d2";
constexpr const char* op_audio_dissolve = "0c3bea44-fc05-11d2-8a29-0050040ef7d2";
constexpr const char* op_combiner = "6b46dd7a-132d-4856-ab21-8b751d8462ec";
constexpr const char* op_motion = "9d2ea890-0968-11d3-8a38-0050040ef7d2";
constexpr const char* par_ratio = "72559a80-24d7-11d3-8a50-0050040ef7d2";
// The text expected for the id of AafBuilder::zero_mob_id(): 32 zero bytes written as eight groups
// of four. A source clip carrying this id ends a chain of mobs, or stands for a source that cannot
// be found.
constexpr const char* zero_umid =
    "urn:smpte:umid:00000000.00000000.00000000.00000000.00000000.00000000.00000000.00000000";

// Two routes lead from a builder to a result. read() and read_timeline() call the reader in this
// process and look at the timeline objects; converted() and reported_effects() run the built
// program and look at the files it writes. Both work in the scratch directory under fixed names,
// so a test looping over cases overwrites the file of the case before and must finish with one
// result before making the next.
class AafReader : public support::ScratchTest {
protected:
    // The return type is the general object because the reader's result depends on the file: a
    // lone top-level composition gives a Timeline, several give a SerializableCollection. Tests of
    // a collection call this directly instead of read_timeline().
    otio::Retainer<otio::SerializableObject> read(AafBuilder& b, int sector = 4096) {
        std::string path = (dir / "t.aaf").string();
        EXPECT_TRUE(b.write(path, sector));
        return aaf::read_aaf(path);
    }
    // A result of another type turns into null in the cast. The check is an EXPECT because the
    // ASSERT macros return void and cannot stand in a function with a result, so null still
    // reaches the caller after the failure is recorded.
    otio::Retainer<otio::Timeline> read_timeline(AafBuilder& b, int sector = 4096) {
        auto tl = std::dynamic_pointer_cast<otio::Timeline>(read(b, sector));
        EXPECT_TRUE(tl);
        return tl;
    }

    // The program's raw document of the file, checked against the DTD; with a report when named.
    pugi::xml_document converted(AafBuilder& b, const std::string& report = {}) {
        // The input and output names are fixed; the output lies in a subdirectory, which keeps
        // what the program writes apart from its input.
        const std::string in = (dir / "edit.aaf").string(), out = (dir / "out" / "edit.fcpxml").string();
        EXPECT_TRUE(b.write(in));
        std::vector<std::string> args = {"convert", "--json", "-i", in, "-o", out};
        if (!report.empty()) args.insert(args.end(), {"--report", report});
        // The exit status has to be zero for the rest to mean anything, so a failure prints both
        // output streams of the program, where its own reason would be.
        const support::Outcome r = support::run_program(args);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        pugi::xml_document raw;
        // The document examined is the one the program leaves beside its output under the same
        // name with ".raw" added, not the output itself. The expected times in the tests are
        // therefore those of the raw document.
        EXPECT_TRUE(raw.load_file((out + ".raw").c_str()));
        expect_dtd_valid(out + ".raw");
        return raw;
    }

    // The effects the loss report names: "name track what", and ": why" when asked.
    std::vector<std::string> reported_effects(AafBuilder& b, bool with_why = false) {
        // Runs the whole conversion for the sake of its report, so the checks inside converted(),
        // exit status and DTD, hold for these tests as well. The returned document is not needed
        // here.
        const std::string report = (dir / "report.json").string();
        converted(b, report);
        std::ifstream file(report);
        // With exceptions turned off the parser hands back a discarded value for an absent or
        // malformed report. The early return below keeps the loop from indexing such a value, and
        // the caller then sees an empty list beside the failure recorded here.
        const auto json = nlohmann::json::parse(file, nullptr, false);
        EXPECT_FALSE(json.is_discarded());
        std::vector<std::string> effects;
        if (json.is_discarded()) return effects;
        // The report lists more than effects, so other kinds are passed over. An entry comes out
        // as "Audio Gain A1 dropped", or with the reason as "v V1 dropped: FCPXML has no ...". The
        // order of the report is kept, and callers compare the whole list, so an unexpected extra
        // entry fails them too.
        for (const auto& item : json["items"])
            if (item["kind"] == "effect")
                effects.push_back(item["name"].get<std::string>() + " " + item["track"].get<std::string>() + " " +
                                  item["what"].get<std::string>() +
                                  (with_why ? ": " + item["why"].get<std::string>() : ""));
        return effects;
    }

    // A master mob → file source mob (picture, located) → tape mob with timecode 01:00:00:00.
    Bytes media(AafBuilder& b, const std::string& name, const std::string& url, int32_t num = 24, int32_t den = 1,
                const char* kind = dd_picture, int64_t length = 1000) {
        // The order of these three calls matters. Ids count up in byte 16, so the file's id is one
        // below the master's; the tests with embedded essence work the file's id out that way
        // because only the master's is returned. In a fresh builder the first call makes the
        // master the third id, which is the 00000003 in the MobID one test expects.
        Bytes tape = b.new_mob_id(), file = b.new_mob_id(), master = b.new_mob_id();
        // Slot 1 ends the chain with a zero mob id, slot 2 holds the timecode. The 86400 counts
        // units of the slot's own edit rate: at 24 it is one hour, at 25 it is 3456 s, and at
        // 48000 it is 1.8 s. Expected start times in the tests depend on this.
        b.add_mob(b.source_mob(name + ".PHYS", tape, object(0x2E00),
                               {b.slot(1, num, den, b.source_clip(kind, 100000, 0, AafBuilder::zero_mob_id(), 0)),
                                b.slot(2, num, den, b.timecode(86400, 24), 1)}));
        // The descriptor is that of a 1920 by 1080 picture even when `kind` is sound; the kind
        // reaches only the slots' source clips. The reader is expected to name it CDCIDescriptor
        // and its colour primaries ColorPrimaries_ITU709.
        auto desc = object(0x2800);
        data(*desc, 0x3203, u32(1920));
        data(*desc, 0x3202, u32(1080));
        data(*desc, 0x3209, u32(1920));
        data(*desc, 0x3219, auid("04010101-0303-0000-060e-2b3404010106"));
        // An empty url leaves the Locator property out altogether instead of writing an empty one.
        // The tests of embedded pictures rely on that to get media with no file to point to.
        if (!url.empty()) vector(*desc, 0x2F01, "Locator-2f01", {b.network_locator(url)});
        // The file starts 10 units into the tape, so its first frame is at 86400 + 10 = 86410.
        // That 10 reappears in nearly every expected start time, and changing it here shifts them
        // all.
        b.add_mob(b.source_mob(name, file, desc, {b.slot(1, num, den, b.source_clip(kind, length, 10, tape, 1))}));
        // The master adds no offset of its own and has the file's length. A clip in an edit that
        // starts at n in the master therefore starts at 86410 + n in source time, as long as both
        // run at the same rate.
        b.add_mob(b.master_mob(name, master, {b.slot(1, num, den, b.source_clip(kind, length, 0, file, 1))}));
        return master;
    }
};

// Expects the object to carry an "AAF" dictionary and dereferences it unchecked. The result refers
// into the object's own metadata, so the object has to outlive it.
const otio::AnyDictionary& aaf_meta(const otio::SerializableObjectWithMetadata& o) {
    return *o.metadata().get("AAF")->as<otio::AnyDictionary>();
}

// A key that is absent and a key whose value is not a string both give "<absent>", so a wrong type
// shows up as a readable mismatch instead of a null dereference. Numbers have to be fetched with
// as<int64_t>() instead.
std::string text(const otio::AnyDictionary& m, const char* key) {
    const otio::Any* v = m.get(key);
    return v && v->as<std::string>() ? *v->as<std::string>() : "<absent>";
}

TEST_F(AafReader, ClipResolvesThroughMasterAndSourceMobsToItsMedia) {
    // The same file is written with both sector sizes a compound file may have, and nothing in the
    // result may depend on which was used.
    for (int sector : {512, 4096}) {
        AafBuilder b;
        Bytes master = media(b, "shot", "C:\\media\\shot.mov");
        b.add_mob(b.composition("Edit", b.new_mob_id(),
                                {b.slot(1, 30000, 1001, b.timecode(107892, 30), 1),
                                 b.slot(2, 30000, 1001, b.sequence(dd_picture, {b.source_clip(dd_picture, 48, 5, master, 1)}),
                                        0, "V1")}));
        auto tl = read_timeline(b, sector);
        ASSERT_TRUE(tl);
        EXPECT_EQ(tl->name(), "Edit");
        ASSERT_TRUE(tl->global_start_time());
        // strictly_equal compares the rate as well as the value, so the same instant expressed at
        // another rate would not pass.
        EXPECT_TRUE(tl->global_start_time()->strictly_equal(otio::RationalTime(107892, 30000.0 / 1001)));
        // The composition has two slots but the result one track: the timecode slot gives the
        // global start time and no track of its own.
        ASSERT_EQ(tl->tracks()->children().size(), 1u);
        auto track = std::dynamic_pointer_cast<otio::Track>(tl->tracks()->children()[0]);
        EXPECT_EQ(track->kind(), "Video");
        EXPECT_EQ(track->name(), "V1");
        auto clip = std::dynamic_pointer_cast<otio::Clip>(track->children().at(0));
        ASSERT_TRUE(clip);
        // The clip in the composition has no name here, so the one expected comes from the mobs it
        // resolves to.
        EXPECT_EQ(clip->name(), "shot");
        // 5 into the composition's clip, 10 into the file, tape starting at 86400 frames of 24 fps.
        const auto& r = *clip->source_range();
        EXPECT_EQ(r.duration().value(), 48);
        EXPECT_EQ(r.duration().rate(), 30000.0 / 1001);
        // The media runs at 24 and the edit at 30000/1001, so the offset in the tape is converted
        // through seconds: 86410 / 24 is about 3600.417 s, or 107904.595 frames of the edit, and
        // the 5 frames of the clip make 107909.595. The value is not a whole frame, hence the
        // comparison that allows for rounding.
        EXPECT_DOUBLE_EQ(r.start_time().value(), 5 + (10 + 86400.0) / 24 * 30000 / 1001);
        auto ref = std::dynamic_pointer_cast<otio::ExternalReference>(clip->media_reference());
        ASSERT_TRUE(ref);
        EXPECT_EQ(ref->target_url(), "file://C:/media/shot.mov");
        // The file's whole length, from its first frame: 10 into the tape that starts at 86400.
        ASSERT_TRUE(ref->available_range());
        // The available range stays at the media's own rate of 24, unlike the clip's source range,
        // which is at the rate of the edit.
        EXPECT_TRUE(ref->available_range()->start_time().strictly_equal(otio::RationalTime(86410, 24)));
        EXPECT_TRUE(ref->available_range()->duration().strictly_equal(otio::RationalTime(1000, 24)));
        // The clip's metadata describes the master mob it resolves to and not the source clip of
        // the composition, while the media reference below carries the description of the file's
        // essence.
        EXPECT_EQ(text(aaf_meta(*clip), "ClassName"), "MasterMob");
        EXPECT_EQ(text(aaf_meta(*clip), "MobID"),
                  "urn:smpte:umid:060a2b34.01010105.01010d11.13000000.00000003.12345678.01020304.05060708");
        const auto& desc = *aaf_meta(*ref).get("EssenceDescription")->as<otio::AnyDictionary>();
        EXPECT_EQ(text(desc, "ClassName"), "CDCIDescriptor");
        EXPECT_EQ(*desc.get("StoredWidth")->as<int64_t>(), 1920);
        EXPECT_EQ(text(desc, "ColorPrimaries"), "ColorPrimaries_ITU709");
        ASSERT_TRUE(desc.get("Locator"));
        EXPECT_FALSE(desc.get("Locator")->as<otio::AnyVector>()->empty());
        // Keys in byte-wise order, as the timeline library keeps them.
        std::vector<std::string> keys;
        for (const auto& [k, v] : desc) keys.push_back(k);
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    }
}

TEST_F(AafReader, FillersBecomeGapsAndTransitionsCutTheirNeighbours) {
    AafBuilder b;
    b.add_operation(op_dissolve, "Cross Dissolve");
    Bytes a = media(b, "a", "file:///a.mov", 25), c = media(b, "c", "file:///c.mov", 25);
    // The transition takes its effect from an operation group without inputs: the pictures it
    // blends are its neighbours in the sequence.
    auto dissolve = b.operation_group(dd_picture, 20, op_dissolve, {}, {});
    b.add_mob(b.composition("Edit", b.new_mob_id(),
                            {b.slot(1, 25, 1, b.sequence(dd_picture, {b.filler(dd_picture, 30), b.source_clip(dd_picture, 100, 0, a, 1),
                                                                 b.transition(dd_picture, 20, 5, dissolve),
                                                                 b.source_clip(dd_picture, 50, 200, c, 1)}))}));
    auto tl = read_timeline(b);
    auto track = std::dynamic_pointer_cast<otio::Track>(tl->tracks()->children()[0]);
    ASSERT_EQ(track->children().size(), 4u);
    auto gap = std::dynamic_pointer_cast<otio::Gap>(track->children()[0]);
    ASSERT_TRUE(gap);
    EXPECT_EQ(gap->duration().value(), 30);
    auto first = std::dynamic_pointer_cast<otio::Clip>(track->children()[1]);
    auto tr = std::dynamic_pointer_cast<otio::Transition>(track->children()[2]);
    auto second = std::dynamic_pointer_cast<otio::Clip>(track->children()[3]);
    ASSERT_TRUE(first && tr && second);
    EXPECT_EQ(tr->name(), "Cross Dissolve");
    // The transition is 20 long with its cut point 5 in, so 5 frames lie before the cut and 20 - 5
    // = 15 after it.
    EXPECT_EQ(tr->in_offset().value(), 5);
    EXPECT_EQ(tr->out_offset().value(), 15);
    EXPECT_EQ(first->duration().value(), 85);  // gives up the 15 after the cut
    EXPECT_EQ(second->duration().value(), 45);  // and the next one the 5 before it
    // The second clip loses its first 5 frames, so its start moves on by 5 while its end stays
    // put. Media and edit both run at 25 here, so no conversion enters the sum.
    EXPECT_EQ(second->source_range()->start_time().value(), 86400 + 10 + 200 + 5);
    // In the AAF sequence a transition overlaps its neighbours, so its length counts once against
    // the total. The trimmed items agree with that: 30 + 85 + 45 = 160.
    EXPECT_EQ(tl->duration().value(), 30 + 100 + 50 - 20);
}

TEST_F(AafReader, FadesAreCustomTransitionsAndDissolvesAreKnownByIdOrName) {
    AafBuilder b;
    // Three ways to know a transition: op_dissolve is registered without a name and must be known
    // by its id, op_unknown_dissolve has an id made up for the test and must be known by its name,
    // and op_fade is neither and becomes a custom transition.
    constexpr const char* op_fade = "5a86f8e2-37a5-4b2e-9c31-0d7d1d0c6a11";
    constexpr const char* op_unknown_dissolve = "11111111-2222-3333-4444-555555555555";
    b.add_operation(op_fade, "FadeUp_2");
    b.add_operation(op_dissolve, "");
    b.add_operation(op_unknown_dissolve, "Audio Dissolve");
    Bytes a = media(b, "a", "file:///a.mov", 25), c = media(b, "c", "file:///c.mov", 25);
    // Builds the same sequence for the picture and the sound track, with only the dissolve's
    // operation differing, so one set of expectations below serves both tracks. The media is the
    // same picture media in either case.
    auto seq = [&](const char* kind, const char* op) {
        // A fade up over the clip's head takes the filler before it whole.
        return b.sequence(kind, {b.filler(kind, 12), b.transition(kind, 12, 0, b.operation_group(kind, 12, op_fade, {}, {})),
                                 b.source_clip(kind, 100, 0, a, 1),
                                 b.transition(kind, 10, 5, b.operation_group(kind, 10, op, {}, {})),
                                 b.source_clip(kind, 50, 0, c, 1)});
    };
    b.add_mob(b.composition("Edit", b.new_mob_id(),
                            {b.slot(1, 25, 1, seq(dd_picture, op_dissolve)),
                             b.slot(2, 25, 1, seq(dd_sound, op_unknown_dissolve))}));
    auto tl = read_timeline(b);
    ASSERT_EQ(tl->tracks()->children().size(), 2u);
    for (const auto& t : tl->tracks()->children()) {
        auto track = std::dynamic_pointer_cast<otio::Track>(t);
        SCOPED_TRACE(track->kind());
        // Five components go in and four children come out. The fade has its cut at 0, so all 12
        // of its frames lie after the cut and are taken from the filler before it; the 12-frame
        // filler has nothing left and disappears, which puts the fade first.
        ASSERT_EQ(track->children().size(), 4u);
        auto fade = std::dynamic_pointer_cast<otio::Transition>(track->children()[0]);
        auto dissolve = std::dynamic_pointer_cast<otio::Transition>(track->children()[2]);
        ASSERT_TRUE(fade && dissolve);
        EXPECT_EQ(fade->transition_type(), otio::Transition::Type::Custom);
        EXPECT_EQ(fade->in_offset().value(), 0);
        EXPECT_EQ(fade->out_offset().value(), 12);
        EXPECT_EQ(dissolve->transition_type(), otio::Transition::Type::SMPTE_Dissolve);
        // The fade takes nothing from the clip's head since its in offset is 0. The dissolve after
        // it takes 10 - 5 = 5 from the tail, leaving 95 of 100.
        EXPECT_EQ(std::dynamic_pointer_cast<otio::Clip>(track->children()[1])->duration().value(), 95);
        // The total equals what is left of the clips, 95 + 45 = 140, with nothing remaining of the
        // filler.
        EXPECT_EQ(tl->duration().value(), 12 + 100 + 50 - 12 - 10);
    }
}

// Through the program: 29.97 fps picture over 48 kHz sound whose clips meet in
// audio dissolves converts at the picture's rate, every time exact.
TEST_F(AafReader, ProgramConvertsNtscPictureOverSampleRateSoundWithAudioDissolves) {
    // Tests that run the program skip themselves when it has not been built, so the tests of the
    // reader alone can still run.
    if (!fs::exists(CONVERT_BINARY)) GTEST_SKIP() << "the convert program is not built";
    AafBuilder b;
    b.add_operation(op_audio_dissolve, "Mono Audio Dissolve");
    Bytes shot_a = media(b, "shot_a", "file:///media/shot_a.mov", 30000, 1001);
    Bytes shot_b = media(b, "shot_b", "file:///media/shot_b.mov", 30000, 1001);
    // The sound files are given a length of 60 s in samples. The default of 1000 would be 1000
    // samples here, far short of the clips, the second of which reaches 48000 + 504504 samples
    // into its master.
    Bytes sound_a = media(b, "sound_a", "file:///media/sound_a.wav", 48000, 1, dd_sound, 48000 * 60);
    Bytes sound_b = media(b, "sound_b", "file:///media/sound_b.wav", 48000, 1, dd_sound, 48000 * 60);
    // 300 frames of picture each; under them the same 10.01 s of sound, whose
    // clips overlap by a 30-frame dissolve (48048 samples) centred on the cut.
    auto picture = b.sequence(dd_picture, {b.source_clip(dd_picture, 300, 0, shot_a, 1),
                                           b.source_clip(dd_picture, 300, 0, shot_b, 1)});
    // Each call builds new objects, so the two sound slots hold equal sequences without sharing
    // any node.
    auto sound = [&] {
        // 300 frames last 300 * 1001 / 30000 = 10.01 s, or 480480 samples. Each clip is longer by
        // 24024, half the dissolve, so that the two overlap by 48048 and the pair still lasts
        // 960960 samples, exactly 600 frames.
        return b.sequence(dd_sound, {b.source_clip(dd_sound, 480480 + 24024, 0, sound_a, 1),
                                     b.transition(dd_sound, 48048, 24024,
                                                  b.operation_group(dd_sound, 48048, op_audio_dissolve, {}, {})),
                                     b.source_clip(dd_sound, 480480 + 24024, 48000, sound_b, 1)});
    };
    b.add_mob(b.composition("Edit", b.new_mob_id(),
                            {b.slot(1, 30000, 1001, b.timecode(107892, 30), 1),
                             b.slot(2, 30000, 1001, picture, 1, "V1"), b.slot(3, 48000, 1, sound(), 1, "A1"),
                             b.slot(4, 48000, 1, sound(), 2, "A2")}));
    const std::string in = (dir / "ntsc.aaf").string(), out = (dir / "out" / "ntsc.fcpxml").string();
    ASSERT_TRUE(b.write(in));
    int status = -1;
    auto result = convert_json(in, out, status);
    ASSERT_FALSE(result.is_discarded());
    ASSERT_EQ(status, 0) << result.dump();

    pugi::xml_document doc;
    // The expected times are fractions of the frame duration, so any rounding between samples and
    // frames would show in the raw document as a different fraction.
    ASSERT_TRUE(doc.load_file((out + ".raw").c_str()));
    // pugixml answers a path or an attribute that is not there with an empty value, so a wrong
    // structure fails the comparison with "" instead of stopping the test.
    const auto attr = [&doc](const std::string& path, const char* name) {
        return std::string(doc.select_node(path.c_str()).node().attribute(name).value());
    };
    // One frame duration for every format: no sample rate became a video format.
    for (const auto& format : doc.select_nodes("//resources/format"))
        EXPECT_STREQ(format.node().attribute("frameDuration").value(), "1001/30000s");
    // 600 * 1001 / 30000 s, reduced. The sequence has the length of the picture, with nothing
    // added by the overlapping sound clips.
    EXPECT_EQ(attr("//project/sequence", "duration"), "1001/50s");  // 600 frames
    const auto storylines = doc.select_nodes("//clip[@name='shot_a']/spine");
    // The two sound tracks become two storylines attached to the first picture clip, under which
    // both begin. They are told apart by lane only, so the paths below are built with the lane in
    // them.
    ASSERT_EQ(storylines.size(), 2u);
    for (const auto& storyline : storylines) {
        const std::string lane = storyline.node().attribute("lane").value();
        SCOPED_TRACE(lane);
        // Offsets inside a storyline are relative to its start. The cut is at 300 frames and the
        // fade starts 15 earlier: 285 * 1001 / 30000 s = 19019/2000 s. Either clip is left with
        // 504504 - 24024 = 480480 samples, which is 1001/100 s.
        const std::string at = "//clip[@name='shot_a']/spine[@lane='" + lane + "']";
        // The fade lies around the cut at 300 frames: 15 frames either side.
        EXPECT_EQ(attr(at + "/transition", "offset"), "19019/2000s");
        EXPECT_EQ(attr(at + "/transition", "duration"), "1001/1000s");
        EXPECT_EQ(attr(at + "/clip[@name='sound_a']", "duration"), "1001/100s");
        EXPECT_EQ(attr(at + "/clip[@name='sound_b']", "offset"), "1001/100s");
        EXPECT_EQ(attr(at + "/clip[@name='sound_b']", "duration"), "1001/100s");
        // 10 samples into the file, 86400 into its tape, 48000 into the clip, 24024 under the fade.
        EXPECT_EQ(attr(at + "/clip[@name='sound_b']", "start"), "79217/24000s");
    }
    EXPECT_EQ(attr("//spine/clip[@name='shot_b']", "offset"), "1001/100s");

    expect_dtd_valid(out + ".raw");
}

TEST_F(AafReader, MarkersSitOnTheItemUnderThemInItsSourceTime) {
    AafBuilder b;
    b.add_operation(op_dissolve, "Cross Dissolve");
    Bytes a = media(b, "a", "file:///a.mov"), c = media(b, "c", "file:///c.mov");
    // The property added on the next line gives this marker a length of 6, which has to come back
    // as the duration of its marked range. The other markers have no length and are expected with
    // duration 0.
    auto long_marker = b.marker(20, "long", 1);
    data(*long_marker, 0x0202, i64(6));
    b.add_mob(b.composition(
        "Edit", b.new_mob_id(),
        {b.slot(1, 24, 1,
                b.sequence(dd_picture, {b.source_clip(dd_picture, 48, 5, a, 1),
                                        b.transition(dd_picture, 10, 5, b.operation_group(dd_picture, 10, op_dissolve, {}, {})),
                                        b.source_clip(dd_picture, 50, 200, c, 1)}),
                1, "V1"),
         b.slot(2, 24, 1, b.sequence(dd_picture, {b.filler(dd_picture, 30), b.source_clip(dd_picture, 20, 0, a, 1)}), 2, "V2"),
         // Avid describes the first picture slot and numbers the marker's track in the event slot.
         b.event_slot(1000, 24, 1, b.sequence(dd_marker, {b.marker(10, "head", 1), b.marker(45, "after the cut", 1), long_marker,
                                                          b.marker(500, "past the end", 1)}), 1),
         b.event_slot(1001, 24, 1, b.sequence(dd_marker, {b.marker(12, "over the filler", 1), b.marker(35, "on V2", 1)}), 2)}));
    auto tl = read_timeline(b);
    auto v1 = std::dynamic_pointer_cast<otio::Track>(tl->tracks()->children().at(0));
    auto v2 = std::dynamic_pointer_cast<otio::Track>(tl->tracks()->children().at(1));
    // The items are borrowed pointers into the timeline, which outlives the table. A child that is
    // not an item makes the cast give null, which is checked before use.
    struct Expected {
        const otio::Item* item;
        const char* name;
        double start, duration;
    };
    // On V1 the dissolve is 10 long with 5 on either side of the cut, so the first clip keeps 48 -
    // 5 = 43 frames and the second begins at 43. A marker at 45 is thus 2 into the second clip, at
    // 86615 + 2 in source time. On V2 the clip follows 30 frames of filler, so the marker at 35 is
    // 5 into it. A marker that no item reaches, at 500, goes to its track in the track's own time.
    const Expected cases[] = {
        {dynamic_cast<const otio::Item*>(v1->children().at(0).get()), "head", 86415 + 10, 0},
        {dynamic_cast<const otio::Item*>(v1->children().at(0).get()), "long", 86415 + 20, 6},
        // c starts at the cut (43) with its head 5 frames in: 86400 + 10 + 200 + 5.
        {dynamic_cast<const otio::Item*>(v1->children().at(2).get()), "after the cut", 86615 + 2, 0},
        // Empty space off the storyline holds nothing: the storyline's clip under it takes the marker.
        {dynamic_cast<const otio::Item*>(v1->children().at(0).get()), "over the filler", 86415 + 12, 0},
        {dynamic_cast<const otio::Item*>(v2->children().at(1).get()), "on V2", 86410 + 5, 0},
        {v1.get(), "past the end", 500, 0},
    };
    for (const auto& e : cases) {
        SCOPED_TRACE(e.name);
        ASSERT_TRUE(e.item);
        // Markers are looked up by name because an item may hold several: the first clip of V1
        // takes "head", "long" and the one from over the filler.
        auto it = std::find_if(e.item->markers().begin(), e.item->markers().end(),
                               [&](const auto& m) { return m->name() == e.name; });
        ASSERT_NE(it, e.item->markers().end());
        EXPECT_EQ((*it)->marked_range().start_time().value(), e.start);
        EXPECT_EQ((*it)->marked_range().duration().value(), e.duration);
    }
    // A marker must not turn up twice. The filler passed its marker on to V1, and none is left on
    // the stack that holds the tracks.
    EXPECT_TRUE(dynamic_cast<const otio::Item&>(*v2->children().at(0)).markers().empty());
    EXPECT_TRUE(tl->tracks()->markers().empty());
}

TEST_F(AafReader, GlobalStartIsAtTheCompositionsFrameRate) {
    struct Case {
        const char* name;
        int32_t num, den;        // the slot's edit rate
        const char* kind;        // its media
        int32_t tc_num, tc_den;  // the timecode slot's edit rate; 0 for none
        int64_t tc_start;
        uint16_t fps;
        double start, rate;      // expected; rate 0 for no global start
        int tc_track = 1;        // the timecode slot's physical track number; 0 for none
    };
    // A case at another rate is converted through seconds: 100 frames at 50 are 2 s, so 50 frames
    // at 25. A timecode counted in samples says nothing of frames, so its fps field gives the
    // rate: 48000 * 3600 samples are 3600 s, or 90000 frames at 25. A decimal rate of 2997/100 is
    // expected as the exact 30000/1001.
    const Case cases[] = {
        {"picture", 30000, 1001, dd_picture, 30000, 1001, 107892, 30, 107892, 30000.0 / 1001},
        {"Avid's decimal NTSC", 2997, 100, dd_picture, 2997, 100, 300, 30, 300, 30000.0 / 1001},
        {"picture with timecode at another rate", 25, 1, dd_picture, 50, 1, 100, 50, 50, 25},
        {"sound with a sample-rate timecode", 48000, 1, dd_sound, 48000, 1, 48000 * 3600, 25, 25 * 3600, 25},
        {"sound with a frame-rate timecode", 44100, 1, dd_sound, 30, 1, 108000, 30, 108000, 30},
        {"sound without timecode", 48000, 1, dd_sound, 0, 0, 0, 0, 0, 0},
        // Pro Tools numbers no timecode slot.
        {"sound with an unnumbered timecode", 44100, 1, dd_sound, 24, 1, 86400, 24, 86400, 24, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AafBuilder b;
        Bytes a = media(b, "a", "file:///a.mov", c.num, c.den);
        NodePtr picture_or_sound = b.slot(2, c.num, c.den, b.sequence(c.kind, {b.source_clip(c.kind, 10, 0, a, 1)}));
        // The timecode slot comes after the media slot in the list although its id is lower, so
        // the reader cannot count on meeting the timecode first. The case without timecode has a
        // rate of 0/0 and must not build such a slot at all.
        std::vector<NodePtr> slots = c.tc_num ? std::vector<NodePtr>{picture_or_sound,
                                                                     b.slot(1, c.tc_num, c.tc_den, b.timecode(c.tc_start, c.fps), c.tc_track)}
                                              : std::vector<NodePtr>{picture_or_sound};
        b.add_mob(b.composition("Edit", b.new_mob_id(), slots));
        auto tl = read_timeline(b);
        // Sound without timecode offers no frame rate to express a start in, so no global start is
        // expected, as opposed to a start of zero.
        if (c.rate == 0) {
            EXPECT_FALSE(tl->global_start_time());
            continue;
        }
        ASSERT_TRUE(tl->global_start_time());
        EXPECT_TRUE(tl->global_start_time()->strictly_equal(otio::RationalTime(c.start, c.rate)))
            << tl->global_start_time()->value() << "@" << tl->global_start_time()->rate();
    }
}

TEST_F(AafReader, TimeWarpsBecomeTimeEffectsOnTheClipTheyRetime) {
    constexpr const char* par_offsets = "8a3f9c2e-1b6d-4e0a-9f57-2c4d6b8e0a13";
    using Points = std::vector<std::pair<std::pair<int32_t, int32_t>, Bytes>>;
    // Wraps a whole number of frames as the rational value that the control points carry.
    auto frames = [](int32_t n) { return indirect(type_rational, rational(n, 1)); };
    // Offsets in the expectations are relative to the first frame of the group's input, which
    // itself starts at 100 in the master. The scalar and the map are each looked at only when the
    // effect is of the matching type.
    struct Case {
        const char* name;
        int64_t input_length, group_length;
        std::function<std::vector<NodePtr>(AafBuilder&)> parameters;
        const char* schema;
        double scalar;       // LinearTimeWarp
        double first_frame;  // from the input's first frame
        const char* time_map;  // TimeMap points, time>value in frames from the input's first frame
    };
    // A warp may be told by a ratio, an offset map or the lengths alone. The ratio is the group's
    // length over the input's: 50 / 25 = 2 plays at 0.5, and 30 / 1 over a single frame is a
    // freeze. With no parameter the lengths decide: 60 frames in 30 play at 2. A map of one steady
    // slope is a plain speed: from 24 to -1 in 25 frames is -1, starting at frame 24.
    const Case cases[] = {
        {"half speed from the ratio", 25, 50,
         [](AafBuilder& b) { return std::vector<NodePtr>{b.constant(par_ratio, indirect(type_rational, rational(2, 1)))}; },
         "LinearTimeWarp", 0.5, 0, ""},
        {"reverse from the offset map", 25, 25,
         [&](AafBuilder& b) { return std::vector<NodePtr>{b.varying(par_offsets, Points{{{0, 1}, frames(24)}, {{25, 1}, frames(-1)}})}; },
         "LinearTimeWarp", -1, 24, ""},
        {"freeze", 1, 30,
         [](AafBuilder& b) { return std::vector<NodePtr>{b.constant(par_ratio, indirect(type_rational, rational(30, 1)))}; },
         "FreezeFrame", 0, 0, ""},
        {"double speed from the lengths", 60, 30, [](AafBuilder&) { return std::vector<NodePtr>{}; }, "LinearTimeWarp", 2, 0, ""},
        {"ramp", 40, 30,
         [&](AafBuilder& b) {
             // The slope changes at the middle point, from (7 - 2) / 10 = 0.5 to (40 - 7) / 20 =
             // 1.65, so no single speed fits and the points themselves have to be kept. The clip
             // starts at frame 2, where the map begins.
             return std::vector<NodePtr>{b.varying(par_offsets, Points{{{0, 1}, frames(2)}, {{10, 1}, frames(7)}, {{30, 1}, frames(40)}})};
         },
         "TimeMap", 0, 2, "0>2 10>7 30>40"},
        // Key times between frames give way to the frames either side, read off the map;
        // the first frame is the one on show.
        {"ramp with points between frames", 40, 30,
         [&](AafBuilder& b) {
             // The point at 2.5 is replaced by ones at 2 and 3, each read from the line on its own
             // side: 2.5 + 2 * 0.6 = 3.7 and 4 + 0.5 * 0.4 = 4.2. The last point, at 29.5,
             // likewise gives 29 and 30; nothing follows it, so the value at 30 continues the last
             // slope of 33 / 19.5, giving 40.8462. The start of 2.5 lies within frame 2, which
             // becomes the clip's first frame.
             return std::vector<NodePtr>{b.varying(par_offsets, Points{{{0, 1}, indirect(type_rational, rational(5, 2))},
                                                                       {{5, 2}, frames(4)},
                                                                       {{10, 1}, frames(7)},
                                                                       {{59, 2}, frames(40)}})};
         },
         "TimeMap", 0, 2, "0>2.5 2>3.7 3>4.2 10>7 29>39.1538 30>40.8462"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AafBuilder b;
        b.add_operation(op_motion, "Motion Control");
        b.add_parameter(par_ratio, "SpeedRatio");
        b.add_parameter(par_offsets, "PARAM_SPEED_OFFSET_MAP_U");
        Bytes a = media(b, "a", "file:///a.mov");
        auto warp = b.operation_group(dd_picture, c.group_length, op_motion,
                                      {b.source_clip(dd_picture, c.input_length, 100, a, 1)}, c.parameters(b));
        b.add_mob(b.composition("Edit", b.new_mob_id(), {b.slot(1, 24, 1, b.sequence(dd_picture, {warp}))}));
        auto tl = read_timeline(b);
        auto track = std::dynamic_pointer_cast<otio::Track>(tl->tracks()->children().at(0));
        auto clip = std::dynamic_pointer_cast<otio::Clip>(track->children().at(0));
        ASSERT_TRUE(clip);
        // The clip lasts as long as the group and not as its input, since the group's length is
        // the time it takes up on the track.
        EXPECT_EQ(clip->duration().value(), c.group_length);
        EXPECT_EQ(clip->source_range()->start_time().value(), 86400 + 10 + 100 + c.first_frame);
        ASSERT_EQ(clip->effects().size(), 1u);
        const auto& fx = clip->effects()[0];
        EXPECT_EQ(fx->schema_name(), c.schema);
        EXPECT_EQ(fx->name(), "Motion Control");
        // In OpenTimelineIO a FreezeFrame is a LinearTimeWarp too, so the freeze case passes
        // through here and is checked for a scalar of 0.
        if (auto* warp_effect = dynamic_cast<const otio::LinearTimeWarp*>(fx.get())) {
            EXPECT_EQ(warp_effect->time_scalar(), c.scalar);
        }
        if (auto* map = dynamic_cast<const otio::TimeMap*>(fx.get())) {
            // The points are compared as text. The stream's default of six significant digits
            // turns values such as 39.153846 into 39.1538, so the table can hold them in a short
            // form.
            std::ostringstream points;
            for (const auto& p : map->points())
                points << (points.tellp() > 0 ? " " : "") << p.time.value() << '>'
                       << p.value.value() - (86400 + 10 + 100);
            EXPECT_EQ(points.str(), c.time_map);
        }
    }
}

TEST_F(AafReader, UnnamedBaselineParametersKeepTheirBaselineNames) {
    // Pro Tools: an unnamed MonoAudioGain with an unnamed Amplitude parameter.
    AafBuilder b;
    b.add_operation(op_gain, "");
    b.add_parameter(par_amplitude, "");
    Bytes a = media(b, "a", "file:///a.wav", 48000);
    auto gain = b.operation_group(dd_sound, 480, op_gain, {b.source_clip(dd_sound, 480, 0, a, 1)},
                                  {b.varying(par_amplitude, {{{0, 1}, indirect(type_rational, rational(1, 2))},
                                                             {{1, 1}, indirect(type_rational, rational(2, 1))}})});
    b.add_mob(b.composition("Edit", b.new_mob_id(), {b.slot(1, 48000, 1, b.sequence(dd_sound, {gain}))}));
    auto tl = read_timeline(b);
    auto track = std::dynamic_pointer_cast<otio::Track>(tl->tracks()->children().at(0));
    auto clip = std::dynamic_pointer_cast<otio::Clip>(track->children().at(0));
    ASSERT_TRUE(clip);
    ASSERT_EQ(clip->effects().size(), 1u);
    const auto& params = *aaf_meta(*clip->effects()[0]).get("Parameters")->as<otio::AnyDictionary>();
    const auto* amplitude = params.get("Amplitude");
    ASSERT_TRUE(amplitude);
    // Each entry is a pair of time and value. The times 0 and 1 stay fractions of the group's
    // length instead of becoming samples, and the rational values 1/2 and 2/1 come out as
    // decimals.
    otio::AnyVector expected = {otio::AnyVector{0.0, 0.5}, otio::AnyVector{1.0, 2.0}};
    EXPECT_EQ(*amplitude->as<otio::AnyDictionary>()->get("keyframe_values")->as<otio::AnyVector>(), expected);
}

TEST_F(AafReader, ProgramWritesTheSegmentsGainOverTheGainOfTheSubclipItCuts) {
    if (!fs::exists(CONVERT_BINARY)) GTEST_SKIP() << "the convert program is not built";
    // Media Composer: a subclip or an adjusted clip keeps a gain of its own (here 1/2),
    // which the segment cutting it in copies and the editor may change (here to 2).
    constexpr const char* subclip = "0d010102-0101-0500-060e-2b3404010101";
    constexpr const char* adjusted_clip = "0d010102-0101-0600-060e-2b3404010101";
    struct Case {
        const char* name;
        const char* usage;
        bool segment_gain;
        const char* expected;
    };
    // A gain of 2 is 20 * log10(2) = 6.0206 dB and a gain of 1/2 is the same amount negative. Were
    // the two gains multiplied, 1/2 * 2 would give 1, or 0 dB, so the expected 6.0206 dB shows
    // that the segment's gain takes the place of the subclip's.
    const Case cases[] = {
        {"subclip", subclip, true, "6.020599913dB"},
        {"adjusted clip", adjusted_clip, true, "6.020599913dB"},
        {"subclip cut in without a gain of the segment", subclip, false, "-6.020599913dB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AafBuilder b;
        b.add_operation(op_gain, "Audio Gain");
        b.add_parameter(par_amplitude, "Amplitude");
        // The same operation serves for the gain inside the subclip and the one over the segment;
        // they differ only in value and in what they are laid over.
        const auto gain = [&](int32_t n, int32_t d, NodePtr input) {
            return b.operation_group(dd_sound, 480, op_gain, {std::move(input)},
                                     {b.constant(par_amplitude, indirect(type_rational, rational(n, d)))});
        };
        Bytes a = media(b, "a", "file:///a.wav", 48000, 1, dd_sound, 48000);
        Bytes clip_id = b.new_mob_id();
        // The last argument keeps this composition from being top-level, so that the edit is the
        // one sequence of the file and the result is a single timeline.
        auto clip_mob = b.composition("a.Sub.01", clip_id,
                                      {b.slot(1, 48000, 1, gain(1, 2, b.source_clip(dd_sound, 480, 0, a, 1)))}, false);
        // The usage code is what makes this composition a subclip or an adjusted clip. Without it
        // the same structure counts as a nest.
        data(*clip_mob, 0x4408, auid(c.usage));
        b.add_mob(clip_mob);
        NodePtr use = b.source_clip(dd_sound, 480, 0, clip_id, 1);
        if (c.segment_gain) use = gain(2, 1, use);
        b.add_mob(b.composition("Edit", b.new_mob_id(), {b.slot(1, 48000, 1, b.sequence(dd_sound, {use}), 1, "A1")}));
        const pugi::xml_document doc = converted(b);
        const auto volumes = doc.select_nodes("//adjust-volume");
        // One volume adjustment in the whole document: the gains may not be written as two
        // adjustments, one on a container and one on the clip within.
        ASSERT_EQ(volumes.size(), 1u);
        EXPECT_STREQ(volumes.first().node().attribute("amount").value(), c.expected);
    }
}

TEST_F(AafReader, ProgramKeepsGainKeyframesAtTheirFramesUnderFades) {
    if (!fs::exists(CONVERT_BINARY)) GTEST_SKIP() << "the convert program is not built";
    // A 40-frame clip with a gain of 1, 1/4 and 1 at its first, middle and last frames,
    // faded in and out by 10-frame fades cut at their middles: it shows frames 5 to 35.
    struct Case {
        const char* name;
        bool fade_in, fade_out;
        const char* start;
        std::vector<std::string> times; // frame 0, 20 and 40 of the clip
    };
    // Times are fractions of seconds at 25 frames: the clip begins at 86410 / 25 = 17282/5 s, and
    // a fade in moves that by 5 frames to 17283/5 s. The keyframes at frames 0, 20 and 40 are at
    // 17282/5, 17286/5 and 3458 s in all cases, including those that fall in the part a fade has
    // cut off.
    const Case cases[] = {
        // The media starts 10 frames into a tape at 86400 frames: 3456.4 s.
        {"faded in and out", true, true, "17283/5s", {"17282/5s", "17286/5s", "3458s"}},
        {"faded in", true, false, "17283/5s", {"17282/5s", "17286/5s", "3458s"}},
        {"faded out", false, true, "17282/5s", {"17282/5s", "17286/5s", "3458s"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AafBuilder b;
        b.add_operation(op_gain, "Audio Gain");
        b.add_parameter(par_amplitude, "Amplitude");
        b.add_operation(op_audio_dissolve, "Audio Dissolve");
        const Bytes a = media(b, "a", "file:///a.wav", 25, 1, dd_sound);
        const auto fade = [&] {
            return b.transition(dd_sound, 10, 5, b.operation_group(dd_sound, 10, op_audio_dissolve, {}, {}));
        };
        const auto level = [](int32_t n, int32_t d) { return indirect(type_rational, rational(n, d)); };
        // The fillers on both sides give the fades something to overlap: a fade of 10 cut at 5
        // takes 5 frames from the filler and 5 from the clip.
        std::vector<NodePtr> components = {b.filler(dd_sound, 10)};
        if (c.fade_in) components.push_back(fade());
        // Keyframe times are fractions of the group's 40 frames as they were before the fades took
        // their share. Measured over the 30 frames left, the first and last keyframes would
        // wrongly land on frames 5 and 35, at 17283/5 and 17289/5 s.
        components.push_back(b.operation_group(
            dd_sound, 40, op_gain, {b.source_clip(dd_sound, 40, 0, a, 1)},
            {b.varying(par_amplitude, {{{0, 1}, level(1, 1)}, {{1, 2}, level(1, 4)}, {{1, 1}, level(1, 1)}})}));
        if (c.fade_out) components.push_back(fade());
        components.push_back(b.filler(dd_sound, 10));
        b.add_mob(b.composition("Edit", b.new_mob_id(), {b.slot(1, 25, 1, b.sequence(dd_sound, components), 1, "A1")}));
        const pugi::xml_document doc = converted(b);
        const pugi::xml_node clip = doc.select_node("//clip[@name='a']").node();
        EXPECT_STREQ(clip.attribute("start").value(), c.start);
        std::vector<std::string> times;
        for (const auto& keyframe : clip.select_nodes("adjust-volume//keyframe"))
            times.push_back(keyframe.node().attribute("time").value());
        EXPECT_EQ(times, c.times);
    }
}

TEST_F(AafReader, ProgramPansEachClipAsItsTrackPans) {
    if (!fs::exists(CONVERT_BINARY)) GTEST_SKIP() << "the convert program is not built";
    // Media Composer pans a whole track (0 left, 1/2 centre, 1 right): two 30-frame
    // clips of the same media (from 3456.4 s) under a pan over the track's 60 frames.
    using Points = std::vector<std::pair<std::pair<int32_t, int32_t>, Bytes>>;
    const auto pan = [](int32_t n, int32_t d) { return indirect(type_rational, rational(n, d)); };
    struct Case {
        const char* name;
        Points points;
        std::vector<std::string> expected; // per clip: amount, then keyframe time=value pairs
    };
    // The control points run over the track's 60 frames, so 1/2 is the cut between the clips. The
    // first case stops at 1/2 and its last value is expected to hold over the second clip; as the
    // value does not change, no keyframes are written. In the second case both clips play the same
    // media, so their keyframes have the same times, from 86410 / 25 to 86440 / 25 s.
    const Case cases[] = {
        {"right all along", {{{0, 1}, pan(1, 1)}, {{1, 2}, pan(1, 1)}}, {"100", "100"}},
        {"left, then centre to right over the second clip",
         {{{0, 1}, pan(0, 1)}, {{1, 2}, pan(1, 2)}, {{1, 1}, pan(1, 1)}},
         // Frame 0 is -100, frame 30 is 0, frame 60 is 100.
         {"-100 17282/5s=-100 17288/5s=0", "0 17282/5s=0 17288/5s=100"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AafBuilder b;
        b.add_operation(op_pan, "Audio Pan");
        b.add_parameter(par_pan, "Pan");
        const Bytes a = media(b, "a", "file:///a.wav", 25, 1, dd_sound);
        auto clips = b.sequence(dd_sound, {b.source_clip(dd_sound, 30, 0, a, 1), b.source_clip(dd_sound, 30, 0, a, 1)});
        // The pan takes the whole sequence as its input and is itself the segment of the slot,
        // which makes it an effect of the track and not of a clip.
        auto track = b.operation_group(dd_sound, 60, op_pan, {clips}, {b.varying(par_pan, c.points)});
        b.add_mob(b.composition("Edit", b.new_mob_id(), {b.slot(1, 25, 1, track, 1, "A1")}));
        const pugi::xml_document doc = converted(b);
        std::vector<std::string> written;
        for (const auto& clip : doc.select_nodes("//clip[@name='a']")) {
            const pugi::xml_node panner = clip.node().child("adjust-panner");
            EXPECT_STREQ(panner.attribute("mode").value(), "1 (Stereo Left/Right)");
            // Joins the amount and the keyframes into one string per clip, so that an extra or
            // lost keyframe fails the comparison as much as a wrong value. The amount is the value
            // at the clip's first frame, and the AAF value v is expected as (v - 1/2) * 200.
            std::string text = panner.attribute("amount").value();
            for (const auto& k : panner.select_nodes(".//keyframe"))
                text +=
                    std::string(" ") + k.node().attribute("time").value() + "=" + k.node().attribute("value").value();
            written.push_back(text);
        }
        EXPECT_EQ(written, c.expected);
    }
}

TEST_F(AafReader, ProgramPansBothChannelsOfAClipOfAFilePerChannel) {
    if (!fs::exists(CONVERT_BINARY)) GTEST_SKIP() << "the convert program is not built";
    // A stereo clip of two mono files on a track panned right.
    AafBuilder b;
    b.add_operation(op_combiner, "Audio Channel Combiner");
    b.add_operation(op_pan, "Audio Pan");
    b.add_parameter(par_pan, "Pan");
    const Bytes left = media(b, "left", "file:///left.wav", 25, 1, dd_sound),
                right = media(b, "right", "file:///right.wav", 25, 1, dd_sound);
    // The inputs lead to two different files, so the combiner cannot become one clip. It turns
    // into one clip per file, and the pan of the track has to reach both.
    auto stereo =
        b.operation_group(dd_sound, 30, op_combiner,
                          {b.source_clip(dd_sound, 30, 0, left, 1), b.source_clip(dd_sound, 30, 0, right, 1)}, {});
    auto track = b.operation_group(dd_sound, 30, op_pan, {b.sequence(dd_sound, {stereo})},
                                   {b.varying(par_pan, {{{0, 1}, indirect(type_rational, rational(1, 1))},
                                                        {{1, 1}, indirect(type_rational, rational(1, 1))}})});
    b.add_mob(b.composition("Edit", b.new_mob_id(), {b.slot(1, 25, 1, track, 1, "A1")}));
    const pugi::xml_document doc = converted(b);
    std::vector<std::string> pans;
    // The clips are looked up by name, so the test does not depend on their order in the document.
    // A clip without a panner gives an empty string, which shows in the comparison which side lost
    // its pan.
    for (const char* name : {"left", "right"})
        pans.push_back(doc.select_node((std::string("//clip[@name='") + name + "']/adjust-panner").c_str())
                           .node()
                           .attribute("amount")
                           .value());
    EXPECT_EQ(pans, (std::vector<std::string>{"100", "100"}));
}

TEST_F(AafReader, ProgramReportsTrackEffectsButThePanAsDropped) {
    if (!fs::exists(CONVERT_BINARY)) GTEST_SKIP() << "the convert program is not built";
    // A track gain (one gain over the whole track's sequence) beside a panned track.
    AafBuilder b;
    b.add_operation(op_gain, "Audio Gain");
    b.add_parameter(par_amplitude, "Amplitude");
    b.add_operation(op_pan, "Audio Pan");
    b.add_parameter(par_pan, "Pan");
    const Bytes a = media(b, "a", "file:///a.wav", 25, 1, dd_sound);
    // Lays the given operation over a whole sequence, as the segment of a slot. The two tracks
    // built with it differ only in the operation and its parameter.
    const auto track = [&](const char* operation, NodePtr parameter) {
        return b.operation_group(dd_sound, 30, operation,
                                 {b.sequence(dd_sound, {b.source_clip(dd_sound, 30, 0, a, 1)})},
                                 {std::move(parameter)});
    };
    b.add_mob(b.composition(
        "Edit", b.new_mob_id(),
        {b.slot(1, 25, 1, track(op_gain, b.constant(par_amplitude, indirect(type_rational, rational(1, 2)))), 1, "A1"),
         b.slot(2, 25, 1, track(op_pan, b.constant(par_pan, indirect(type_rational, rational(1, 1)))), 2, "A2")}));
    // The comparison is of the entire list, so it also shows that the pan on A2 is not reported.
    // For an effect of a track the entry bears the effect's name, where an effect of a clip is
    // reported under the clip's name.
    EXPECT_EQ(reported_effects(b), std::vector<std::string>{"Audio Gain A1 dropped"});
}

TEST_F(AafReader, ProgramReportsClipEffectsThatDoNotArrive) {
    if (!fs::exists(CONVERT_BINARY)) GTEST_SKIP() << "the convert program is not built";
    // A blur over a picture clip, and a stereo clip of two mono files: the channel
    // combiner arrives as the channels the clip plays, the blur in no form.
    constexpr const char* op_blur = "0d4c1f6a-9e21-4b7e-8c31-5a7b2f1c9e04";
    AafBuilder b;
    b.add_operation(op_blur, "Blur Effect");
    b.add_operation(op_combiner, "Audio Channel Combiner");
    const Bytes v = media(b, "v", "file:///v.mov", 25, 1), left = media(b, "left", "file:///left.wav", 25, 1, dd_sound),
                right = media(b, "right", "file:///right.wav", 25, 1, dd_sound);
    auto blurred = b.operation_group(dd_picture, 30, op_blur, {b.source_clip(dd_picture, 30, 0, v, 1)}, {});
    auto stereo =
        b.operation_group(dd_sound, 30, op_combiner,
                          {b.source_clip(dd_sound, 30, 0, left, 1), b.source_clip(dd_sound, 30, 0, right, 1)}, {});
    b.add_mob(b.composition("Edit", b.new_mob_id(),
                            {b.slot(1, 25, 1, b.sequence(dd_picture, {std::move(blurred)}), 1, "V1"),
                             b.slot(2, 25, 1, b.sequence(dd_sound, {std::move(stereo)}), 1, "A1")}));
    // One entry in all: the blur, under the name of its clip. An entry for the channel combiner on
    // A1 would make the list longer and fail the test.
    EXPECT_EQ(reported_effects(b, true), std::vector<std::string>{
                           "v V1 dropped: FCPXML has no adjustment for the effect 'Blur Effect', so the clip plays "
                           "without it"});
}

TEST_F(AafReader, ChannelCombinerKeepsTheChannelsWhoseMediaDiffers) {
    struct Case {
        const char* name;
        std::vector<int> channels;  // media of each input: 0 = left.wav, 1 = right.wav
        std::vector<std::string> expected;
    };
    // Inputs are told apart by the file they play and not by their number: {0, 1, 0} has three
    // inputs but two files, so the third adds no clip.
    const Case cases[] = {
        {"one file for both channels", {0, 0}, {"left"}},
        {"a file per channel", {0, 1, 0}, {"left", "right"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AafBuilder b;
        b.add_operation(op_combiner, "Audio Channel Combiner");
        const Bytes media_ids[] = {media(b, "left", "file:///left.wav", 48000), media(b, "right", "file:///right.wav", 48000)};
        std::vector<NodePtr> inputs;
        for (int m : c.channels) inputs.push_back(b.source_clip(dd_sound, 900, 0, media_ids[m], 1));
        // The inputs are 900 long and the group 1000, so the lengths checked below can only come
        // from the group.
        auto combiner = b.operation_group(dd_sound, 1000, op_combiner, inputs, {});
        b.add_mob(b.composition("Edit", b.new_mob_id(), {b.slot(1, 48000, 1, b.sequence(dd_sound, {combiner}))}));
        auto tl = read_timeline(b);
        auto track = std::dynamic_pointer_cast<otio::Track>(tl->tracks()->children().at(0));
        EXPECT_EQ(track->duration().value(), 1000);
        std::vector<std::string> names;
        // The search goes through nested children as well, so it finds the clips whether they lie
        // on the track itself or in a container below it.
        for (const auto& clip : track->find_children<otio::Clip>()) names.push_back(clip->name());
        EXPECT_EQ(names, c.expected);
        if (c.expected.size() == 1) {
            // The lone channel carries the effect and, like any one-input group's item, the group's length.
            ASSERT_EQ(track->children().size(), 1u);
            auto clip = std::dynamic_pointer_cast<otio::Clip>(track->children()[0]);
            ASSERT_TRUE(clip);
            EXPECT_EQ(clip->effects().size(), 1u);
            EXPECT_EQ(clip->duration().value(), 1000);
        }
    }
}

TEST_F(AafReader, ProgramFadesEveryChannelOfAClipOfAFilePerChannel) {
    if (!fs::exists(CONVERT_BINARY)) GTEST_SKIP() << "the convert program is not built";
    // Media Composer: a stereo clip of two mono files, faded in and out on its track.
    AafBuilder b;
    b.add_operation(op_combiner, "Audio Channel Combiner");
    b.add_operation(op_audio_dissolve, "Audio Dissolve");
    const Bytes left = media(b, "left", "file:///left.wav", 30000, 1001, dd_sound),
                right = media(b, "right", "file:///right.wav", 30000, 1001, dd_sound);
    // The argument says where in the 5 frames the cut lies. With 0 the whole fade follows the cut
    // and uses up the filler before the clip; with 5 it all precedes the cut and covers the clip's
    // last 5 frames. Neither shortens the clip, which keeps its 30 frames.
    const auto fade = [&](int64_t cut) {
        return b.transition(dd_sound, 5, cut, b.operation_group(dd_sound, 5, op_audio_dissolve, {}, {}));
    };
    auto stereo =
        b.operation_group(dd_sound, 30, op_combiner,
                          {b.source_clip(dd_sound, 30, 0, left, 1), b.source_clip(dd_sound, 30, 0, right, 1)}, {});
    b.add_mob(b.composition(
        "Edit", b.new_mob_id(),
        {b.slot(1, 30000, 1001,
                b.sequence(dd_sound, {b.filler(dd_sound, 5), fade(0), stereo, fade(5), b.filler(dd_sound, 15)}), 1,
                "A1")}));
    const pugi::xml_document doc = converted(b);
    // A set of media references, so the test counts the different files that are faded, however
    // the clips are spread over storylines.
    std::set<std::string> faded;
    for (const auto& storyline : doc.select_nodes("//spine[@lane]")) {
        const auto transitions = storyline.node().select_nodes("transition");
        ASSERT_EQ(transitions.size(), 2u);
        // Offsets are within the storyline, which begins with the fade in. The fade out covers the
        // last 5 of 30 frames and so starts at 25 * 1001 / 30000 s = 1001/1200 s.
        EXPECT_STREQ(transitions[0].node().attribute("offset").value(), "0s");
        EXPECT_STREQ(transitions[1].node().attribute("offset").value(), "1001/1200s"); // 25 frames
        for (const auto& audio : storyline.node().select_nodes(".//audio"))
            faded.insert(audio.node().attribute("ref").value());
    }
    EXPECT_EQ(faded.size(), 2u); // the left and the right file
}

TEST_F(AafReader, NestedCompositionBecomesAStackWithATrackPerLayer) {
    AafBuilder b;
    Bytes a = media(b, "a", "file:///a.mov"), c = media(b, "c", "file:///c.mov");
    // The nest's picture is layered by a scope whose slots are whole sequences. Both layers are as
    // long as the scope, 100 frames, the upper one with 40 of filler before its 60 of picture.
    auto scope = object(0x0B00);
    weak(*scope, 0x0201, 0x1B01, auid(dd_picture));
    data(*scope, 0x0202, i64(100));
    vector(*scope, 0x0C01, "Slots-0c01",
           {b.sequence(dd_picture, {b.source_clip(dd_picture, 100, 0, a, 1)}),
            b.sequence(dd_picture, {b.filler(dd_picture, 40), b.source_clip(dd_picture, 60, 0, c, 1)})});
    Bytes nest = b.new_mob_id();
    // The nest is not top-level; otherwise the file would hold two sequences and the reader would
    // return a collection.
    b.add_mob(b.composition("Nest", nest, {b.slot(1, 24, 1, scope)}, false));
    b.add_mob(b.composition("Edit", b.new_mob_id(),
                            {b.slot(1, 24, 1, b.sequence(dd_picture, {b.source_clip(dd_picture, 50, 30, nest, 1)}))}));
    auto tl = read_timeline(b);
    auto track = std::dynamic_pointer_cast<otio::Track>(tl->tracks()->children().at(0));
    auto stack = std::dynamic_pointer_cast<otio::Stack>(track->children().at(0));
    ASSERT_TRUE(stack);
    EXPECT_EQ(stack->name(), "Nest");
    // The range of a nest is in the time of the nest itself: 30 is the plain offset of the source
    // clip, without the tape's start that the range of a clip on media includes.
    EXPECT_EQ(stack->source_range()->start_time().value(), 30);
    EXPECT_EQ(stack->source_range()->duration().value(), 50);
    ASSERT_EQ(stack->children().size(), 2u);
    for (const auto& layer : stack->children()) {
        auto t = std::dynamic_pointer_cast<otio::Track>(layer);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->kind(), "Video");
        // The layers keep their full 100 frames. The cut to 50 is expressed by the source range of
        // the stack and not by trimming what is inside.
        EXPECT_EQ(t->duration().value(), 100);
    }
}

TEST_F(AafReader, ClipOfASubclipTakesTheSubclipsName) {
    struct Case {
        const char* name;
        const char* usage; // of the composition the edit cuts in; none for a nest
        const char* expected;
    };
    const Case cases[] = {
        {"subclip", "0d010102-0101-0500-060e-2b3404010101", "a.Sub.01"},
        {"adjusted clip", "0d010102-0101-0600-060e-2b3404010101", "a.Sub.01"},
        {"nest", nullptr, "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AafBuilder b;
        Bytes a = media(b, "a", "file:///a.mov");
        Bytes sub = b.new_mob_id();
        // The three cases have the same structure and differ in the usage code only. In each the
        // composition resolves to one clip; the nest's clip bears the name of its media, while the
        // other two bear the composition's.
        auto comp = b.composition("a.Sub.01", sub, {b.slot(1, 24, 1, b.source_clip(dd_picture, 50, 20, a, 1))}, false);
        if (c.usage) data(*comp, 0x4408, auid(c.usage));
        b.add_mob(comp);
        b.add_mob(
            b.composition("Edit", b.new_mob_id(),
                          {b.slot(1, 24, 1, b.sequence(dd_picture, {b.source_clip(dd_picture, 50, 0, sub, 1)}))}));
        auto tl = read_timeline(b);
        const auto clips = tl->find_children<otio::Clip>();
        ASSERT_EQ(clips.size(), 1u);
        EXPECT_EQ(clips.front()->name(), c.expected);
    }
}

TEST_F(AafReader, SpeedOfASubclipsSegmentComposesWithTheSubclipsOwn) {
    AafBuilder b;
    b.add_operation(op_motion, "Motion Control");
    b.add_parameter(par_ratio, "SpeedRatio");
    // Used at two levels: within the subclip 50 frames of media fill 100, and in the edit those
    // 100 fill 200.
    const auto speed = [&](int64_t length, NodePtr input) { // at half speed
        return b.operation_group(dd_picture, length, op_motion, {std::move(input)},
                                 {b.constant(par_ratio, indirect(type_rational, rational(1, 2)))});
    };
    Bytes a = media(b, "a", "file:///a.mov");
    Bytes sub = b.new_mob_id();
    auto comp =
        b.composition("a.Sub.01", sub, {b.slot(1, 24, 1, speed(100, b.source_clip(dd_picture, 50, 0, a, 1)))}, false);
    data(*comp, 0x4408, auid("0d010102-0101-0500-060e-2b3404010101"));
    b.add_mob(comp);
    b.add_mob(b.composition(
        "Edit", b.new_mob_id(),
        {b.slot(1, 24, 1, b.sequence(dd_picture, {speed(200, b.source_clip(dd_picture, 100, 0, sub, 1))}))}));
    auto tl = read_timeline(b);
    const auto stacks = tl->find_children<otio::Stack>();
    const auto clips = tl->find_children<otio::Clip>();
    // Two retimings apply one after the other, so the subclip stays as a stack carrying the
    // segment's effect, with the clip and its own effect inside. The stack that holds the
    // timeline's tracks is not among the children searched, so a count of one is the subclip
    // alone.
    ASSERT_EQ(stacks.size(), 1u);
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(stacks.front()->effects().size(), 1u);
    EXPECT_EQ(clips.front()->effects().size(), 1u);
}

TEST_F(AafReader, OperationGroupBecomesEffectWithConstantAndKeyframedParameters) {
    AafBuilder b;
    b.add_operation(op_scale, "Video Scale");
    b.add_parameter(par_scale_x, "ScaleX");
    b.add_parameter(par_scale_y, "ScaleY");
    Bytes a = media(b, "a", "file:///a.mov");
    // One parameter varies and one is constant, since they arrive in different forms: the constant
    // as the text of its rational value, "1", the varying one as a dictionary with its keyframes.
    auto scale = b.operation_group(
        dd_picture, 60, op_scale, {b.source_clip(dd_picture, 60, 0, a, 1)},
        {b.varying(par_scale_x, {{{0, 1}, indirect(type_rational, rational(6, 5))},
                                 {{1, 1}, indirect(type_rational, rational(3, 2))}}),
         b.constant(par_scale_y, indirect(type_rational, rational(1, 1)))});
    b.add_mob(b.composition("Edit", b.new_mob_id(), {b.slot(1, 24, 1, b.sequence(dd_picture, {scale}))}));
    auto tl = read_timeline(b);
    auto track = std::dynamic_pointer_cast<otio::Track>(tl->tracks()->children()[0]);
    auto clip = std::dynamic_pointer_cast<otio::Clip>(track->children().at(0));
    ASSERT_TRUE(clip);
    ASSERT_EQ(clip->effects().size(), 1u);
    const auto& fx = *clip->effects()[0];
    EXPECT_EQ(fx.name(), "Video Scale");
    const auto& meta = aaf_meta(fx);
    EXPECT_EQ(text(*meta.get("Operation")->as<otio::AnyDictionary>(), "Name"), "Video Scale");
    const auto& params = *meta.get("Parameters")->as<otio::AnyDictionary>();
    EXPECT_EQ(text(params, "ScaleY"), "1");
    const auto& x = *params.get("ScaleX")->as<otio::AnyDictionary>();
    // This flag sets a dictionary of keyframes apart from a parameter that is a dictionary for
    // another reason, and the interpolation is kept beside it.
    EXPECT_EQ(*x.get("_aaf_keyframed_property")->as<bool>(), true);
    EXPECT_EQ(text(x, "keyframe_interpolation"), "Linear");
    // The rational values become decimals, 6/5 giving 1.2 and 3/2 giving 1.5, at times that remain
    // fractions of the group's length.
    otio::AnyVector expected = {otio::AnyVector{0.0, 1.2}, otio::AnyVector{1.0, 1.5}};
    EXPECT_EQ(*x.get("keyframe_values")->as<otio::AnyVector>(), expected);
}

TEST_F(AafReader, MarkersDisabledClipsAndMissingSources) {
    AafBuilder b;
    Bytes a = media(b, "a", "file:///a.mov");
    // A muted clip is a selector whose selected segment is a filler and whose alternate is the
    // clip. The reader is expected to bring back the alternate, turned off, and not the gap that
    // is selected.
    auto muted = b.selector(b.filler(dd_sound, 40), {b.source_clip(dd_sound, 40, 0, a, 1)});
    b.add_mob(b.composition(
        "Edit", b.new_mob_id(),
        {b.slot(1, 24, 1, b.sequence(dd_picture, {b.source_clip(dd_picture, 24, 0, AafBuilder::zero_mob_id(), 0)})),
         b.slot(2, 24, 1, b.sequence(dd_sound, {muted})),
         b.event_slot(1000, 24, 1, b.sequence(dd_marker, {b.marker(12, "check focus", 1)}), 1)}));
    auto tl = read_timeline(b);
    ASSERT_EQ(tl->tracks()->children().size(), 2u);
    auto video = std::dynamic_pointer_cast<otio::Track>(tl->tracks()->children()[0]);
    auto gap = std::dynamic_pointer_cast<otio::Gap>(video->children().at(0));
    ASSERT_TRUE(gap);
    // The gap keeps the description of the source clip it stands for, zero id included, by which
    // it differs from a gap made of a filler.
    const auto& g = aaf_meta(*gap);
    EXPECT_EQ(text(g, "ClassName"), "SourceClip");
    EXPECT_EQ(text(g, "SourceID"), zero_umid);
    EXPECT_EQ(*g.get("SourceMobSlotID")->as<int64_t>(), 0);
    EXPECT_EQ(gap->duration().value(), 24);
    // The gap lies on the first picture track with nothing under it, so it holds the marker
    // itself. Its time starts at 0, without a tape's offset, so the marker stays at 12.
    ASSERT_EQ(gap->markers().size(), 1u);
    EXPECT_EQ(gap->markers()[0]->name(), "check focus");
    EXPECT_EQ(gap->markers()[0]->marked_range().start_time().value(), 12);
    auto audio = std::dynamic_pointer_cast<otio::Track>(tl->tracks()->children()[1]);
    EXPECT_EQ(audio->kind(), "Audio");
    auto clip = std::dynamic_pointer_cast<otio::Clip>(audio->children().at(0));
    ASSERT_TRUE(clip);
    // The clip is kept with its enabled flag off, so the muted sound is not lost in reading.
    EXPECT_FALSE(clip->enabled());
}

TEST_F(AafReader, EmbeddedEssenceGetsANumberedPlaceholderWithoutLocator) {
    AafBuilder b;
    Bytes master = media(b, "graphic", "");
    // The file source mob is the second mob made by media(): its id is one before the master's.
    Bytes file = master;
    file[16] = static_cast<uint8_t>(file[16] - 1);
    // The essence is tied to the file source mob, the one the descriptor belongs to, and not to
    // the master that the edit refers to.
    b.embed_essence(file);
    b.add_mob(b.composition("Edit", b.new_mob_id(),
                            {b.slot(1, 24, 1, b.sequence(dd_picture, {b.source_clip(dd_picture, 10, 0, master, 1)}))}));
    auto tl = read_timeline(b);
    auto track = std::dynamic_pointer_cast<otio::Track>(tl->tracks()->children()[0]);
    auto clip = std::dynamic_pointer_cast<otio::Clip>(track->children().at(0));
    auto ref = std::dynamic_pointer_cast<otio::ExternalReference>(clip->media_reference());
    ASSERT_TRUE(ref);
    // Embedded media has no path, so its reference gets a number in place of one; this is the
    // first in the file.
    EXPECT_EQ(ref->target_url(), "file:///1");
    const auto& desc = *aaf_meta(*ref).get("EssenceDescription")->as<otio::AnyDictionary>();
    // The placeholder is in the reference alone. The description shows no locator because the file
    // has none, while the rest of the descriptor is still there.
    EXPECT_FALSE(desc.contains("Locator"));
    EXPECT_TRUE(desc.contains("StoredHeight"));
}

TEST_F(AafReader, SeveralSequencesMakeACollectionWithTheirAttributes) {
    AafBuilder b;
    b.add_dynamic_property(0xFFF9, "MobAttributeList");
    Bytes a = media(b, "a", "file:///a.mov");
    auto main = b.composition("Main", b.new_mob_id(),
                              {b.slot(1, 24, 1, b.sequence(dd_picture, {b.source_clip(dd_picture, 100, 0, a, 1)}))});
    // The attribute list is a property outside the fixed set, declared to the file by the line
    // above that registers it. It holds one value of text and one number to cover both kinds.
    vector(*main, 0xFFF9, "MobAttributeList-fff9",
           {b.tagged_value("SEQUERNCE_FORMAT_STRING", indirect(type_string, utf16("HD 1080p/24"))),
            b.tagged_value("SEQUERNCE_FORMAT_TYPE", indirect(type_int32, u32(10)))});
    b.add_mob(main);
    b.add_mob(b.composition("Nested", b.new_mob_id(),
                            {b.slot(1, 24, 1, b.sequence(dd_picture, {b.source_clip(dd_picture, 10, 0, a, 1)}))}));
    b.add_mob(b.composition("Not top level", b.new_mob_id(), {}, false));
    // read() is used because read_timeline() would report the collection as a failure.
    auto collection = std::dynamic_pointer_cast<otio::SerializableCollection>(read(b));
    ASSERT_TRUE(collection);
    // Three compositions go in and two come out, in the order they were added: the one that is not
    // top-level makes no timeline.
    ASSERT_EQ(collection->children().size(), 2u);
    auto first = std::dynamic_pointer_cast<otio::Timeline>(collection->children()[0]);
    EXPECT_EQ(first->name(), "Main");
    const auto& attrs = *aaf_meta(*first).get("MobAttributeList")->as<otio::AnyDictionary>();
    EXPECT_EQ(text(attrs, "SEQUERNCE_FORMAT_STRING"), "HD 1080p/24");
    // The file stores a 32-bit number, and the reader is expected to widen it to 64 bits like the
    // other whole numbers in its metadata.
    EXPECT_EQ(*attrs.get("SEQUERNCE_FORMAT_TYPE")->as<int64_t>(), 10);
    EXPECT_EQ(std::dynamic_pointer_cast<otio::Timeline>(collection->children()[1])->name(), "Nested");
}

// Through the program: the unresolved picture is recovered from the small
// composition that holds it, and the embedded picture gives way to a gap.
TEST_F(AafReader, ProgramRecoversMissingMediaAndDropsEmbeddedPictures) {
    if (!fs::exists(CONVERT_BINARY)) GTEST_SKIP() << "the convert program is not built";
    AafBuilder b;
    Bytes shot = media(b, "shot", "file:///media/shot.mov");
    Bytes still = media(b, "still", "");
    Bytes still_file = still;
    still_file[16] = static_cast<uint8_t>(still_file[16] - 1);
    b.embed_essence(still_file);
    Bytes sound = b.new_mob_id();
    // One master with a picture slot that leads to the shot and a sound slot that leads nowhere.
    // It ties the two compositions below together: Main uses its sound, Child its picture.
    b.add_mob(b.master_mob("sound", sound, {b.slot(1, 24, 1, b.source_clip(dd_picture, 1000, 0, shot, 1)),
                                            b.slot(2, 24, 1, b.source_clip(dd_sound, 1000, 0, AafBuilder::zero_mob_id(), 0))}));
    // The picture track has the embedded still for 48 frames, then 24 frames whose source is
    // unknown. The sound clip lies under exactly those 24, and Child holds 24 frames of picture
    // from the same master.
    b.add_mob(b.composition(
        "Main", b.new_mob_id(),
        {b.slot(1, 24, 1, b.sequence(dd_picture, {b.source_clip(dd_picture, 48, 0, still, 1),
                                                  b.source_clip(dd_picture, 24, 0, AafBuilder::zero_mob_id(), 0)})),
         b.slot(2, 24, 1, b.sequence(dd_sound, {b.filler(dd_sound, 48), b.source_clip(dd_sound, 24, 0, sound, 2)}))}));
    b.add_mob(b.composition("Child", b.new_mob_id(),
                            {b.slot(1, 24, 1, b.sequence(dd_picture, {b.source_clip(dd_picture, 24, 0, sound, 1)}))}));
    std::string in = (dir / "recover.aaf").string();
    ASSERT_TRUE(b.write(in));
    int status = -1;
    auto result = convert_json(in, (dir / "out" / "recover.fcpxml").string(), status);
    ASSERT_FALSE(result.is_discarded());
    EXPECT_EQ(status, 0) << result.dump();
    // One of each: a single timeline is converted and the other top-level one skipped, the unknown
    // picture is resolved, and the still is dropped. The status stays 0, so none of these counts
    // as an error of the conversion.
    EXPECT_EQ(result["stats"]["skipped_timelines"], 1) << result.dump();
    EXPECT_EQ(result["stats"]["resolved_missing_mob_clips"], 1) << result.dump();
    EXPECT_EQ(result["stats"]["dropped_generators"], 1) << result.dump();
}

// Damaged and hostile files: each fails with an AAF error that says what was wrong.
struct Damage {
    const char* name;
    // A plain function pointer, so the cases have to be lambdas without captures. The root comes
    // by reference because one case replaces it, and the builder because that case adds a mob to
    // it.
    void (*damage)(AafBuilder& b, NodePtr& root);
    // A part of the error's text, enough to tell the kinds of damage apart without fixing the full
    // wording.
    const char* message;
};

// The stream is a temporary and closes at the end of the statement, so the bytes are on disk
// before the reader opens the file. An existing file is replaced, which lets the truncation test
// reuse one name.
void write_bytes(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

TEST_F(AafReader, DamagedFilesFailWithANamedReason) {
    // Each case spoils one thing in an otherwise readable tree, so the reader gets as far as that
    // and no other error can come first. The truncated index claims 9 entries, as the bytes 9 and
    // 0 in little-endian order, with a single byte following.
    const Damage cases[] = {
        {"byte order", [](AafBuilder&, NodePtr& root) { root->storages[1].second->raw_properties = {'X', 0x20, 0, 0}; },
         "unknown byte order"},
        {"truncated index", [](AafBuilder&, NodePtr& root) { root->storages[1].second->raw_properties = {'L', 0x20, 9, 0, 1}; },
         "lists 9 entries"},
        {"missing object", [](AafBuilder&, NodePtr& root) { root->storages[1].second->storages.clear(); },
         "is missing"},
        {"absurd count",
         [](AafBuilder&, NodePtr& root) {
             // Setting the first and last bytes of the four-byte little-endian count makes it
             // 0x7F0000FF, which is the 2130706687 in the message. The reader has to refuse the
             // count instead of reserving room for it.
             auto& content = root->storages[1].second->storages[0].second;
             content->streams[0].second[0] = 0xFF;
             content->streams[0].second[3] = 0x7F;
         },
         "lists 2130706687 elements"},
        {"no header", [](AafBuilder&, NodePtr& root) { root->props.pop_back(); root->storages.pop_back(); },
         "no Header"},
        {"cycle",
         [](AafBuilder& b, NodePtr& root) {
             // A composition whose clip refers to the composition itself: following the sources
             // would never end. The tree was already built when this runs, so it has to be taken
             // from the builder again for the new mob to be in it.
             Bytes self = b.new_mob_id();
             b.add_mob(b.composition("Loop", self, {b.slot(1, 24, 1, b.source_clip(dd_picture, 10, 0, self, 1))}));
             root = b.root();
         },
         "contains itself"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AafBuilder b;
        b.add_mob(b.composition("Edit", b.new_mob_id(), {}));
        NodePtr root = b.root();
        c.damage(b, root);
        std::string path = (dir / "bad.aaf").string();
        // Writes the damaged tree itself and not the builder, which knows nothing of the changes
        // made to the nodes.
        ASSERT_TRUE(write(*root, path));
        try {
            aaf::read_aaf(path);
            // Reading a damaged file without an error is as much a failure as the wrong message.
            // An exception of another type is not caught here, and the test framework reports it.
            ADD_FAILURE() << "read without error";
        } catch (const convert::AafError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST_F(AafReader, NonAafTruncatedAndMissingFilesAreClassified) {
    write_bytes(dir / "text.aaf", "this is not a compound file");
    EXPECT_THROW(aaf::read_aaf((dir / "text.aaf").string()), convert::AafError);

    AafBuilder b;
    b.add_mob(b.composition("Edit", b.new_mob_id(), {}));
    ASSERT_TRUE(b.write((dir / "whole.aaf").string()));
    std::ifstream in(dir / "whole.aaf", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // The cuts leave the first 512 bytes, half of the file, and all but its last 100 bytes, so the
    // loss is met at different stages of reading. The last one leaves a file that looks nearly
    // complete.
    for (std::size_t cut : {std::size_t{512}, bytes.size() / 2, bytes.size() - 100}) {
        write_bytes(dir / "cut.aaf", bytes.substr(0, cut));
        EXPECT_THROW(aaf::read_aaf((dir / "cut.aaf").string()), convert::AafError) << cut;
    }
    // A path that cannot be read at all, absent or a directory, is a file system error, while a
    // file that opens but holds the wrong bytes is an AAF error. Callers can tell the two apart by
    // type.
    EXPECT_THROW(aaf::read_aaf((dir / "absent.aaf").string()), convert::FileSystemError);
    EXPECT_THROW(aaf::read_aaf(dir.string()), convert::FileSystemError);
}

// A missing or unreadable file reads the same whichever reader meets it.
TEST_F(AafReader, FileFailuresUseTheProgramWideWording) {
    const std::string absent = (dir / "absent.aaf").string();
    // Each path goes with the error number expected for it. A directory is a case of its own
    // because opening one can succeed on some systems and fail only when it is read.
    for (const auto& [path, error_number] : {std::pair{absent, ENOENT}, std::pair{dir.string(), EISDIR}}) {
        try {
            aaf::read_aaf(path);
            ADD_FAILURE() << "no error for " << path;
        } catch (const convert::FileSystemError& e) {
            EXPECT_EQ(e.error_number(), error_number);
            // The text is compared with the one the shared function makes for the same path and
            // number, so the reader cannot drift into a wording of its own.
            EXPECT_EQ(std::string(e.what()), convert::file_error(path, error_number).what());
        }
    }
    try {
        aaf::read_aaf(absent);
    } catch (const convert::FileSystemError& e) {
        // The wording is written out once in full, because the comparison above would still pass
        // if the shared function itself changed. That an error is raised at all was checked in the
        // loop, so this block need not do so again.
        EXPECT_EQ(std::string(e.what()), "[Errno 2] No such file or directory: '" + absent + "'");
    }
}

} // namespace
