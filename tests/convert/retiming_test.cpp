// FCP7 speed changes (the Time Remap filter) from the document to the FCPXML
// timeMap: the reader's time effects and first source frame, and the points written.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>

#include "convert/pipeline.h"
#include "fcp_xml/fcp_xml.h"
#include "otio/time_effect.h"
#include "support/scratch_test.h"
#include "xml/load.h"

namespace {

namespace fs = std::filesystem;

struct RetimeCase {
    const char* name;
    std::string filter;     // the filter's content
    int in;                 // the clip item's `in`, in retimed frames for a retimed clip
    const char* model;      // the item's time effect and first source frame (25 fps)
    const char* clip_start; // the written clip's `start`
    const char* time_map;   // its timept elements' time>value; "" without a timeMap
};

std::string parameter(const std::string& id, const std::string& value) {
    return fmt::format("<parameter><parameterid>{}</parameterid><value>{}</value></parameter>", id, value);
}

// Retimed time `when` shows media frame `value`.
std::string key_frames(std::initializer_list<std::pair<int, double>> points) {
    std::string frames;
    for (const auto& [when, value] : points) frames += fmt::format("<keyframe><when>{}</when><value>{}</value></keyframe>", when, value);
    return "<parameter><parameterid>graphdict</parameterid>" + frames + "</parameter>";
}

// One 20-frame clip item at 25 fps whose media starts at timecode frame 250 and
// whose retimed media lasts 100 frames, with a marker five frames into it.
std::string document(const RetimeCase& c) {
    return fmt::format(
        "<xmeml version=\"5\"><sequence id=\"s\"><name>S</name><rate><timebase>25</timebase></rate><media><video><track>"
        "<clipitem id=\"c\"><name>c</name><duration>100</duration><start>0</start><end>20</end><in>{}</in><out>{}</out>"
        "<file id=\"f\"><name>m.mov</name><pathurl>file:///media/m.mov</pathurl><rate><timebase>25</timebase></rate>"
        "<duration>500</duration><timecode><rate><timebase>25</timebase></rate><frame>250</frame></timecode></file>"
        "<filter>{}</filter><marker><name>five</name><in>{}</in><out>-1</out></marker>"
        "</clipitem></track></video></media></sequence></xmeml>",
        c.in, c.in + 20, c.filter, c.in + 5);
}

std::string time_remap(const std::string& parameters) {
    return "<effect><name>Time Remap</name><effectid>timeremap</effectid>" + parameters + "</effect>";
}

std::string frames(const otio::RationalTime& t) { return fmt::format("{:g}", t.value_rescaled_to(25)); }

// Seconds of an FCPXML time ("54/5s", "2s").
double seconds(std::string text) {
    text.pop_back();
    const auto slash = text.find('/');
    return slash == std::string::npos ? std::stod(text) : std::stod(text.substr(0, slash)) / std::stod(text.substr(slash + 1));
}

std::string model_of(const otio::Clip& clip) {
    std::string effects;
    for (const auto& effect : clip.effects()) {
        if (const auto* map = dynamic_cast<const otio::TimeMap*>(effect.get())) {
            effects += "TimeMap";
            for (const auto& p : map->points()) effects += fmt::format(" {}>{}", frames(p.time), frames(p.value));
        } else if (dynamic_cast<const otio::FreezeFrame*>(effect.get())) {
            effects += "FreezeFrame";
        } else if (const auto* warp = dynamic_cast<const otio::LinearTimeWarp*>(effect.get())) {
            effects += fmt::format("LinearTimeWarp {:g}", warp->time_scalar());
        } else {
            effects += "Effect";
        }
    }
    return effects + " from " + frames(clip.source_range()->start_time());
}

// "[sampling] " first when the timeMap names its frame sampling.
std::string time_points(pugi::xml_node clip) {
    std::string out;
    if (const auto sampling = clip.child("timeMap").attribute("frameSampling")) out = fmt::format("[{}]", sampling.value());
    for (const auto& p : clip.child("timeMap").children("timept")) {
        if (!out.empty()) out += ' ';
        out.append(p.attribute("time").value()).append(">").append(p.attribute("value").value());
    }
    return out;
}

// The document converted by the pipeline into `out`, and its raw document loaded.
void convert_to_raw(const fs::path& document, const fs::path& out, pugi::xml_document& raw) {
    convert::fcp7xml_to_fcpxml(document.string(), out.string());
    xml::parse_file(out.string() + ".raw", raw);
}

// The raw document beside `out` is valid against the FCPXML 1.8 DTD; skipped without it.
void expect_valid_raw(const fs::path& out) {
    const std::string dtd = std::string(CONVERT_SAMPLES_DIR) + "/dtd/FCPXMLv1_8.dtd";
    if (!fs::exists(dtd)) GTEST_SKIP() << "no DTD at " << dtd;
    EXPECT_EQ(std::system(("xmllint --noout --nonet --dtdvalid '" + dtd + "' '" + out.string() + ".raw'").c_str()), 0);
}

class Retiming : public support::ScratchTest, public ::testing::WithParamInterface<RetimeCase> {};

} // namespace

