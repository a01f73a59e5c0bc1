// Clip elements with their adjustments, assets and browser clips, formats.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "base/loss_log.h"
#include "writer_fixtures.h"

using namespace writer_fixtures;

namespace {

using Dict = otio::AnyDictionary;

// An FCP7 filter as the FCP7 reader keeps it: the effect's map under "fcp_xml".
otio::Retainer<otio::Effect> fcp7_effect(const std::string& effect_id, otio::AnyVector parameters) {
    // Both name arguments stay empty, so the writer can recognise such an effect only by the
    // "effectid" in its metadata.
    return std::make_shared<otio::Effect>("", "", Dict{{"fcp_xml", Dict{{"effectid", effect_id}, {"parameter", parameters}}}});
}

// The value is text for a single number and a point() map for a pair such as "center"; it goes in
// as Any because the writer has to accept both shapes.
Dict parameter(const std::string& id, otio::Any value, otio::AnyVector keyframes = {}) {
    Dict p{{"parameterid", id}, {"value", std::move(value)}};
    // Without keyframes the "keyframe" key is absent altogether, rather than present with an empty
    // list.
    if (!keyframes.empty()) p["keyframe"] = keyframes;
    return p;
}

// The time is a frame count kept as text. These timelines run at 25 frames a second, so "50" comes
// out as 2s in the tests below.
Dict keyframe(const std::string& when, const std::string& value) { return Dict{{"when", when}, {"value", value}}; }
Dict point(const std::string& horiz, const std::string& vert) { return Dict{{"horiz", horiz}, {"vert", vert}}; }

// FCP7 sample characteristics of a sequence or of a media file.
Dict sample_characteristics(const std::string& width, const std::string& height, const std::string& colour = "") {
    // Sizes are text here, unlike the AAF metadata further down, which holds them as integers.
    Dict sc{{"width", width}, {"height", height}};
    if (!colour.empty()) sc["colorspace"] = colour;
    return sc;
}
// A sequence has a "format" level between "video" and "samplecharacteristics"; a media file,
// below, does not. Swapping the two helpers would put the size under a path of the other kind.
Dict sequence_metadata(Dict sc) {
    return Dict{{"fcp_xml", Dict{{"media", Dict{{"video", Dict{{"format", Dict{{"samplecharacteristics", sc}}}}}}}}}};
}
Dict file_metadata(Dict sc) {
    return Dict{{"fcp_xml", Dict{{"media", Dict{{"video", Dict{{"samplecharacteristics", sc}}}}}}}};
}

// The clip is 4 s long and starts at 0, so its element carries no start attribute. The given list
// replaces the clip's effects as a whole and keeps their order, which some tests deliberately set
// differently from the order expected in the output.
otio::Retainer<otio::Clip> clip_with_effects(std::vector<otio::Retainer<otio::Effect>> effects) {
    auto c = clip("C", 4);
    c->effects() = std::move(effects);
    return c;
}

// The clip C alone on V1 (or on A1), written.
Written written_alone(const otio::Retainer<otio::Clip>& c, const char* kind = "Video") {
    // The track is named "T" on purpose: loss records are expected to say "V1" or "A1", so that
    // label comes from the track's kind and position and not from its name.
    return Written(*timeline("Clip", {track("T", kind, {c})}));
}

} // namespace

// The attribute list is compared whole, so this also pins down what is left out for a plain clip:
// enabled, lane and start. The single child shows that no adjustment is written when there is no
// effect.
TEST(ClipElement, PlainEnabledVideoClip) {
    const Written w = written_alone(clip("C", 4));
    EXPECT_EQ(w.attributes("//spine/clip"), R"(name="C" offset="0s" duration="4/1s")");
    EXPECT_EQ(w.children("//spine/clip"), "video");
}

// Audio hangs below the spine on lane -1, and its media element sits inside a gap within the clip.
// Only the clip element carries enabled="0"; the gap and the audio do not repeat it. The ref is r3
// because r1 is the format and r2 the asset of P.
TEST(ClipElement, DisabledAudioClipOnALane) {
    auto disabled = clip("D", 1);
    disabled->set_enabled(false);
    const Written w(*timeline("Disabled", {track("V1", "Video", {clip("P", 10)}), track("A1", "Audio", {disabled})}));
    EXPECT_EQ(w.attributes("//clip[@name='D']"), R"(name="D" offset="0s" duration="1/1s" enabled="0" lane="-1")");
    EXPECT_EQ(w.attributes("//clip[@name='D']/gap"), R"(name="Gap" offset="0s" duration="1/1s")");
    EXPECT_EQ(w.attributes("//clip[@name='D']/gap/audio"), R"(offset="0s" ref="r3" duration="1/1s" lane="-1")");
}

