/*
 * Checks how format details are derived from editing metadata: frame duration from a rate,
 * canonical colour space from loose text, frame size from dictionaries, and the final format name
 * from probe output. Tables of input and expected result cover the text matching, while small
 * timelines built in memory show where the lookups for sequences and clips take their values. Two
 * helpers wrap attributes in the nesting that the AAF and FCP7 lookups walk through. No media file
 * is needed: the one probe object here must end with a count of zero.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "fcpx_xml/format_info.h"

using namespace fcpx_xml;
using otio::Any;
using otio::AnyDictionary;
using otio::AnyVector;

namespace {

// The lookup takes a pointer to an Any, so the text is wrapped in a local that outlives the call.
std::optional<std::string> color_of(const char* text) {
    const Any value(text);
    return canonical_color_space(&value);
}

TEST(FrameDuration, TableTextsThenTheExactFrame) {
    // Nominal and exact NTSC rates share a text: 23.98, 23.976 and 24000/1001 all give
    // 1001/24000s. Table texts are kept unreduced, such as 25/600s for 24 and 100/3000s for 30.
    // Other rates become an exact fraction: 24.5 is 49/2 frames a second, so a frame lasts 2/49s.
    // Zero, negative and 48000 give an empty text.
    const std::vector<std::pair<double, const char*>> cases = {
        {23.98, "1001/24000s"}, {23.976, "1001/24000s"}, {24000.0 / 1001, "1001/24000s"}, {24, "25/600s"},
        {25, "1/25s"},          {29.97, "1001/30000s"},  {30, "100/3000s"},               {50, "1/50s"},
        {59.94, "1001/60000s"}, {60, "1/60s"},           {24.5, "2/49s"},                 {48, "1/48s"},
        {47.952, "1001/48000s"}, {100, "1/100s"},        {119.88, "1001/120000s"},        {120, "1/120s"},
        {12.5, "2/25s"},        {0, ""},                 {-25, ""},                       {48000, ""},
    };
    for (const auto& [rate, text] : cases) EXPECT_EQ(framerate_to_frame_duration(rate), text) << rate;
}

TEST(ColorSpace, TableInOrder) {
    // Several rows depend on precedence. "Rec. 709 and 2020" names both spaces and must give Rec.
    // 2020, so 2020 has to be tried before 709. The digits 709 match even inside "17090", while PQ
    // must stand as a word of its own. A bare "601" gives nothing, because NTSC or PAL is needed
    // to choose between two answers.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"ST 2084", "9-16-9 (Rec. 2020 PQ)"},
        {"BT.2020 PQ", "9-16-9 (Rec. 2020 PQ)"},
        {"pq_x", ""},  // an underscore is a word character
        {"ARIB STD-B67 HLG", "9-18-9 (Rec. 2020 HLG)"},
        {"BT.2020", "9-1-9 (Rec. 2020)"},
        {"Rec. 709 and 2020", "9-1-9 (Rec. 2020)"},
        {"Rec. 709", "1-1-1 (Rec. 709)"},
        {"17090", "1-1-1 (Rec. 709)"},
        {"1-1-1", "1-1-1 (Rec. 709)"},
        {"Rec. 601 NTSC", "6-1-6 (Rec. 601 (NTSC))"},
        {"Rec. 601 PAL", "5-1-6 (Rec. 601 (PAL))"},
        {"5-1-6", "5-1-6 (Rec. 601 (PAL))"},
        {"Adobe RGB", "Adobe RGB (1998)"},
        {"sRGB", "sRGB IEC61966-2.1"},
        {"IEC61966-2.1", "sRGB IEC61966-2.1"},
        {"601", ""},
        {"pqx", ""},
        {"", ""},
    };
    // With value_or, a row expecting "" passes when no colour space is found.
    for (const auto& [text, expected] : cases) EXPECT_EQ(color_of(text).value_or(""), expected) << text;
    // A number is matched by its digits, just as the text "709" would be.
    const Any integer(int64_t{709});
    EXPECT_EQ(canonical_color_space(&integer), "1-1-1 (Rec. 709)");
}

TEST(ColorSpace, ExplicitGathersTheColourKeysInMapOrder) {
    // The primaries alone would give Rec. 709; the PQ answer shows that the transfer value is
    // taken into account as well.
    const AnyDictionary map{{"Color_Primaries", Any("BT.709")}, {"width", Any("2020")}, {"TransferCharacteristic", Any("PQ")}};
    EXPECT_EQ(explicit_color_space(map), "9-16-9 (Rec. 2020 PQ)");
    // A width of 709 would match the table if its key were not ignored.
    EXPECT_FALSE(explicit_color_space(AnyDictionary{{"width", Any("709")}}).has_value());
    // A value that is a list, not a dictionary, gives no answer even though 709 is inside it.
    const Any list(AnyVector{Any("709")});
    EXPECT_FALSE(explicit_color_space(&list).has_value());
}

TEST(PositiveDimensions, FirstMatchingKeyPositiveAndRoundedHalfToEven) {
    // Both pairs are usable sizes, so the result shows that the stored one takes precedence over
    // 1440x1080.
    const AnyDictionary stored{{"StoredWidth", Any("1920")}, {"StoredHeight", Any("1080")},
                               {"DisplayWidth", Any("1440")}, {"DisplayHeight", Any("1080")}};
    EXPECT_EQ(positive_dimensions(stored), (FrameSize{1920, 1080}));
    // One bad side rejects the whole size, whether it is zero, not a number, absent or infinite.
    EXPECT_FALSE(positive_dimensions(AnyDictionary{{"width", Any("0")}, {"height", Any("1080")}}));
    EXPECT_FALSE(positive_dimensions(AnyDictionary{{"width", Any("wide")}, {"height", Any("1080")}}));
    EXPECT_FALSE(positive_dimensions(AnyDictionary{{"width", Any("1920")}}));
    EXPECT_FALSE(positive_dimensions(AnyDictionary{{"width", Any(HUGE_VAL)}, {"height", Any("1080")}}));
    EXPECT_EQ(positive_dimensions(AnyDictionary{{"Width", Any("1919.5")}, {"Height", Any("1080")}}), (FrameSize{1920, 1080}));
    // Halves go to the even neighbour: 1920.5 falls to 1920, where rounding half up would give
    // 1921, and 719.5 rises to 720.
    const auto halves = positive_dimensions(AnyDictionary{{"width", Any(1920.5)}, {"height", Any("719.5")}});
    // An assertion that stops the test is needed here, since the lines below dereference the
    // optional.
    ASSERT_TRUE(halves);
    EXPECT_EQ(*halves, (FrameSize{1920, 720}));
    EXPECT_EQ(halves->width_text(), "1920");
    EXPECT_EQ(halves->height_text(), "720");
}

AnyDictionary aaf_attributes(AnyDictionary attributes) {
    return AnyDictionary{{"AAF", Any(AnyDictionary{{"MobAttributeList", Any(std::move(attributes))}})}};
}

TEST(AafSequenceDimensions, FromSizeKeysFormatStringOrFormatType) {
    struct Case {
        AnyDictionary attributes;
        std::optional<FrameSize> expected;
    };
    const auto string_attr = [](const char* s) { return AnyDictionary{{"SEQUERNCE_FORMAT_STRING", Any(s)}}; };
    // An explicit width and height in the text is taken as it stands, so "000x000" gives 0x0
    // instead of being refused as positive_dimensions would. Otherwise a line count such as 720P
    // or 1080i selects the size, but 1080 followed by another digit does not count. "10800"
    // therefore yields nothing by itself and falls through to the format type when there is one.
    // Type 10 is accepted as an integer or as text, not as a double.
    const std::vector<Case> cases = {
        {AnyDictionary{{"DisplayWidth", Any(int64_t{1280})}, {"DisplayHeight", Any(int64_t{720})}}, FrameSize{1280, 720}},
        {string_attr("1920 \u00d7 1080"), FrameSize{1920, 1080}},
        {string_attr("Custom 2048X858"), FrameSize{2048, 858}},
        {string_attr("000x000"), FrameSize{0, 0}},
        {string_attr("\u0661\u0669\u0662\u0660x\u0661\u0660\u0668\u0660"), FrameSize{1920, 1080}},  // Arabic-Indic digits
        {string_attr("UHD 2160p"), FrameSize{3840, 2160}},
        {string_attr("HD 1080i 59.94"), FrameSize{1920, 1080}},
        {string_attr("1080i/59.94"), FrameSize{1920, 1080}},
        {string_attr("720P"), FrameSize{1280, 720}},
        {string_attr("10800"), std::nullopt},
        {AnyDictionary{{"SEQUERNCE_FORMAT_STRING", Any("10800")}, {"SEQUERNCE_FORMAT_TYPE", Any(int64_t{10})}}, FrameSize{1920, 1080}},
        {AnyDictionary{{"SEQUERNCE_FORMAT_TYPE", Any("10")}}, FrameSize{1920, 1080}},
        {AnyDictionary{{"SEQUERNCE_FORMAT_TYPE", Any(10.0)}}, std::nullopt},
        {AnyDictionary{}, std::nullopt},
    };
    // The index labels a failure, as the rows carry no name.
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(aaf_sequence_dimensions(aaf_attributes(cases[i].attributes)), cases[i].expected) << "case " << i;
    // Text where the AAF dictionary belongs gives no size.
    EXPECT_FALSE(aaf_sequence_dimensions(AnyDictionary{{"AAF", Any("text")}}));
}

// A timeline in the shape the FCP7 reader leaves: sequence > media > video > format > samplecharacteristics.
otio::Retainer<otio::Timeline> fcp7_timeline(AnyDictionary characteristics) {
    // The dictionaries are built from the inside out, each moved into the next.
    AnyDictionary format{{"samplecharacteristics", Any(std::move(characteristics))}};
    AnyDictionary video{{"format", Any(std::move(format))}, {"track", Any(AnyVector{Any(AnyDictionary{}), Any(AnyDictionary{})})}};
    AnyDictionary sequence{{"@id", Any("sequence-1")}, {"media", Any(AnyDictionary{{"video", Any(std::move(video))}})}};
    return std::make_shared<otio::Timeline>("seq", std::nullopt, AnyDictionary{{"fcp_xml", Any(std::move(sequence))}});
}

TEST(FormatInfo, SequenceTracksAndClipsTakeTheirOwnMetadata) {
    // The colour depth of 24 sits beside the colour space and must not spoil the match for Rec.
    // 709.
    auto timeline = fcp7_timeline(AnyDictionary{{"width", Any("1920")}, {"height", Any("1080")},
                                                {"colordepth", Any("24")}, {"colorspace", Any("Rec. 709")}});
    auto track = std::make_shared<otio::Track>("V1");
    timeline->tracks()->append_child(track);
    const opentime::TimeRange range(opentime::RationalTime(0, 25), opentime::RationalTime(50, 25));
    // The file states a size but no colour space, so a value leaking in from the sequence would
    // show up below.
    AnyDictionary file{{"@id", Any("file-1")},
                       {"media", Any(AnyDictionary{{"video", Any(AnyDictionary{{"samplecharacteristics",
                            Any(AnyDictionary{{"width", Any("3840")}, {"height", Any("2160")}})}})}})}};
    auto clip = std::make_shared<otio::Clip>(
        "c", std::make_shared<otio::ExternalReference>("file:///m.mov", range, AnyDictionary{{"fcp_xml", Any(file)}}), range);
    track->append_child(clip);
    auto nested = std::make_shared<otio::Stack>("nested");
    track->append_child(nested);
    const std::vector<otio::Retainer<otio::Timeline>> timelines{timeline};

    // Pointers are compared, so the result must be this very timeline. Its stack and its direct
    // track lead to it, but a clip does not, which keeps sequence metadata away from clips.
    EXPECT_EQ(top_level_timeline(timelines, *timeline->tracks()), timeline.get());
    EXPECT_EQ(top_level_timeline(timelines, *track), timeline.get());
    EXPECT_EQ(top_level_timeline(timelines, *clip), nullptr);

    const FormatInfo sequence = format_info_for_item(timelines, *track);
    EXPECT_EQ(sequence.size, (FrameSize{1920, 1080}));
    EXPECT_EQ(sequence.color_space, "1-1-1 (Rec. 709)");
    const FormatInfo media = format_info_for_item(timelines, *clip);
    EXPECT_EQ(media.size, (FrameSize{3840, 2160}));
    EXPECT_FALSE(media.color_space);
    // The nested stack lies inside the timeline but has no metadata of its own, and it inherits
    // nothing from the sequence.
    const FormatInfo none = format_info_for_item(timelines, *nested);
    EXPECT_FALSE(none.size);
    EXPECT_FALSE(none.color_space);
}

TEST(FormatInfo, AafTimelineAndEssenceDescription) {
    auto timeline = std::make_shared<otio::Timeline>(
        "aaf", std::nullopt,
        aaf_attributes(AnyDictionary{{"SEQUERNCE_FORMAT_STRING", Any("HD 1080p 25")}, {"ColorSpace", Any("BT.2020")}}));
    const opentime::TimeRange range(opentime::RationalTime(0, 25), opentime::RationalTime(50, 25));
    // The clip's size and colours differ from those of the timeline, so a mix-up of the two
    // sources would fail. CodingEquations counts as a colour key here.
    AnyDictionary essence{{"StoredWidth", Any(int64_t{1280})}, {"StoredHeight", Any(int64_t{720})}, {"CodingEquations", Any("ITU-R BT.709")}};
    auto clip = std::make_shared<otio::Clip>(
        "c", std::make_shared<otio::MissingReference>("", range, AnyDictionary{{"AAF", Any(AnyDictionary{{"EssenceDescription", Any(essence)}})}}),
        range);
    auto track = std::make_shared<otio::Track>("V1");
    timeline->tracks()->append_child(track);
    track->append_child(clip);
    const std::vector<otio::Retainer<otio::Timeline>> timelines{timeline};

    const FormatInfo sequence = format_info_for_item(timelines, *timeline->tracks());
    EXPECT_EQ(sequence.size, (FrameSize{1920, 1080}));
    EXPECT_EQ(sequence.color_space, "9-1-9 (Rec. 2020)");
    const FormatInfo media = format_info_for_item(timelines, *clip);  // a missing reference still counts
    EXPECT_EQ(media.size, (FrameSize{1280, 720}));
    EXPECT_EQ(media.color_space, "1-1-1 (Rec. 709)");
}

TEST(FormatName, FromProbeOutput) {
    // A portrait 1080x1920 gets the same short name as 1920x1080. For 720 the orientation matters:
    // 1280x720 keeps both numbers, while 720x1280 becomes 720p. Whole rates are written with one
    // decimal, so 25 becomes 25.0.
    EXPECT_EQ(format_name_from_probe(25, "1920x1080"), "FFVideoFormat1080p25.0");
    EXPECT_EQ(format_name_from_probe(29.97, "1080x1920"), "FFVideoFormat1080p29.97");
    EXPECT_EQ(format_name_from_probe(23.98, "3840x2160"), "FFVideoFormat3840x2160p23.98");
    EXPECT_EQ(format_name_from_probe(50, "1280x720"), "FFVideoFormat1280x720p50.0");
    EXPECT_EQ(format_name_from_probe(30, "720x1280"), "FFVideoFormat720p30.0");
    EXPECT_EQ(format_name_from_probe(30, ""), "");
}

TEST(FormatName, MediaPathsOfClipReferences) {
    const opentime::TimeRange range(opentime::RationalTime(0, 25), opentime::RationalTime(50, 25));
    // The escapes %C3%A9 are two bytes that together form one UTF-8 letter.
    otio::Clip local("a", std::make_shared<otio::ExternalReference>("file:///media/My%20Clip%C3%A9.mov"), range);
    EXPECT_EQ(clip_media_path(local), "/media/My Clip\u00e9.mov");
    otio::Clip host("b", std::make_shared<otio::ExternalReference>("file://localhost/C%3a/a.mov"), range);
    // The path keeps the host as its first part and so is relative, while the file drops the host
    // and starts at the root.
    EXPECT_EQ(clip_media_path(host), "localhost/C:/a.mov");
    EXPECT_EQ(clip_media_file(host), "/C:/a.mov");
    EXPECT_EQ(clip_media_file(local), "/media/My Clip\u00e9.mov");
    otio::Clip missing("c", std::make_shared<otio::MissingReference>(), range);
    EXPECT_FALSE(clip_media_path(missing));
    // A clip without a reference gives no path, like one whose reference is missing.
    otio::Clip bare("d", nullptr, range);
    EXPECT_FALSE(clip_media_path(bare));
    EXPECT_FALSE(clip_media_path(otio::Stack("s")));

    Ffprobe probe;
    EXPECT_EQ(clip_format_name(host, probe), "");  // nothing exists there, so no probe runs
    EXPECT_EQ(clip_format_name(otio::Track("t"), probe), "");
    // Neither call above may start a probe: one file does not exist and a track has no media path.
    EXPECT_EQ(probe.probe_count(), 0u);
}

} // namespace