TEST_P(Retiming, ReachesTheModelAndTheTimeMap) {
    const std::string text = document(GetParam());
    const auto timeline = std::dynamic_pointer_cast<otio::Timeline>(fcp_xml::read_from_string(text));
    ASSERT_TRUE(timeline);
    const auto clips = timeline->find_children<otio::Clip>();
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(model_of(*clips.front()), GetParam().model);
    // The time effect keeps the filter's map; there is no second effect beside it.
    const auto& effect = *clips.front()->effects().front();
    const auto* map = effect.metadata().get("fcp_xml");
    ASSERT_TRUE(map && map->as<otio::AnyDictionary>());
    EXPECT_EQ(*map->as<otio::AnyDictionary>()->get("effectid")->as<std::string>(), "timeremap");
    EXPECT_EQ(clips.front()->duration().value_rescaled_to(25), 20);

    const fs::path out = dir / "out.fcpxml";
    pugi::xml_document raw;
    convert_to_raw(file("in.xml", text), out, raw);
    const pugi::xml_node clip = raw.select_node("//spine/clip").node();
    ASSERT_TRUE(clip);
    EXPECT_STREQ(clip.attribute("duration").value(), "4/5s");
    EXPECT_STREQ(clip.attribute("start").value(), GetParam().clip_start);
    EXPECT_EQ(time_points(clip), GetParam().time_map);
    // The marker keeps its place on the clip: five frames after its first, in
    // the clip's own time, which a timeMap maps to the media.
    const pugi::xml_node marker = clip.child("marker");
    ASSERT_TRUE(marker);
    EXPECT_NEAR(seconds(marker.attribute("start").value()), seconds(GetParam().clip_start) + 5.0 / 25, 1e-9);

    expect_valid_raw(out);
}