// One selection of a file's channels and what the writer should make of it. The name becomes part
// of the test's name, so it may hold only letters, digits and underscores.
struct ChannelCase {
    const char* name;
    otio::Any selection;  // the clip's "source_channels" entry; null for none
    const char* kind;     // the clip's track
    const char* media;    // attributes of the clip's `audio` (or `video`) element
    const char* loss;     // the loss record's reason; "" for none
};
class SourceChannels : public ::testing::TestWithParam<ChannelCase> {};

TEST_P(SourceChannels, SelectedChannelsOfTheMediaElement) {
    auto c = clip("C", 4);
    // A null selection leaves the key out of the metadata, which is the case of a clip that plays
    // its whole file.
    if (!GetParam().selection.is_null()) c->metadata()["source_channels"] = GetParam().selection;
    base::LossLog log;
    // The scope must be open before the clip is written, because the records read below are those
    // made during that write. The log is declared first so that it outlives the scope.
    base::LossScope scope(log);
    const Written w = written_alone(c, GetParam().kind);
    const bool video = std::string_view(GetParam().kind) == "Video";
    // On a video track the media element is a direct child of the clip; on an audio track it lies
    // one level deeper, inside the gap.
    EXPECT_EQ(w.attributes(video ? "//clip/video" : "//clip/gap/audio"), GetParam().media);
    std::string reasons;
    // A case that expects no loss has no record to walk through, so the kind, action and track are
    // checked only for selections that could not be written.
    for (const base::Loss& loss : log.losses()) {
        EXPECT_EQ(loss.kind, base::LossKind::clip);
        EXPECT_EQ(loss.action, base::LossAction::all_channels);
        EXPECT_EQ(loss.track, video ? "V1" : "A1");
        reasons += loss.why;
    }
    // The reasons are joined without a separator, so a second record with a reason of its own
    // would also make the comparison fail.
    EXPECT_EQ(reasons, GetParam().loss);
}

// Builds a "source_channels" entry. The channels count within the stream named by source_id.
// Passing nullopt leaves that key out, which means the division into streams is not known; the
// numbers are then channels of the whole file.
Dict channels(otio::AnyVector numbers, std::optional<otio::Any> source_id = int64_t{1}) {
    Dict selection;
    if (source_id) selection["source_id"] = *source_id;
    selection["channels"] = std::move(numbers);
    return selection;
}