// Media frames are counted from 250, the media's timecode; a retimed `in` counts
// retimed frames, so 50% speed at `in` 40 shows media frame 20 first.
INSTANTIATE_TEST_SUITE_P(
    Fcp7, Retiming,
    ::testing::Values(
        RetimeCase{"half", time_remap(parameter("speed", "50")), 40, "LinearTimeWarp 0.5 from 270", "54/5s",
                   "54/5s>54/5s 58/5s>56/5s"},
        RetimeCase{"double", time_remap(parameter("speed", "200")), 10, "LinearTimeWarp 2 from 270", "54/5s",
                   "54/5s>54/5s 58/5s>62/5s"},
        // Backwards from 30 frames before the retimed media's end: media frame 70 first.
        RetimeCase{"reverse", time_remap(parameter("speed", "100") + parameter("reverse", "TRUE")), 30,
                   "LinearTimeWarp -1 from 320", "64/5s", "64/5s>64/5s 68/5s>12s"},
        // Backwards, a map starts where the first frame's span begins: 59 retimed frames
        // before the end at 45% is media time 26.55, inside frame 26, so the map runs
        // down from 27 and shows 26 first.
        RetimeCase{"reverse_between_frames", time_remap(parameter("speed", "45") + parameter("reverse", "TRUE")), 41,
                   "LinearTimeWarp -0.45 from 277", "277/25s", "277/25s>277/25s 297/25s>268/25s"},
        // Premiere's `out` runs past a `duration` rounded down; the 9 frames the item
        // plays backwards end at the media's first frame, not before it.
        RetimeCase{"reverse_to_the_media_start", time_remap(parameter("speed", "45") + parameter("reverse", "TRUE")),
                   81, "LinearTimeWarp -0.45 from 259", "259/25s", "259/25s>259/25s 279/25s>10s"},
        // Premiere's virtual key frames of a reversed clip are rounded to whole frames
        // and name too low a frame at `in` (8.6) for the 9 frames played.
        RetimeCase{"reverse_with_rounded_key_frames",
                   time_remap(parameter("speed", "45") + parameter("reverse", "TRUE") +
                              key_frames({{0, 43}, {-1, 44}, {100, 0}})),
                   80, "LinearTimeWarp -0.45 from 259", "259/25s", "259/25s>259/25s 279/25s>10s"},
        // The same forwards: key frames rounded up name frame 491 at `in`, and the 10
        // frames played from there would run past the 500-frame media; its last 10 play.
        RetimeCase{"forward_to_the_media_end",
                   time_remap(parameter("speed", "50") + key_frames({{0, 0}, {980, 491}})), 980,
                   "LinearTimeWarp 0.5 from 740", "148/5s", "148/5s>148/5s 152/5s>30s"},
        RetimeCase{"freeze", time_remap(parameter("speed", "0")), 30, "FreezeFrame from 280", "56/5s",
                   "56/5s>56/5s 12s>56/5s"},
        // A freeze's key frames name the frame held.
        RetimeCase{"freeze_key_frames",
                   time_remap(parameter("speed", "0") + key_frames({{0, 0}, {30, 12}, {50, 12}, {100, 13}})), 30,
                   "FreezeFrame from 262", "262/25s", "262/25s>262/25s 282/25s>262/25s"},
        // The key frames are exact where the percentage is rounded; a frame's fraction is not shown.
        RetimeCase{"key_frames_beat_the_rounded_speed",
                   time_remap(parameter("speed", "50") + key_frames({{0, 0}, {100, 55.3}})), 40,
                   "LinearTimeWarp 0.5 from 272", "272/25s", "272/25s>272/25s 292/25s>282/25s"},
        // Key points inside the item are kept; its ends are interpolated.
        RetimeCase{"variable",
                   time_remap(parameter("variablespeed", "1") + parameter("speed", "50") +
                              key_frames({{0, 0}, {40, 20}, {50, 40}, {100, 50}})),
                   40, "TimeMap 0>270 10>290 20>292 from 270", "54/5s", "54/5s>54/5s 56/5s>58/5s 58/5s>292/25s"},
        RetimeCase{"frame_blending", time_remap(parameter("speed", "50") + parameter("frameblending", "TRUE")), 40,
                   "LinearTimeWarp 0.5 from 270", "54/5s", "[frame-blending] 54/5s>54/5s 58/5s>56/5s"},
        RetimeCase{"normal_speed", time_remap(parameter("speed", "100") + parameter("frameblending", "TRUE")),
                   40, "Effect from 290", "58/5s", ""},
        RetimeCase{"filter_off", ("<enabled>FALSE</enabled>" + time_remap(parameter("speed", "50"))), 40,
                   "Effect from 290", "58/5s", ""}),
    [](const auto& test) { return std::string(test.param.name); });

namespace {

struct KeyFrameCase {
    const char* name;
    const char* kind;     // the track's kind
    std::string filters;  // the clip item's filters
    const char* timecode; // the media's timecode `frame`; "" for none
    int in;
    const char* adjustment; // the written adjustment
    const char* start;      // the written clip's `start`
    const char* key_frames; // the adjustment's key frame times
};

// A key frame `when` is a frame of the clip item, counted as its `in` (so also retimed).
std::string key_framed(const char* effect_id, const char* parameter_id, int first, int second) {
    return fmt::format(
        "<filter><effect><name>{0}</name><effectid>{0}</effectid><parameter><parameterid>{1}</parameterid>"
        "<value>1</value><keyframe><when>{2}</when><value>0</value></keyframe><keyframe><when>{3}</when>"
        "<value>0.5</value></keyframe></parameter></effect></filter>",
        effect_id, parameter_id, first, second);
}

void PrintTo(const KeyFrameCase& c, std::ostream* out) { *out << c.name; }

class KeyFrames : public support::ScratchTest, public ::testing::WithParamInterface<KeyFrameCase> {};

} // namespace

// Key frames land in the clip's own time, which begins at its first source frame:
// as far from it as they are from `in`, whatever the media's timecode or speed.
TEST_P(KeyFrames, StayWhereTheEditorSetThem) {
    const KeyFrameCase& c = GetParam();
    const std::string timecode =
        *c.timecode
            ? fmt::format("<timecode><rate><timebase>25</timebase></rate><frame>{}</frame></timecode>", c.timecode)
            : "";
    const std::string text = fmt::format(
        "<xmeml version=\"5\"><sequence id=\"s\"><name>S</name><rate><timebase>25</timebase></rate><media><{0}><track>"
        "<clipitem id=\"c\"><name>c</name><duration>100</duration><start>0</start><end>20</end><in>{1}</in><out>{2}</out>"
        "<file id=\"f\"><name>m.mov</name><pathurl>file:///media/m.mov</pathurl><rate><timebase>25</timebase></rate>"
        "<duration>500</duration>{3}</file>{4}</clipitem></track></{0}></media></sequence></xmeml>",
        c.kind, c.in, c.in + 20, timecode, c.filters);
    const fs::path out = dir / "out.fcpxml";
    pugi::xml_document raw;
    convert_to_raw(file("in.xml", text), out, raw);
    const pugi::xml_node clip = raw.select_node("//clip").node();
    ASSERT_TRUE(clip);
    EXPECT_STREQ(clip.attribute("start").value(), c.start);
    std::string times;
    for (const auto& k : clip.child(c.adjustment).select_nodes(".//keyframe")) {
        if (!times.empty()) times += ' ';
        times += k.node().attribute("time").value();
    }
    EXPECT_EQ(times, c.key_frames);

    expect_valid_raw(out);
}

// Key frames 5 and 15 frames after `in` 40: 5 and 15 frames after the clip's start.
INSTANTIATE_TEST_SUITE_P(
    Fcp7, KeyFrames,
    ::testing::Values(KeyFrameCase{"no_timecode", "video", key_framed("opacity", "opacity", 45, 55), "", 40,
                                   "adjust-blend", "8/5s", "9/5s 11/5s"},
                      KeyFrameCase{"media_timecode", "video", key_framed("opacity", "opacity", 45, 55), "250", 40,
                                   "adjust-blend", "58/5s", "59/5s 61/5s"},
                      KeyFrameCase{"media_timecode_sound", "audio", key_framed("audiolevels", "level", 45, 55), "250",
                                   40, "adjust-volume", "58/5s", "59/5s 61/5s"},
                      KeyFrameCase{"half_speed", "video",
                                   key_framed("opacity", "opacity", 45, 55) + "<filter>" +
                                       time_remap(parameter("speed", "50")) + "</filter>",
                                   "250", 40, "adjust-blend", "54/5s", "11s 57/5s"}),
    [](const auto& test) { return std::string(test.param.name); });