// Stream 1 is written without srcID, so "second_channel" has srcCh="2" alone while "second_stream"
// has srcID="2" srcCh="1". A malformed entry (an empty list, stream 0, a number given as text) is
// passed over without a loss record, whereas a well-formed one with unknown streams is recorded,
// since there a real selection is given up.
INSTANTIATE_TEST_SUITE_P(
    Writer, SourceChannels,
    ::testing::Values(
        ChannelCase{"whole_file", {}, "Audio", R"(offset="0s" ref="r2" duration="4/1s" lane="-1")", ""},
        ChannelCase{"second_channel", channels({int64_t{2}}), "Audio",
                    R"(offset="0s" ref="r2" duration="4/1s" lane="-1" srcCh="2")", ""},
        ChannelCase{"pair", channels({int64_t{1}, int64_t{2}}), "Audio",
                    R"(offset="0s" ref="r2" duration="4/1s" lane="-1" srcCh="1, 2")", ""},
        ChannelCase{"second_stream", channels({int64_t{1}}, int64_t{2}), "Audio",
                    R"(offset="0s" ref="r2" duration="4/1s" lane="-1" srcID="2" srcCh="1")", ""},
        // Streams not known: the whole file plays, and the report says so.
        ChannelCase{"streams_unknown", channels({int64_t{2}, int64_t{3}}, std::nullopt), "Audio",
                    R"(offset="0s" ref="r2" duration="4/1s" lane="-1")",
                    "it plays channels 2, 3 of its file in the source, but the source does not tell how the "
                    "file's sound is divided into streams"},
        // Entries of another shape select nothing.
        ChannelCase{"no_channel", channels({}), "Audio", R"(offset="0s" ref="r2" duration="4/1s" lane="-1")", ""},
        ChannelCase{"stream_zero", channels({int64_t{1}}, int64_t{0}), "Audio",
                    R"(offset="0s" ref="r2" duration="4/1s" lane="-1")", ""},
        ChannelCase{"channel_as_text", channels({"2"}), "Audio", R"(offset="0s" ref="r2" duration="4/1s" lane="-1")",
                    ""},
        // A `video` element has no channels.
        ChannelCase{"video", channels({int64_t{2}}), "Video", R"(offset="0s" ref="r2" duration="4/1s")", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The FCP7 parameters of one "basic" effect and the attributes they should turn into.
struct TransformCase {
    const char* name;
    otio::AnyVector parameters;
    const char* attributes;  // of adjust-transform; "" when there is none
};
class Transform : public ::testing::TestWithParam<TransformCase> {};

// A path that matches nothing yields a null node in pugixml, and a null node has no attributes.
// That is why the empty string can stand for a missing adjust-transform.
TEST_P(Transform, ChangedComponentsInOrder) {
    const Written w = written_alone(clip_with_effects({fcp7_effect("basic", GetParam().parameters)}));
    EXPECT_EQ(w.attributes("//clip/adjust-transform"), GetParam().attributes);
}

// Scale is a percentage applied to both axes: 50 / 100 gives "0.5 0.5". "center" becomes position
// and "centerOffset" becomes anchor. The attributes come out as scale, position, anchor, rotation
// however the parameters are ordered, and defaults are left out. A rotation of 1e-13 is not the
// default, so it is written, but number formatting rounds it to "0" instead of using an exponent.
INSTANTIATE_TEST_SUITE_P(
    Writer, Transform,
    ::testing::Values(
        TransformCase{"defaults",
                      {parameter("scale", "100"), parameter("center", point("0", "0")), parameter("rotation", "0")},
                      ""},
        TransformCase{"scale", {parameter("scale", "50")}, R"(scale="0.5 0.5")"},
        TransformCase{"position", {parameter("center", point("0.1", "-0.2"))}, R"(position="0.1 -0.2")"},
        TransformCase{"scale_rotation", {parameter("rotation", "90"), parameter("scale", "50")},
                      R"(scale="0.5 0.5" rotation="90")"},
        TransformCase{"all", {parameter("rotation", "-90"), parameter("centerOffset", point("0.3", "0.4")),
                              parameter("center", point("0.1", "-0.2")), parameter("scale", "50")},
                      R"(scale="0.5 0.5" position="0.1 -0.2" anchor="0.3 0.4" rotation="-90")"},
        TransformCase{"tiny_rotation", {parameter("rotation", "1e-13")}, R"(rotation="0")"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each value is written twice, as an attribute of the adjustment and as the value of its param,
// with the keyframes below the param. Frame 50 at 25 frames a second gives 2s, and keyframe values
// are scaled like the static ones: "100" becomes "1 1".
TEST(ClipElement, KeyframesOfScaleAndOpacity) {
    const Written w = written_alone(clip_with_effects(
        {fcp7_effect("basic", {parameter("scale", "50", {keyframe("0", "100"), keyframe("50", "50")})}),
         fcp7_effect("opacity", {parameter("opacity", "100", {keyframe("0", "100"), keyframe("50", "0")})})}));
    EXPECT_EQ(w.attributes("//adjust-transform"), R"(scale="0.5 0.5")");
    EXPECT_EQ(w.attributes("//adjust-transform/param"), R"(name="scale" value="0.5 0.5")");
    EXPECT_EQ(w.attributes("//adjust-transform/param/keyframeAnimation/keyframe[1]"), R"(time="0s" value="1 1")");
    EXPECT_EQ(w.attributes("//adjust-transform/param/keyframeAnimation/keyframe[2]"), R"(time="2s" value="0.5 0.5")");
    // Opacity 100 with keyframes that change it is written with its keyframes.
    EXPECT_EQ(w.attributes("//adjust-blend"), R"(amount="1")");
    // The param is named after the attribute it animates, amount, and not after FCP7's "opacity".
    EXPECT_EQ(w.attributes("//adjust-blend/param"), R"(name="amount" value="1")");
    EXPECT_EQ(w.attributes("//adjust-blend/param/keyframeAnimation/keyframe[2]"), R"(time="2s" value="0")");
}

// An FCP7 level, which is a linear gain, and the decibel amount expected for it.
struct LevelCase {
    const char* level;
    const char* volume;  // "" when there is no adjust-volume
};
class Volume : public ::testing::TestWithParam<LevelCase> {};

// The amount is 20 * log10(level): 0.5 gives -6.020599913dB. Level 1 is 0 dB and changes nothing,
// so no element is written. Level 0 has no finite logarithm and is written as -100dB.
TEST_P(Volume, AudioLevelInDecibels) {
    const Written w =
        written_alone(clip_with_effects({fcp7_effect("audiolevels", {parameter("level", GetParam().level)})}), "Audio");
    EXPECT_EQ(w.attr("//clip/adjust-volume", "amount"), GetParam().volume);
}

// The tests are named by index because a level such as "0.5" contains a dot, which GoogleTest does
// not allow in a parameterized test's name.
INSTANTIATE_TEST_SUITE_P(Writer, Volume,
                         ::testing::Values(LevelCase{"1", ""}, LevelCase{"0.5", "-6.020599913dB"},
                                           LevelCase{"0", "-100dB"}),
                         [](const auto& info) { return "level_" + std::to_string(info.index); });

// The children of a clip are expected in a fixed order, with the media element last. The audio
// level is given on a video track here, and adjust-volume is still written.
TEST(ClipElement, AllAdjustmentsPrecedeTheMediaChild) {
    auto c = clip_with_effects({fcp7_effect("basic", {parameter("scale", "50")}),
                                fcp7_effect("opacity", {parameter("opacity", "50")}),
                                fcp7_effect("audiolevels", {parameter("level", "0.5")})});
    // The media's size is read from the media reference and the sequence's from the timeline;
    // adjust-conform needs both, so each is set separately.
    c->media_reference()->metadata() = file_metadata(sample_characteristics("1920", "1080"));
    auto tl = timeline("All", {track("V1", "Video", {c})});
    tl->metadata() = sequence_metadata(sample_characteristics("1920", "1080"));
    const Written w(*tl);
    // Conform is written when both sizes are known, equal or not.
    EXPECT_EQ(w.children("//spine/clip"), "adjust-conform adjust-transform adjust-blend adjust-volume video");
    EXPECT_EQ(w.attributes("//adjust-conform"), R"(type="none")");
    EXPECT_EQ(w.attr("//adjust-blend", "amount"), "0.5");
}

// An FCP7 crop takes percent of the frame's width off its sides and of its
// height off its top and bottom; the host's trim counts all four in percent of
// the frame's height, and comes first among the adjustments.
TEST(ClipElement, CropAsATrimOfTheFrame) {
    // All four sides are passed each time, zeros included, so the cases also show which sides the
    // writer leaves out.
    const auto crop = [](const char* left, const char* right, const char* top, const char* bottom) {
        return fcp7_effect("crop", {parameter("left", left), parameter("right", right), parameter("top", top),
                                    parameter("bottom", bottom)});
    };
    struct Case {
        const char* name;
        otio::Retainer<otio::Effect> effect;
        const char* size;        // the media's width, or "" when not known
        const char* trim;        // the trim-rect's attributes, or "" for none
    };
    // For a 1920x1080 file the sides are multiplied by 1920 / 1080: 10 becomes 17.77777778 and 30
    // becomes 53.33333333, while top 5 stays 5. In a square frame the factor is 1. Sides of zero
    // are left out. The last case has no media size although the sequence has one, so the ratio is
    // that of the media and is not taken from the sequence.
    const Case cases[] = {
        {"sides and top of a wide frame", crop("10", "30", "5", "0"), "1920", R"(left="17.77777778" top="5" right="53.33333333")"},
        {"a square frame", crop("10", "0", "0", "20"), "1080", R"(left="10" bottom="20")"},
        {"a crop of nothing", crop("0", "0", "0", "0"), "1920", ""},
        {"frame size not known", crop("10", "0", "0", "0"), "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The opacity effect adds an adjust-blend, so the order check below has adjustments on the
        // far side of the crop.
        auto clip = clip_with_effects({c.effect, fcp7_effect("opacity", {parameter("opacity", "50")})});
        // An empty width leaves the media without any size metadata. The height is 1080 in the
        // other cases.
        if (*c.size) clip->media_reference()->metadata() = file_metadata(sample_characteristics(c.size, "1080"));
        auto tl = timeline("Crop", {track("V1", "Video", {clip})});
        tl->metadata() = sequence_metadata(sample_characteristics("1920", "1080"));
        const Written w(*tl);
        EXPECT_EQ(w.attributes("//spine/clip/adjust-crop/trim-rect"), c.trim);
        // The order is checked only where a trim is expected. Those cases all have a media size,
        // so adjust-conform is present as well.
        if (*c.trim) {
            EXPECT_EQ(w.attributes("//spine/clip/adjust-crop"), R"(mode="trim")");
            EXPECT_EQ(w.children("//spine/clip"), "adjust-crop adjust-conform adjust-blend video");
        }
    }
}

// V has both sizes and is on a video track. The other two clips each miss one condition: "unsized"
// has no media size, and A has one but is on an audio track.
TEST(ClipElement, NoConformOnAudioTracksOrWithoutBothSizes) {
    auto sized = [](const std::string& name) {
        auto c = clip(name, 1);
        c->media_reference()->metadata() = file_metadata(sample_characteristics("1280", "720"));
        return c;
    };
    auto tl = timeline("Conform", {track("V1", "Video", {sized("V"), clip("unsized", 1)}),
                                   track("A1", "Audio", {sized("A")})});
    tl->metadata() = sequence_metadata(sample_characteristics("1920", "1080"));
    const Written w(*tl);
    EXPECT_TRUE(w.node("//clip[@name='V']/adjust-conform"));
    EXPECT_FALSE(w.node("//clip[@name='unsized']/adjust-conform"));
    EXPECT_FALSE(w.node("//clip[@name='A']/adjust-conform"));
}

TEST(Assets, ClipsSharingAMediaFileShareOneAsset) {
    // The URL is the one that clip("V", 4) refers to, as the expected src shows. Sharing depends
    // on it, since the two clips have different names.
    auto audio = std::make_shared<otio::Clip>("Sound", std::make_shared<otio::ExternalReference>("file:///media/V.mov"),
                                              seconds(0, 4));
    const Written w(*timeline("Shared", {track("V1", "Video", {clip("V", 4)}), track("A1", "Audio", {audio})}));
    EXPECT_EQ(w.doc.select_nodes("//resources/asset").size(), 1u);
    // The asset is named after the first clip that uses the file, V and not Sound. The probe
    // cannot run, so nothing here is read from the file itself; the file is used on one video and
    // one audio track, and both hasAudio and hasVideo are 1.
    EXPECT_EQ(w.attributes("//asset"),
              R"(name="V" src="file:///media/V.mov" format="r1" id="r2" duration="4/1s" start="0s" hasAudio="1" hasVideo="1")");
    // One browser clip per asset: the first clip's.
    EXPECT_EQ(w.children("/fcpxml"), "resources asset-clip project");
    EXPECT_EQ(w.attr("/fcpxml/asset-clip[@name='V']", "ref"), "r2");
}

// Files that share a clip name each get a browser clip.
TEST(Assets, EveryAssetHasABrowserClipWhateverTheClipNames) {
    // The names are identical and the URLs differ, so assets must be told apart by file. The
    // quotes, apostrophe and ampersand also exercise escaping.
    auto first = std::make_shared<otio::Clip>("Tom's \"cut\" & more",
                                              std::make_shared<otio::ExternalReference>("file:///media/1.mov"),
                                              seconds(0, 1));
    auto second = std::make_shared<otio::Clip>("Tom's \"cut\" & more",
                                               std::make_shared<otio::ExternalReference>("file:///media/2.mov"),
                                               seconds(0, 1));
    const Written w(*timeline("Names", {track("V1", "Video", {first, second})}));
    EXPECT_EQ(w.doc.select_nodes("//resources/asset").size(), 2u);
    EXPECT_EQ(w.doc.select_nodes("/fcpxml/asset-clip").size(), 2u);
    // The browser clips are picked by position because their names are equal. Id r1 belongs to the
    // format, so the assets start at r2.
    EXPECT_EQ(w.attr("/fcpxml/asset-clip[1]", "ref"), "r2");
    EXPECT_EQ(w.attr("/fcpxml/asset-clip[2]", "ref"), "r3");
    // This looks at the raw text, because parsing would turn the entities back into characters.
    // The apostrophe needs no escape inside a double-quoted attribute.
    EXPECT_NE(w.text.find(R"(name="Tom's &quot;cut&quot; &amp; more")"), std::string::npos);
}

// Without a media file or an available range, the asset takes the clip's used range, 2 s from 10
// s, and a src made up from the clip's name. With an available range, that range wins: Ranged uses
// 2 s from 5 s, yet its asset and browser clip cover the 60 s that start at 3 s.
TEST(Assets, MissingMediaAndAvailableRanges) {
    auto missing = std::make_shared<otio::Clip>("Interview 2", std::make_shared<otio::MissingReference>(),
                                                seconds(10, 2));
    auto ranged = clip("Ranged", 2, 5);
    ranged->media_reference()->set_available_range(seconds(3, 60));
    const Written w(*timeline("Media", {track("V1", "Video", {missing, ranged})}));
    EXPECT_EQ(w.attributes("//asset[@name='Interview 2']"),
              R"(name="Interview 2" src="file:///tmp/Interview 2" format="r1" id="r2" duration="2/1s" start="10/1s" hasAudio="0" hasVideo="1")");
    EXPECT_EQ(w.attr("//asset[@name='Ranged']", "duration"), "60/1s");
    EXPECT_EQ(w.attr("//asset[@name='Ranged']", "start"), "3/1s");
    EXPECT_EQ(w.attr("/fcpxml/asset-clip[@name='Ranged']", "duration"), "60/1s");
}

TEST(Assets, BrowserClipTakesNoteKeywordsAndMetadataFromTheMedia) {
    auto c = clip("Tagged", 1);
    // These entries belong to the media reference, not to the clip. The second keyword has no
    // start, so both forms of a keyword pass through the writer.
    c->media_reference()->metadata() = Dict{
        {"fcpx", Dict{{"note", "Take 3 is best"},
                      {"keywords", otio::AnyVector{Dict{{"start", "0s"}, {"value", "interview"}}, Dict{{"value", "b-roll"}}}},
                      {"metadata", otio::AnyVector{Dict{{"com.apple.reel", "A001"}, {"ignored", "x"}}}}}}};
    const Written w(*timeline("Tags", {track("V1", "Video", {c})}));
    EXPECT_EQ(w.children("/fcpxml/asset-clip"), "note keyword keyword metadata");
    EXPECT_STREQ(w.node("/fcpxml/asset-clip/note").text().get(), "Take 3 is best");
    EXPECT_EQ(w.attributes("/fcpxml/asset-clip/keyword[1]"), R"(start="0s" value="interview")");
    EXPECT_EQ(w.attributes("/fcpxml/asset-clip/metadata/md"), R"(key="com.apple.reel" value="A001")");
}

// Formats and assets draw ids from one counter, in the order they are first needed: r1 is the
// sequence's format, r2 the asset of "same", r3 and r4 the format and asset of "uhd", r5 the asset
// of "plain", and r6 the format of "wide gamut". Adding or moving a clip therefore shifts the ids
// expected below.
TEST(Formats, SharedByFrameDurationSizeAndColourSpace) {
    auto with_media = [](const std::string& name, Dict sc) {
        auto c = clip(name, 1);
        c->media_reference()->metadata() = file_metadata(std::move(sc));
        return c;
    };
    auto tl = timeline("Formats", {track("V1", "Video",
                                         {with_media("same", sample_characteristics("1920", "1080", "Rec. 709")),
                                          with_media("uhd", sample_characteristics("3840", "2160", "Rec. 709")),
                                          clip("plain", 1),
                                          with_media("wide gamut", sample_characteristics("1920", "1080", "BT.2020"))})});
    tl->metadata() = sequence_metadata(sample_characteristics("1920", "1080", "Rec. 709"));
    const Written w(*tl);
    std::vector<std::string> formats;
    for (const auto& f : w.doc.select_nodes("//resources/format"))
        formats.push_back(Written::attributes_of(f.node()));
    // The raw strings use the delimiter x because the text contains a closing parenthesis followed
    // by a quote, which would end a plain raw string early. The last format has the size of the
    // first and is separate only by its colour space.
    EXPECT_EQ(formats, (std::vector<std::string>{
                           R"x(id="r1" frameDuration="1/25s" name="" width="1920" height="1080" colorSpace="1-1-1 (Rec. 709)")x",
                           R"x(id="r3" frameDuration="1/25s" name="" width="3840" height="2160" colorSpace="1-1-1 (Rec. 709)")x",
                           R"x(id="r6" frameDuration="1/25s" name="" width="1920" height="1080" colorSpace="9-1-9 (Rec. 2020)")x"}));
    // A clip without size or colour takes the first format of its frame duration.
    EXPECT_EQ(w.attr("//asset[@name='same']", "format"), "r1");
    EXPECT_EQ(w.attr("//asset[@name='uhd']", "format"), "r3");
    EXPECT_EQ(w.attr("//asset[@name='plain']", "format"), "r1");
}

// The opacity effect is recognised by its operation's name and the gain by the effect's own name,
// since it has no "Operation" entry. The clip starts at 10 s so that keyframe times relative to
// the clip and times in the source cannot be confused.
TEST(ClipElement, AafSizesAndEffects) {
    auto c = clip("C", 4, 10);
    c->media_reference()->metadata() =
        Dict{{"AAF", Dict{{"EssenceDescription", Dict{{"StoredWidth", 1920}, {"StoredHeight", 1080}}}}}};
    c->effects().push_back(std::make_shared<otio::Effect>(
        "", "", Dict{{"AAF", Dict{{"Operation", Dict{{"Name", "Video Opacity"}}}, {"Parameters", Dict{{"Level", 50}}}}}}));
    // Each keyframe is a pair of normalized time and linear gain. The map has no separate static
    // value.
    Dict gain{{"_aaf_keyframed_property", true},
              {"keyframe_values", otio::AnyVector{otio::AnyVector{0, 1.0}, otio::AnyVector{1, 0.5}}}};
    c->effects().push_back(std::make_shared<otio::Effect>(
        "Audio Gain", "", Dict{{"AAF", Dict{{"Parameters", Dict{{"Amplitude", gain}}}}}}));
    auto tl = timeline("AAF", {track("V1", "Video", {c})});
    // The key's spelling is part of the data and has to match what the writer looks up, so it must
    // not be tidied here.
    tl->metadata() = Dict{{"AAF", Dict{{"MobAttributeList", Dict{{"SEQUERNCE_FORMAT_STRING", "HD 1080i 59.94"}}}}}};
    const Written w(*tl);
    // The format string supplies only the size. The frame duration stays 1/25s, from the
    // timeline's own rate, although the string says 59.94. No colour space is given, so that
    // attribute is absent.
    EXPECT_EQ(w.attributes("//resources/format"), R"(id="r1" frameDuration="1/25s" name="" width="1920" height="1080")");
    EXPECT_EQ(w.children("//spine/clip"), "adjust-conform adjust-blend adjust-volume video");
    EXPECT_EQ(w.attr("//adjust-blend", "amount"), "0.5");
    // The amount agrees with the first keyframe, a gain of 1.0. On its own that would change
    // nothing, but the keyframes make the element necessary.
    EXPECT_EQ(w.attr("//adjust-volume", "amount"), "0dB");
    // Normalized keyframe times run over the clip's used range: 10 s to 14 s of its source.
    EXPECT_EQ(w.attributes("//adjust-volume/param/keyframeAnimation/keyframe[1]"), R"(time="10s" value="0dB")");
    EXPECT_EQ(w.attributes("//adjust-volume/param/keyframeAnimation/keyframe[2]"),
              R"(time="14s" value="-6.020599913dB")");
}

namespace {

// The speed effects of one clip and the time map they should give, in the form that time_points()
// produces.
struct SpeedCase {
    const char* name;
    std::vector<otio::Retainer<otio::Effect>> effects;
    const char* time_map;  // the timept elements' time, value; "" when there is no timeMap
};
class Speed : public ::testing::TestWithParam<SpeedCase> {};

// A scalar of 2 plays at double speed and a negative one plays backwards. A disabled warp is built
// the same way and must have no effect on the output.
otio::Retainer<otio::Effect> warp(double scalar, bool enabled = true) {
    auto w = std::make_shared<otio::LinearTimeWarp>("", "LinearTimeWarp", scalar);
    w->set_enabled(enabled);
    return w;
}

// Each pair is a time within the clip, counted from its start, and the source time that plays
// there, both in seconds. They are converted to frames at 25 a second.
otio::Retainer<otio::Effect> time_map(std::vector<std::pair<double, double>> seconds_pairs) {
    std::vector<otio::TimeMap::Point> points;
    for (const auto& [time, value] : seconds_pairs)
        points.push_back({otio::RationalTime(time * 25, 25), otio::RationalTime(value * 25, 25)});
    return std::make_shared<otio::TimeMap>("", points);
}

// Writes each point as time>value, so "14s>12s" means that 12 s of the source plays at 14 s. A
// null node has no children and gives "", which is what cases without a timeMap expect.
std::string time_points(const pugi::xml_node& map) {
    std::string out;
    for (const auto& p : map.children("timept")) {
        if (!out.empty()) out += ' ';
        out.append(p.attribute("time").value()).append(">").append(p.attribute("value").value());
    }
    return out;
}

} // namespace

// The clip keeps its place, length and start (its first source frame); the
// timeMap says which source time plays at each time of the clip.
TEST_P(Speed, TimeMapReproducesTheSourceFrames) {
    // The clip uses 4 s from 10 s of its source, so in the map its times run from 10s to 14s
    // whatever the speed.
    auto c = clip("C", 4, 10);
    c->effects() = GetParam().effects;
    const Written w = written_alone(c);
    EXPECT_EQ(w.attributes("//spine/clip"), R"(name="C" offset="0s" duration="4/1s" start="10s")");
    EXPECT_EQ(time_points(w.node("//spine/clip/timeMap")), GetParam().time_map);
    // With no map expected there is no timept to look at, so the order and the interpolation are
    // checked only for the other cases.
    if (*GetParam().time_map) {
        EXPECT_EQ(w.children("//spine/clip"), "timeMap video");
        EXPECT_EQ(w.attr("//spine/clip/timeMap/timept", "interp"), "linear");
    }
}

// A constant speed gives two points: at half speed the end is 10 + 4 * 0.5 = 12. Variable points
// are shifted by the clip's start, and the last slope runs on to the clip's end: from 12s>11s to
// 13s>13s it is 2, so 14s plays 15s. When the first point comes later, the map is opened with
// 10s>10s; the slope to 11s>12s is again 2, and 12 + 3 * 2 gives 18s. Speeds of 2 and 0.5 multiply
// to 1 and need no map.
INSTANTIATE_TEST_SUITE_P(
    Writer, Speed,
    ::testing::Values(SpeedCase{"half", {warp(0.5)}, "10s>10s 14s>12s"},
                      SpeedCase{"double", {warp(2)}, "10s>10s 14s>18s"},
                      SpeedCase{"reverse", {warp(-1)}, "10s>10s 14s>6s"},
                      SpeedCase{"freeze", {std::make_shared<otio::FreezeFrame>()}, "10s>10s 14s>10s"},
                      SpeedCase{"speeds_multiply", {warp(2), warp(0.5)}, ""},
                      SpeedCase{"disabled", {warp(0.5, false)}, ""},
                      SpeedCase{"variable", {time_map({{0, 10}, {2, 11}, {3, 13}})}, "10s>10s 12s>11s 13s>13s 14s>15s"},
                      SpeedCase{"variable_from_later_point", {time_map({{1, 12}})}, "10s>10s 11s>12s 14s>18s"},
                      SpeedCase{"variable_beats_constant", {warp(3), time_map({{0, 10}, {4, 12}})}, "10s>10s 14s>12s"}),
    [](const auto& info) { return std::string(info.param.name); });

// Speeds that come to 100% write no timeMap, and the loss report names the
// effect at its place; without an enabled speed effect nothing is recorded.
TEST(ClipElement, SpeedThatChangesNothingIsReportedNotWritten) {
    // The two warps in the second case together cause one record, not one each.
    const struct {
        std::vector<otio::Retainer<otio::Effect>> effects;
        std::size_t losses;
    } cases[] = {{{warp(1)}, 1}, {{warp(2), warp(0.5)}, 1}, {{warp(0.5, false)}, 0}, {{}, 0}};
    for (const auto& [effects, losses] : cases) {
        auto c = clip("C", 4, 10);
        c->effects() = effects;
        // The log is made anew for each case, so the counts do not add up across cases.
        base::LossLog log;
        base::LossScope scope(log);
        const Written w = written_alone(c);
        EXPECT_TRUE(w.node("//spine/clip/timeMap").empty());
        // This has to stop the test on a mismatch, because front() below is undefined on an empty
        // list.
        ASSERT_EQ(log.losses().size(), losses);
        if (!losses) continue;
        const base::Loss& loss = log.losses().front();
        EXPECT_EQ(loss.kind, base::LossKind::speed_change);
        EXPECT_EQ(loss.action, base::LossAction::dropped);
        EXPECT_EQ(loss.name, "C");
        EXPECT_EQ(loss.track, "V1");
        // The place is optional, so its presence is asserted before it is dereferenced. The clip
        // opens the timeline, hence the value 0.
        ASSERT_TRUE(loss.at);
        EXPECT_EQ(loss.at->value, 0);
    }
}

// The speed effect comes second in the clip's list, so its place at the front is not just the
// order of the effects.
TEST(ClipElement, TimeMapPrecedesTheAdjustments) {
    Dict opacity{{"parameterid", "opacity"}, {"value", "50"}};
    auto c = clip_with_effects({fcp7_effect("opacity", {opacity}), warp(0.5)});
    EXPECT_EQ(written_alone(c).children("//spine/clip"), "timeMap adjust-blend video");
}

// A disabled item, or any item of a disabled track, does not play.
TEST(ClipElement, DisabledItemsAndTracks) {
    // The clip on V2 is itself enabled; only its track is switched off. The writer has to carry
    // that down to the clip's own element.
    auto muted = track("V2", "Video", {gap(1), clip("OnMutedTrack", 1)});
    muted->set_enabled(false);
    auto off = clip("Off", 2);
    off->set_enabled(false);
    auto nest = stack("Nest", std::nullopt, {track("V", "Video", {clip("N", 1)})});
    nest->set_enabled(false);
    const Written w(*timeline("Disabled", {track("V1", "Video", {off, clip("On", 2), nest}), muted}));
    EXPECT_EQ(w.attributes("//clip[@name='Off']"), R"(name="Off" offset="0s" duration="2/1s" enabled="0")");
    // The attribute is written only for items that do not play, so an empty value here means that
    // it is absent.
    EXPECT_EQ(w.attr("//clip[@name='On']", "enabled"), "");
    EXPECT_EQ(w.attr("//clip[@name='OnMutedTrack']", "enabled"), "0");
    EXPECT_EQ(w.attr("//spine/ref-clip", "enabled"), "0");
    // The nest's own content stays as it is; the ref-clip mutes it.
    EXPECT_EQ(w.attr("//media//clip[@name='N']", "enabled"), "");
}
