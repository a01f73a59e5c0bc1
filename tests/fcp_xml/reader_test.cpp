// Whole documents through read_from_string and read_from_file: structure, items, references and failures.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/errors.h"
#include "base/loss_log.h"
#include "fcp_xml/fcp_xml.h"
#include "otio/overlap_layers.h"
#include "support.h"
#include "timeline_dump.h"

using namespace test_support;
using otio::Any;
using otio::AnyDictionary;
using otio::AnyVector;

namespace {

// A minimal document around the given track content at 25 fps.
std::string one_track(const std::string& items) {
    // The sequence id "seq" and name "S" are relied on below: the self_nesting case nests a
    // sequence with this id, and dumps print the name. The items carry no rate of their own, so
    // they count at the sequence's 25 fps. There is no timecode element, which is why these
    // timelines start at 0@25.
    return fmt::format("<xmeml version=\"4\"><sequence id=\"seq\"><name>S</name><rate><timebase>25</timebase></rate>"
                       "<media><video><track>{}</track></video></media></sequence></xmeml>",
                       items);
}

// The id doubles as the name. A start or end of -1 leaves that edge to the neighbouring
// transition, which then decides where the cut falls. The default file is a bare reference: it
// takes the path of a full definition of "f" elsewhere in the document, and without one the clip
// dumps as MissingReference.
std::string clip(const std::string& id, int start, int end, int in, const std::string& file = "<file id=\"f\"/>") {
    // No rate element is written, so start, end and in all count at the rate inherited from the
    // sequence.
    return fmt::format("<clipitem id=\"{}\"><name>{}</name><start>{}</start><end>{}</end><in>{}</in>{}</clipitem>", id, id,
                       start, end, in, file);
}

} // namespace

// The dump checks structure and ranges in one comparison. The exact maps are checked separately
// below, because the dump does not print them.
TEST(Reader, LaysOutGapsTransitionsAndPrimaryAudio) {
    const auto timeline = read_timeline(fixture("layout.xml"));
    const std::string file = R"(External(file:///media/a%20b.mov) "a b.mov" avail=0@25+500@25)";
    EXPECT_EQ(dump(*timeline), fmt::format(R"(Timeline "Layout" start=100@25
  Stack "Layout"
    Track "V1" Video
      Gap "" src=0@25+100@25
        Marker "Start" 0@25+0@25
      Clip "one" src=10@25+100@25 ref={0}
      Gap "" src=0@25+50@25
      Clip "two" src=0@25+50@25 ref={0}
      Transition "Cross Dissolve" in=10@25 out=10@25
      Clip "three" src=10@25+100@25 ref={0}
    Track "A1" Audio
      Clip "sound" src=0@25+200@25 ref={0}
)",
                                           file));
    // The sequence's marker lands on the item under it, its note kept as the comment;
    // the sequence's format and the other media kind in its map.
    const auto& gap = dynamic_cast<const otio::Item&>(*timeline->video_tracks().front()->children().front());
    // Stops the test here on a wrong count, since the next lines index the first marker.
    ASSERT_EQ(gap.markers().size(), 1u);
    EXPECT_EQ(gap.markers()[0]->comment(), "from the top");
    EXPECT_EQ(fcp(*gap.markers()[0]), (AnyDictionary{{"comment", "from the top"}}));
    // The marker has moved rather than been copied: if it also stayed on the stack, it would
    // appear twice in the timeline.
    EXPECT_TRUE(timeline->tracks()->markers().empty());
    const AnyDictionary& map = fcp(*timeline);
    EXPECT_EQ(map.begin()->first, "@id");
    // Markers and the duration are expressed by the model itself, so the map must not repeat them
    // and leave two values that could disagree.
    EXPECT_FALSE(map.contains("marker"));
    EXPECT_FALSE(map.contains("duration"));
    // The comparison is exact, so a track element left behind under video or audio would fail
    // here. Only what the model has no place for may remain: formats, channel count and the
    // captions branch.
    EXPECT_EQ(*map.get("media"),
              Any(AnyDictionary{{"video", AnyDictionary{{"format", AnyDictionary{{"samplecharacteristics",
                                                                                   AnyDictionary{{"width", "1920"},
                                                                                                 {"height", "1080"}}}}}}},
                                {"audio", AnyDictionary{{"numOutputChannels", "2"}}},
                                {"captions", AnyDictionary{{"format", AnyDictionary{{"lines", "2"}}}}}}));
    // The track keeps its enabled text; every clip is enabled in the model.
    const auto& track = *timeline->video_tracks().front();
    // The name is both the track's model name and an entry of its map, and the enabled text stays
    // as written ("TRUE"), not turned into a boolean.
    EXPECT_EQ(fcp(track), (AnyDictionary{{"name", "V1"}, {"enabled", "TRUE"}}));
    // Index 4 follows from the dump above: gap, "one", gap, "two", then the transition.
    auto transition = std::dynamic_pointer_cast<otio::Transition>(track.children()[4]);
    // A failed cast gives a null pointer, so the test must stop before the next lines dereference
    // it.
    ASSERT_TRUE(transition);
    EXPECT_EQ(transition->transition_type(), "SMPTE_Dissolve");
    EXPECT_EQ(fcp(*transition), (AnyDictionary{{"alignment", "center"}}));
}

// The frames a cut splits a 20-frame transition into. Clip "a" starts at 0, so a_end is both the
// cut's position and the clip's length. The two offsets add up to 20 in each row, and
// b_source_start equals in_offset, because "b" is advanced by the part of the transition that lies
// before the cut.
struct AlignmentCase { const char* alignment; int a_end, b_source_start, in_offset, out_offset; };

class TransitionAlignment : public ::testing::TestWithParam<AlignmentCase> {};

// Both clips have -1 at the edge they share with the transition over 90..110, so the alignment
// alone decides the cut. For "center" the cut is at 100: "a" lasts 100 frames, and "b", whose in
// of 0 counts from the transition's start at 90, begins at source frame 10 and lasts 200 - 100 =
// 100 frames.
TEST_P(TransitionAlignment, PlacesCutAndOffsets) {
    const auto& c = GetParam();
    // The transition takes its name in the dump, "Dip", from the effect inside it.
    const std::string transition = fmt::format(
        "<transitionitem><start>90</start><end>110</end><alignment>{}</alignment><effect><name>Dip</name></effect></transitionitem>",
        c.alignment);
    // Only "a" gets this full definition. "b" uses the default bare reference to the same id, so
    // both must dump with the same URL.
    const std::string file = "<file id=\"f\"><pathurl>file:///m.mov</pathurl></file>";
    const auto timeline = read_timeline(one_track(clip("a", 0, -1, 0, file) + transition + clip("b", -1, 200, 0)));
    const std::string ref = "External(file:///m.mov)";
    // The placeholders are numbered because the reference (argument 4) is printed for both clips,
    // and the length of "b" (argument 5) is computed from the cut instead of being a column of the
    // table.
    EXPECT_EQ(dump(*timeline), fmt::format(R"(Timeline "S" start=0@25
  Stack "S"
    Track "" Video
      Clip "a" src=0@25+{0}@25 ref={4}
      Transition "Dip" in={2}@25 out={3}@25
      Clip "b" src={1}@25+{5}@25 ref={4}
)",
                                           c.a_end, c.b_source_start, c.in_offset, c.out_offset, ref, 200 - c.a_end));
}

// With the transition over 90..110, "start-black" cuts at 90, so all 20 frames lie after the cut,
// and "end" cuts at 110, so all lie before it. An alignment the reader does not know gives the
// same numbers as "center".
INSTANTIATE_TEST_SUITE_P(Table, TransitionAlignment,
                         ::testing::Values(AlignmentCase{"center", 100, 10, 10, 10},
                                           AlignmentCase{"start-black", 90, 0, 0, 20},
                                           AlignmentCase{"end", 110, 20, 20, 0},
                                           AlignmentCase{"unknown", 100, 10, 10, 10}),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in
                             // parameter names, so "start-black" has to become "start_black".
                             std::string name = info.param.alignment;
                             for (char& ch : name) if (ch == '-') ch = '_';
                             return name;
                         });

// Of the pictures' transitions only the cross dissolve is a plain dissolve; every
// sound transition is a cross-fade.
struct KindCase {
    const char* name;
    const char* kind;
    const char* effect;
    const char* type;
};

class TransitionKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(TransitionKind, IsADissolveOnlyWhereItIsOne) {
    const auto& c = GetParam();
    const std::string file = "<file id=\"f\"><pathurl>file:///m.mov</pathurl></file>";
    const std::string items = clip("a", 0, -1, 0, file) +
                              fmt::format(
                                  "<transitionitem><start>90</start><end>110</end><alignment>center"
                                  "</alignment><effect>{}</effect></transitionitem>",
                                  c.effect) +
                              clip("b", -1, 200, 0);
    const auto timeline = read_timeline(
        fmt::format("<xmeml version=\"4\"><sequence id=\"seq\"><name>S</name><rate><timebase>25</timebase></rate>"
                    "<media><{0}><track>{1}</track></{0}></media></sequence></xmeml>",
                    c.kind, items));
    const auto transitions = timeline->find_children<otio::Transition>();
    ASSERT_EQ(transitions.size(), 1u);
    EXPECT_EQ(transitions.front()->transition_type(), c.type);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TransitionKind,
    ::testing::Values(KindCase{"cross_dissolve", "video",
                               "<name>Cross Dissolve Copy</name><effectid>Cross Dissolve</effectid>", "SMPTE_Dissolve"},
                      KindCase{"dip_to_color", "video",
                               "<name>Cross Dissolve</name><effectid>Dip to Color Dissolve</effectid>",
                               "Custom_Transition"},
                      KindCase{"named_without_id", "video", "<name>cross dissolve</name>", "SMPTE_Dissolve"},
                      KindCase{"wipe_without_id", "video", "<name>Edge Wipe</name>", "Custom_Transition"},
                      KindCase{"cross_fade", "audio",
                               "<name>Cross Fade (+3dB)</name><effectid>KGAudioTransCrossFade3dB</effectid>",
                               "SMPTE_Dissolve"},
                      KindCase{"any_sound", "audio", "<name>Exponential Fade</name>", "SMPTE_Dissolve"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every item lands where the source puts it: a transition sits at its edit point,
// also after empty space or at the track's start, and Premiere's own edit point
// (in frames or ticks) wins over the alignment.
struct PlacementCase { const char* name; std::string items; std::string expected; };

class TransitionPlacement : public ::testing::TestWithParam<PlacementCase> {};

// Only the first video track is compared. These cases have no overlapping items; overlaps, which
// add tracks, have their own table below.
TEST_P(TransitionPlacement, KeepsEveryItemAtItsSourcePosition) {
    const auto timeline = read_timeline(one_track(GetParam().items));
    // The header line is the same in each case, so the table lists only the items under it.
    EXPECT_EQ(dump(*timeline->video_tracks().front()), "Track \"\" Video\n" + GetParam().expected);
}

// The extra text goes between the alignment and the effect. The cases use it to add an explicit
// cut point, given either in frames or in ticks.
std::string dissolve(int start, int end, const std::string& alignment, const std::string& extra = "") {
    return fmt::format("<transitionitem><start>{}</start><end>{}</end><alignment>{}</alignment>{}"
                       "<effect><name>Dip</name></effect></transitionitem>",
                       start, end, alignment, extra);
}

// A centred dissolve over 0..20 cuts at 10 with nothing before it, so a 10-frame gap fills the
// space and "b" runs from source frame 10 for 90 frames. A cut point counts from the transition's
// start: 5 puts the cut at 95, splits the 20 frames into 5 and 15, and leaves "b" 200 - 95 = 105
// frames, although the alignment says "center". The tick case cuts at 90 + 15 = 105 in the same
// way, against an alignment of "start".
INSTANTIATE_TEST_SUITE_P(
    Table, TransitionPlacement,
    ::testing::Values(
        PlacementCase{"centred_at_track_start", dissolve(0, 20, "center") + clip("b", -1, 100, 0),
                      "  Gap \"\" src=0@25+10@25\n  Transition \"Dip\" in=10@25 out=10@25\n"
                      "  Clip \"b\" src=10@25+90@25 ref=MissingReference\n"},
        PlacementCase{"fade_in_at_track_start", dissolve(0, 20, "start-black") + clip("b", -1, 100, 0),
                      "  Transition \"Dip\" in=0@25 out=20@25\n  Clip \"b\" src=0@25+100@25 ref=MissingReference\n"},
        PlacementCase{"after_empty_space", clip("a", 0, 50, 0) + dissolve(90, 110, "center") + clip("b", -1, 200, 0),
                      "  Clip \"a\" src=0@25+50@25 ref=MissingReference\n  Gap \"\" src=0@25+50@25\n"
                      "  Transition \"Dip\" in=10@25 out=10@25\n  Clip \"b\" src=10@25+100@25 ref=MissingReference\n"},
        PlacementCase{"fade_out_before_empty_space",
                      clip("a", 0, -1, 0) + dissolve(90, 110, "end-black") + clip("b", 150, 200, 0),
                      "  Clip \"a\" src=0@25+110@25 ref=MissingReference\n  Transition \"Dip\" in=20@25 out=0@25\n"
                      "  Gap \"\" src=0@25+40@25\n  Clip \"b\" src=0@25+50@25 ref=MissingReference\n"},
        PlacementCase{"cut_point_in_frames",
                      clip("a", 0, -1, 0) + dissolve(90, 110, "center", "<cutPoint>5</cutPoint>") + clip("b", -1, 200, 0),
                      "  Clip \"a\" src=0@25+95@25 ref=MissingReference\n  Transition \"Dip\" in=5@25 out=15@25\n"
                      "  Clip \"b\" src=5@25+105@25 ref=MissingReference\n"},
        // 15 frames at 25 fps.
        PlacementCase{"cut_point_in_ticks",
                      clip("a", 0, -1, 0) + dissolve(90, 110, "start", "<cutPointTicks>152409600000</cutPointTicks>") +
                          clip("b", -1, 200, 0),
                      "  Clip \"a\" src=0@25+105@25 ref=MissingReference\n  Transition \"Dip\" in=15@25 out=5@25\n"
                      "  Clip \"b\" src=15@25+95@25 ref=MissingReference\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// An item starting before the end of what precedes it on its track keeps its own
// start in an overlap layer (a further track right after it), so that no later item
// moves; a layer is reused where it has room, and a transition after an item follows
// it into its layer together with the item after it.
struct OverlapCase { const char* name; std::string items; std::string expected; };

class OverlapPlacement : public ::testing::TestWithParam<OverlapCase> {};

// The dumps of all tracks are joined in stack order, so a layer too many, a missing layer or a
// layer in the wrong place fails just as a moved item does.
TEST_P(OverlapPlacement, KeepsEveryItemAtItsSourcePosition) {
    const auto timeline = read_timeline(one_track(GetParam().items));
    std::string tracks;
    for (const auto& track : timeline->tracks()->children()) tracks += dump(*track);
    EXPECT_EQ(tracks, GetParam().expected);
}

// In "layer_reused", "b" at 50 collides with "a" and opens a layer. "c" at 140 fits the main
// track, free since 100, after a 40-frame gap. "d" at 180 collides with "c" but fits the layer,
// free since 150, after a 30-frame gap. In "partial", "c" at 150 would fit either track and goes
// to the main one. In "contained_twice", "c" at 20 collides with both "a" and "b", so it needs a
// second layer.
INSTANTIATE_TEST_SUITE_P(
    Table, OverlapPlacement,
    ::testing::Values(
        OverlapCase{"partial", clip("a", 0, 100, 0) + clip("b", 50, 150, 0) + clip("c", 150, 200, 0),
                    "Track \"\" Video\n  Clip \"a\" src=0@25+100@25 ref=MissingReference\n"
                    "  Gap \"\" src=0@25+50@25\n  Clip \"c\" src=0@25+50@25 ref=MissingReference\n"
                    "Track \"\" Video\n  Gap \"\" src=0@25+50@25\n  Clip \"b\" src=0@25+100@25 ref=MissingReference\n"},
        OverlapCase{"contained_twice",
                    clip("a", 0, 100, 0) + clip("b", 10, 90, 0) + clip("c", 20, 80, 0) + clip("d", 100, 120, 0),
                    "Track \"\" Video\n  Clip \"a\" src=0@25+100@25 ref=MissingReference\n"
                    "  Clip \"d\" src=0@25+20@25 ref=MissingReference\n"
                    "Track \"\" Video\n  Gap \"\" src=0@25+10@25\n  Clip \"b\" src=0@25+80@25 ref=MissingReference\n"
                    "Track \"\" Video\n  Gap \"\" src=0@25+20@25\n  Clip \"c\" src=0@25+60@25 ref=MissingReference\n"},
        OverlapCase{"layer_reused",
                    clip("a", 0, 100, 0) + clip("b", 50, 150, 0) + clip("c", 140, 200, 0) + clip("d", 180, 260, 0),
                    "Track \"\" Video\n  Clip \"a\" src=0@25+100@25 ref=MissingReference\n"
                    "  Gap \"\" src=0@25+40@25\n  Clip \"c\" src=0@25+60@25 ref=MissingReference\n"
                    "Track \"\" Video\n  Gap \"\" src=0@25+50@25\n  Clip \"b\" src=0@25+100@25 ref=MissingReference\n"
                    "  Gap \"\" src=0@25+30@25\n  Clip \"d\" src=0@25+80@25 ref=MissingReference\n"},
        OverlapCase{"transition_follows_its_item",
                    clip("a", 0, 100, 0) + clip("b", 50, -1, 0) + dissolve(140, 160, "center") + clip("c", -1, 200, 0) +
                        clip("d", 200, 220, 0),
                    "Track \"\" Video\n  Clip \"a\" src=0@25+100@25 ref=MissingReference\n"
                    "  Gap \"\" src=0@25+100@25\n  Clip \"d\" src=0@25+20@25 ref=MissingReference\n"
                    "Track \"\" Video\n  Gap \"\" src=0@25+50@25\n  Clip \"b\" src=0@25+100@25 ref=MissingReference\n"
                    "  Transition \"Dip\" in=10@25 out=10@25\n  Clip \"c\" src=10@25+50@25 ref=MissingReference\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// An overlap layer is a product of the reader, not a track of the document, so it carries a flag
// that tells the two apart, while its name, state and map have to match the track it came from.
TEST(Reader, OverlapLayerIsFlaggedAndSharesItsTracksNameAndState) {
    // The clips overlap over frames 50..100, which forces "b" into a layer. The track is turned
    // off so that the layer's inherited state can be told from the default.
    const auto timeline = read_timeline(fmt::format(
        "<xmeml><sequence><rate><timebase>25</timebase></rate><media><video><track><name>V1</name>"
        "<enabled>FALSE</enabled>{}{}</track></video></media></sequence></xmeml>",
        clip("a", 0, 100, 0), clip("b", 50, 150, 0)));
    const auto tracks = timeline->video_tracks();
    // The lines below index both tracks, so a missing layer must stop the test here.
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_FALSE(otio::is_overlap_layer(*tracks[0]));
    EXPECT_TRUE(otio::is_overlap_layer(*tracks[1]));
    EXPECT_EQ(tracks[1]->name(), "V1");
    EXPECT_FALSE(tracks[1]->enabled());
    EXPECT_EQ(fcp(*tracks[1]), fcp(*tracks[0]));
    // Neither clip says anything about being enabled; both are off because their track is,
    // including the one that was moved into the layer.
    for (const auto& clip : timeline->find_children<otio::Clip>()) EXPECT_FALSE(clip->enabled()) << clip->name();
}

// A sequence used twice must be expanded in full at each use. The two "Inner" stacks hold the same
// tracks and marker but show different ranges, 5@25+50@25 and 0@25+50@25, so the range belongs to
// the use and not to the sequence.
TEST(Reader, ExpandsEveryNestedSequence) {
    const auto timeline = read_timeline(fixture("nested.xml"));
    // "after" names by id a file defined only inside the sequence "Two": it gets that file's path.
    EXPECT_EQ(dump(*timeline), R"(Timeline "Main" start=0@25
  Stack "Main"
    Track "" Video
      Stack "Inner" src=5@25+50@25
        Marker "inner mark" 3@25+0@25
        Track "" Video
          Clip "shot" src=0@25+100@25 ref=External(file:///media/shot.mov) "shot.mov"
        Track "" Audio
          Clip "shot" src=0@25+100@25 ref=External(file:///media/shot.mov) "shot.mov"
      Stack "Inner" src=0@25+50@25
        Marker "inner mark" 3@25+0@25
        Track "" Video
          Clip "shot" src=0@25+100@25 ref=External(file:///media/shot.mov) "shot.mov"
        Track "" Audio
          Clip "shot" src=0@25+100@25 ref=External(file:///media/shot.mov) "shot.mov"
      Stack "Two" src=0@25+50@25
        Track "" Video
          Clip "a" src=0@25+10@25 ref=External(file:///media/three.mov) "three.mov"
          Clip "b" src=0@25+10@25 ref=External(file:///media/three.mov) "three.mov"
      Clip "after" src=0@25+50@25 ref=External(file:///media/three.mov) "three.mov"
)");
    const auto nested = timeline->video_tracks().front()->children().front();
    EXPECT_EQ(*fcp(*nested).get("@id"), Any("nest-1"));
    // The nested sequence's content is already in the stack's children, so the map must not carry
    // it a second time.
    EXPECT_FALSE(fcp(*nested).contains("sequence"));
}

// One clip for each way a clip can name its media: a generator, a missing file, and an external
// file. "fast" keeps its own rate of 50 in its range: 100@50 lasts 2 seconds, which is 50 frames
// of the 25 fps timeline.
TEST(Reader, MakesEveryKindOfReference) {
    const auto timeline = read_timeline(fixture("references.xml"));
    EXPECT_EQ(dump(*timeline), R"(Timeline "References" start=0@25
  Stack "References"
    Track "" Video
      Clip "slug" src=0@25+100@25 ref=Generator(Slug) "Slug" avail=0@25+100@25
      Clip "offline" src=3610@25+100@25 ref=MissingReference "gone.mov"
      Clip "Color" src=0@25+50@25 ref=Generator(Color) "Color"
      Clip "graded" src=0@25+50@25 ref=External(file:///media/graded.mov) "graded.mov"
        Effect "Basic Motion"
        Effect "Opacity"
        Marker "note" 10@25+10@25
      Clip "fast" src=20@50+100@50 ref=External(file:///media/graded.mov) "graded.mov"
)");
    const auto& items = timeline->video_tracks().front()->children();
    const auto graded = std::dynamic_pointer_cast<otio::Clip>(items[3]);
    // The state is kept twice: as a flag in the model, and as the source's own text in the map
    // below.
    EXPECT_FALSE(graded->enabled());
    const AnyDictionary& map = fcp(*graded);
    EXPECT_EQ(*map.get("enabled"), Any("FALSE"));
    // Repeated elements of one name become a vector; a single filter would be a plain dictionary
    // instead, as the test on filter maps further down shows. The assertion also guards the
    // dereference on the next line.
    ASSERT_TRUE(map.get("filter")->as<AnyVector>());
    EXPECT_EQ(map.get("filter")->as<AnyVector>()->size(), 2u);
    // The file belongs to the media reference, which has its own map, so the clip's map must not
    // hold it.
    EXPECT_FALSE(map.contains("file"));
    // The effect's name is absent from its map because the model holds it: the dump above prints
    // "Basic Motion".
    EXPECT_EQ(fcp(*graded->effects()[0]),
              (AnyDictionary{{"effectid", "basic"},
                             {"effecttype", "motion"},
                             {"mediatype", "video"},
                             {"parameter", AnyDictionary{{"parameterid", "scale"}, {"name", "Scale"}, {"value", "120"}}}}));
    // With nothing left over after the name, the fcp_xml entry is still there, as an empty
    // dictionary and not a missing key.
    EXPECT_EQ(graded->effects()[1]->metadata(), (AnyDictionary{{"fcp_xml", AnyDictionary{}}}));
    const auto colour = std::dynamic_pointer_cast<otio::Clip>(items[2]);
    EXPECT_EQ(fcp(*colour->media_reference()).begin()->first, "effecttype");
    // The name "gone.mov" is held by the reference itself, so the map keeps only the id and the
    // part of the timecode that the model cannot express.
    EXPECT_EQ(fcp(*std::dynamic_pointer_cast<otio::Clip>(items[1])->media_reference()),
              (AnyDictionary{{"@id", "file-offline"}, {"timecode", AnyDictionary{{"displayformat", "NDF"}}}}));
}

TEST(Reader, BareReferenceStandsForTheFullDefinitionWhereverItIs) {
    // The bare file comes first in the document; both clips get the path.
    const std::string full = "<file id=\"f\"><name>late.mov</name><pathurl>file:///late.mov</pathurl></file>";
    // "a" holds only the bare id and comes before the definition in "b". A reader that resolved
    // references from what it had already passed would leave "a" without media.
    const auto timeline = read_timeline(one_track(clip("a", 0, 10, 0) + clip("b", 10, 20, 0, full)));
    const auto& items = timeline->video_tracks().front()->children();
    for (const auto& item : items) {
        const auto ref = std::dynamic_pointer_cast<otio::ExternalReference>(
            std::dynamic_pointer_cast<otio::Clip>(item)->media_reference());
        // Names the clip on failure, and stops before a null reference is dereferenced.
        ASSERT_TRUE(ref) << item->name();
        EXPECT_EQ(ref->target_url(), "file:///late.mov");
        EXPECT_EQ(ref->name(), "late.mov");
    }
    // Two full definitions with one id: the first the walk meets stands for both.
    const auto twice = read_timeline(one_track(clip("a", 0, 10, 0, "<file id=\"d\"><pathurl>file:///first</pathurl></file>") +
                                               clip("b", 10, 20, 0, "<file id=\"d\"><pathurl>file:///second</pathurl></file>")));
    // "second" must not appear at all: the clip that carries that definition itself also gets the
    // first one's path.
    for (const auto& item : twice->video_tracks().front()->children())
        EXPECT_EQ(std::dynamic_pointer_cast<otio::ExternalReference>(
                      std::dynamic_pointer_cast<otio::Clip>(item)->media_reference())->target_url(),
                  "file:///first");
    // A bare file with no full definition anywhere stands for itself: a nameless missing reference.
    const auto lone = read_timeline(one_track(clip("a", 0, 10, 0, "<file id=\"nowhere\"/>")));
    const auto ref = std::dynamic_pointer_cast<otio::Clip>(lone->video_tracks().front()->children().front())->media_reference();
    // An id that resolves to nothing is not an error. The clip stays in the timeline, and the id
    // stays in the reference's map so that the file can still be traced.
    EXPECT_TRUE(ref->is_missing_reference());
    EXPECT_EQ(ref->name(), "");
    EXPECT_FALSE(ref->available_range());
    EXPECT_EQ(fcp(*ref), (AnyDictionary{{"@id", "nowhere"}}));
}

// The bare clip item shares its id with a logginginfo element, the only one with content, and so
// stands for that element. The result takes its range from there, start 0 and end 5, and its name
// from the element's tag, so an odd document still yields a placed item instead of a failure.
TEST(Reader, ItemResolvingToAnotherKindBecomesAPlainItem) {
    const auto timeline = read_timeline(
        "<xmeml><sequence><rate><timebase>25</timebase></rate><logginginfo id=\"odd\"><start>0</start><end>5</end>"
        "</logginginfo><media><video><track><clipitem id=\"odd\"/></track></video></media></sequence></xmeml>");
    const auto& item = *timeline->video_tracks().front()->children().front();
    EXPECT_EQ(dump(item), "Item \"unknown-logginginfo\" src=0@25+5@25\n");
    // The cast to a reference throws if the object is not an item, which fails the test. The start
    // and end are missing from the map because they have become the range.
    EXPECT_EQ(fcp(dynamic_cast<const otio::Item&>(item)), (AnyDictionary{{"@id", "odd"}}));
}

// The order is by depth, not by place in the document: "R" at the root, then "Y" directly in the
// project, then "X" inside a bin, although "X" is written before "Y".
TEST(Reader, OrdersSequencesOfRootAndBins) {
    const auto sequence = [](const char* name) {
        return fmt::format("<sequence id=\"{0}\"><name>{0}</name><rate><timebase>25</timebase></rate></sequence>", name);
    };
    const std::string text =
        fmt::format("<xmeml version=\"4\">{}<project><children><bin><children>{}</children></bin>{}</children></project>"
                    "</xmeml>",
                    sequence("R"), sequence("X"), sequence("Y"));
    // Several top-level sequences give a collection of timelines, whereas a document with one
    // gives the timeline itself, so the result has to be cast to the collection type here.
    const auto result = std::dynamic_pointer_cast<otio::SerializableCollection>(fcp_xml::read_from_string(text));
    ASSERT_TRUE(result);
    // These sequences have no media element, and their empty stacks are named "tracks", not after
    // the sequence as in the dumps above.
    EXPECT_EQ(dump(*result), R"(SerializableCollection "Sequences"
  Timeline "R" start=0@25
    Stack "tracks"
  Timeline "Y" start=0@25
    Stack "tracks"
  Timeline "X" start=0@25
    Stack "tracks"
)");
}

// The message is compared whole, including the "ValueError: " prefix, so changing any wording in
// the reader means changing this table too.
struct FailureCase { const char* name; std::string document; std::string message; };

class ReadFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ReadFailure, NamesTheElementAndReason) { EXPECT_EQ(read_failure(GetParam().document), GetParam().message); }

// Each message names the element at fault, and an element without an id, such as a filter or
// marker, is placed by the clip item around it. "self_nesting" depends on the id "seq" that
// one_track gives its sequence. "start_without_transition" has -1 as its start with nothing before
// it to supply the cut. "track_without_rate" has no rate on the track or on anything above it,
// since a rate may be inherited.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadFailure,
    ::testing::Values(
        FailureCase{"no_sequence", "<xmeml><project><children/></project></xmeml>", "ValueError: No top-level sequences found"},
        FailureCase{"self_nesting", one_track(clip("c", 0, 10, 0, "<sequence id=\"seq\"/>")),
                    "ValueError: element tag: sequence id: seq already in context"},
        FailureCase{"filter_without_effect",
                    one_track("<clipitem id=\"c\"><start>0</start><end>1</end><in>0</in><file id=\"f\"/><filter/></clipitem>"),
                    "ValueError: could not find effect in filter: tag: filter inside tag: clipitem id: c"},
        FailureCase{"marker_without_in",
                    one_track("<clipitem id=\"c\"><start>0</start><end>1</end><in>0</in><file id=\"f\"/>"
                              "<marker><out>-1</out></marker></clipitem>"),
                    "ValueError: missing in element in tag: marker inside tag: clipitem id: c"},
        FailureCase{"missing_start", one_track("<clipitem id=\"c\"><end>1</end><in>0</in><file id=\"f\"/></clipitem>"),
                    "ValueError: missing start element in tag: clipitem id: c"},
        FailureCase{"bad_number", one_track("<clipitem id=\"c\"><start>x</start><end>1</end><in>0</in><file id=\"f\"/></clipitem>"),
                    "ValueError: start 'x' is not a whole number in tag: clipitem id: c"},
        FailureCase{"start_without_transition", one_track(clip("c", -1, 10, 0)),
                    "ValueError: tag: clipitem id: c has start -1 but no transition before it in its track"},
        FailureCase{"track_without_rate",
                    "<xmeml><sequence><media><video><track id=\"t\"/></video></media></sequence></xmeml>",
                    "ValueError: no frame rate (rate/timebase) for tag: track id: t or its ancestors"},
        FailureCase{"bad_timecode",
                    "<xmeml><sequence><rate><timebase>25</timebase></rate><timecode><string>1:00</string></timecode></sequence></xmeml>",
                    "ValueError: timecode '1:00' cannot be read at rate 25 in tag: sequence: invalid timecode string: 1:00"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Reader, NotWellFormedFailsAsXml) {
    // rfind with position 0 matches only at the very start, so this is a prefix test. The rest of
    // the text is the XML parser's own wording, which should not be pinned here.
    EXPECT_EQ(read_failure("<xmeml><sequence></xmeml>").rfind("XMLSyntaxError: ", 0), 0u);
}

// Two separate guards are tested: an id that is already open on the way down, and a limit on depth
// for chains in which no id repeats.
TEST(Reader, SequencesNestingEachOtherByIdStop) {
    // Sequences that name each other through clip items; all but the first carry their
    // tracks directly under the sequence.
    const auto seq = [](const std::string& id, const std::string& other, bool media) {
        // Each sequence holds one clip item that nests the sequence named by the second argument.
        // The last two placeholders wrap the tracks in a media element or leave them bare, and the
        // failures below show that the nested clip items are followed in both forms.
        return fmt::format("<sequence id=\"{0}\"><name>{0}</name><rate><timebase>25</timebase></rate>{2}<video><track>"
                           "<clipitem id=\"c-{0}\"><start>0</start><end>1</end><in>0</in><sequence id=\"{1}\"/></clipitem>"
                           "</track></video>{3}</sequence>",
                           id, other, media ? "<media>" : "", media ? "</media>" : "");
    };
    // The walk goes from "s1" through its clip item to "s2" and from there back to "s1", which is
    // still open. Without the check this would never end.
    EXPECT_EQ(read_failure(fmt::format("<xmeml>{}{}</xmeml>", seq("s1", "s2", true), seq("s2", "s1", false))),
              "ValueError: element tag: sequence id: s1 already in context");
    // A long chain of distinct sequences is cut off at a fixed depth.
    std::string chain = "<xmeml>";
    // Sequence q0 names q1, q1 names q2, and so on. No id repeats, so the check for an open id
    // cannot stop the walk. The last one names an undefined q300, which is never reached because
    // the depth limit stops the walk first.
    for (int i = 0; i < 300; ++i) chain += seq(fmt::format("q{}", i), fmt::format("q{}", i + 1), i == 0);
    chain += "</xmeml>";
    EXPECT_EQ(read_failure(chain).rfind("ValueError: sequences nested more than 100 deep", 0), 0u);
}

// Arbitrary elements below a sequence are copied into its map level by level, so depth in the
// document becomes depth in nested dictionaries.
TEST(Reader, DeepDocumentsReadWithoutExhaustingTheStack) {
    std::string deep;
    for (int i = 0; i < 990; ++i) deep += "<d>";
    deep += "x";
    for (int i = 0; i < 990; ++i) deep += "</d>";
    const auto timeline = read_timeline(fmt::format(
        "<xmeml><sequence><rate><timebase>25</timebase></rate><deep>{}</deep></sequence></xmeml>", deep));
    // The element "deep" holds a dictionary whose only key is "d", and so on down to the text "x".
    // The loop follows these without recursion and stops when the value is no longer a dictionary,
    // so each "d" counts once, 990 in all.
    const Any* level = fcp(*timeline).get("deep");
    int depth = 0;
    while (level && level->as<AnyDictionary>()) level = level->as<AnyDictionary>()->get("d"), ++depth;
    EXPECT_EQ(depth, 990);
}

// Reading a file and reading its text must give the same result. The clips' and references' maps
// are compared one by one, as they are not part of the dump.
TEST(Reader, FileReadsAsItsText) {
    const std::string path = std::string(CONVERT_TEST_DATA_DIR) + "/layout.xml";
    const auto from_file = std::dynamic_pointer_cast<otio::Timeline>(fcp_xml::read_from_file(path));
    const auto from_text = read_timeline(fixture("layout.xml"));
    ASSERT_TRUE(from_file);
    EXPECT_EQ(dump(*from_file), dump(*from_text));
    const auto file_clips = from_file->find_children<otio::Clip>();
    const auto text_clips = from_text->find_children<otio::Clip>();
    // Equal counts are needed before the loop, which uses one index for both lists.
    ASSERT_EQ(file_clips.size(), text_clips.size());
    for (std::size_t i = 0; i < file_clips.size(); ++i) {
        EXPECT_EQ(file_clips[i]->metadata(), text_clips[i]->metadata());
        EXPECT_EQ(file_clips[i]->media_reference()->metadata(), text_clips[i]->media_reference()->metadata());
    }
    // A file that cannot be opened is reported as a file system error, a different type from the
    // failures about a document's content.
    EXPECT_THROW(fcp_xml::read_from_file(path + ".missing"), convert::FileSystemError);
}

// The filter's content appears in two maps, the clip's and the effect's. Changing one must not
// reach the other, so the nested dictionaries have to be real copies and not shared.
TEST(Reader, EffectsAndTheirClipHoldTheirOwnFilterMaps) {
    const std::string filter = "<filter><effect><name>Opacity</name><effectid>opacity</effectid><parameter>"
                               "<parameterid>opacity</parameterid><value>50</value></parameter></effect></filter>";
    const std::string item = "<clipitem id=\"c\"><start>0</start><end>10</end><in>0</in><file id=\"f\"/>" + filter + "</clipitem>";
    const auto timeline = read_timeline(one_track(item));
    const auto clip = timeline->find_children<otio::Clip>().front();
    const AnyDictionary parameter{{"parameterid", "opacity"}, {"value", "50"}};
    // The clip's map keeps the whole filter, name included. The effect's map, checked below, lacks
    // the name because the effect object holds it. With only one filter, the entry is a dictionary
    // and not a vector.
    const AnyDictionary clip_map{{"@id", "c"},
                                 {"filter", AnyDictionary{{"effect", AnyDictionary{{"name", "Opacity"},
                                                                                  {"effectid", "opacity"},
                                                                                  {"parameter", parameter}}}}}};
    EXPECT_EQ(fcp(*clip), clip_map);
    // Taken as a non-const reference on purpose: the test writes through it into the nested
    // parameter, two levels down, where a shallow copy would still be shared.
    otio::AnyDictionary& effect = *clip->effects().front()->metadata().get("fcp_xml")->as<AnyDictionary>();
    EXPECT_EQ(effect, (AnyDictionary{{"effectid", "opacity"}, {"parameter", parameter}}));
    (*effect.get("parameter")->as<AnyDictionary>())["value"] = "0";
    // The effect now says "0" while the clip's map must still say "50".
    EXPECT_EQ(fcp(*clip), clip_map);
}

TEST(Reader, FilterSwitchedOffGivesADisabledEffect) {
    const auto filter = [](const char* enabled) {
        return fmt::format("<filter>{}<effect><name>Opacity</name><effectid>opacity</effectid></effect></filter>",
                           enabled);
    };
    const std::string item = "<clipitem id=\"c\"><start>0</start><end>10</end><in>0</in><file id=\"f\"/>" + filter("") +
                             filter("<enabled>TRUE</enabled>") + filter("<enabled>FALSE</enabled>") + "</clipitem>";
    const auto clip = read_timeline(one_track(item))->find_children<otio::Clip>().front();
    std::vector<bool> enabled;
    for (const auto& effect : clip->effects()) enabled.push_back(effect->enabled());
    EXPECT_EQ(enabled, (std::vector<bool>{true, true, false}));
}

// Both clips resolve to one file element, "b" only through its id. Each must get its own copy of
// the map, or an edit to one clip's media would silently change the other's.
TEST(Reader, ClipsOfOneFileHoldTheirOwnReferenceMaps) {
    const std::string full = "<file id=\"f\"><pathurl>file:///a.mov</pathurl><rate><timebase>25</timebase></rate></file>";
    const auto timeline = read_timeline(one_track(clip("a", 0, 10, 0, full) + clip("b", 10, 20, 0)));
    const auto clips = timeline->find_children<otio::Clip>();
    ASSERT_EQ(clips.size(), 2u);
    otio::AnyDictionary& first = *clips[0]->media_reference()->metadata().get("fcp_xml")->as<AnyDictionary>();
    // Equal before the change, which shows that the bare reference received the full content; the
    // check after it shows that the content is not shared.
    EXPECT_EQ(first, fcp(*clips[1]->media_reference()));
    (*first.get("rate")->as<AnyDictionary>())["timebase"] = "30";
    // Still "25" after the other clip's timebase was set to "30". The path is not in the map
    // because it is the reference's URL.
    EXPECT_EQ(fcp(*clips[1]->media_reference()),
              (AnyDictionary{{"@id", "f"}, {"rate", AnyDictionary{{"timebase", "25"}}}}));
}

// A clip is off if it says so itself or if its track does. "muted" has no enabled element of its
// own and is off only through its track, while "off" stays off inside a track that is on.
TEST(Reader, ClipOrTrackTurnedOffGivesDisabledItems) {
    const std::string off = "<clipitem id=\"off\"><name>off</name><start>10</start><end>20</end><in>0</in><enabled>FALSE</enabled>"
                            "<file id=\"f\"/></clipitem>";
    const auto timeline = read_timeline(fmt::format(
        "<xmeml><sequence><rate><timebase>25</timebase></rate><media><video>"
        "<track><enabled>TRUE</enabled>{}{}</track><track><enabled>FALSE</enabled>{}</track></video></media></sequence></xmeml>",
        clip("on", 0, 10, 0), off, clip("muted", 0, 10, 0)));
    // Collected into one list so that a failure prints the state of each clip together, and so
    // that the order of clips across the two tracks is checked too.
    std::vector<std::pair<std::string, bool>> states;
    for (const auto& clip : timeline->find_children<otio::Clip>()) states.emplace_back(clip->name(), clip->enabled());
    EXPECT_EQ(states, (std::vector<std::pair<std::string, bool>>{{"on", true}, {"off", false}, {"muted", false}}));
    EXPECT_FALSE(timeline->video_tracks()[1]->enabled());
}

TEST(Reader, MarkersLandOnTheFramesTheEditorMarked) {
    // The clip shows media frames 10..60 of a file whose timecode starts at frame 3600; its
    // marker at media frame 20 is at source time 3620. The sequence marker at frame 130 lies
    // under the second clip, 30 frames into it.
    const std::string file = "<file id=\"f\"><pathurl>file:///m.mov</pathurl><timecode><frame>3600</frame></timecode></file>";
    // With the file's timecode starting at 3600, an in of 10 gives a source start of 3610 and the
    // marker's 20 gives 3620. An out of -1 means that the marker has no end, so it is a point with
    // duration 0.
    const std::string marked = "<clipitem id=\"a\"><name>a</name><start>0</start><end>50</end><in>10</in>" + file +
                               "<marker><name>clip note</name><in>20</in><out>-1</out></marker></clipitem>";
    // The timecode counts at 50 fps and the sequence at 25: frame 200 is 4 seconds, so the
    // timeline must start at frame 100. The clip "sound" also covers frame 130, but the marker
    // goes to the video clip there.
    const auto timeline = read_timeline(fmt::format(
        "<xmeml><sequence><rate><timebase>25</timebase></rate><timecode><rate><timebase>50</timebase></rate><frame>200</frame>"
        "</timecode><media><video><track>{}{}</track></video>"
        "<audio><track>{}</track></audio></media><marker><name>seq</name><comment>look</comment><in>130</in><out>140</out>"
        "</marker></sequence></xmeml>",
        marked, clip("b", 100, 200, 5), clip("sound", 0, 200, 0)));
    // "b" starts at 100 with an in of 5, so its source start is 3600 + 5 = 3605. The sequence
    // marker at 130 is 30 frames into it and lands at 3635, and 130 to 140 makes its duration 10.
    EXPECT_EQ(dump(*timeline->video_tracks().front()), R"(Track "" Video
  Clip "a" src=3610@25+50@25 ref=External(file:///m.mov)
    Marker "clip note" 3620@25+0@25
  Gap "" src=0@25+50@25
  Clip "b" src=3605@25+100@25 ref=External(file:///m.mov)
    Marker "seq" 3635@25+10@25
)");
    // The video track comes first in the search, so index 1 is "b". Its start time is then
    // compared strictly, rate included: a start of 200@50 is the same instant as 100@25 and would
    // pass a plain comparison.
    const auto& seq_marker = *timeline->find_children<otio::Clip>()[1]->markers().front();
    EXPECT_EQ(seq_marker.comment(), "look");
    // The start counts at the sequence's own rate, whatever the timecode's.
    EXPECT_TRUE(timeline->global_start_time()->strictly_equal(opentime::RationalTime(100, 25)));
}

// Dropping the item would pull everything after it 30 frames earlier, so a gap of the same length
// takes its place and a warning tells the user.
TEST(Reader, ClipItemWithoutMediaKeepsItsPlaceAsAGap) {
    // A multicam instance whose source is not in the document, 10 frames into a sequence
    // starting at 01:00:00:00.
    const std::string orphan = "<clipitem id=\"m\"><name>cam</name><start>10</start><end>40</end><in>0</in></clipitem>";
    std::vector<std::string> warnings;
    // The reader is called directly because the warnings come back through its optional second
    // argument.
    const auto result = fcp_xml::read_from_string(
        fmt::format("<xmeml><sequence><rate><timebase>25</timebase></rate><timecode><frame>90000</frame></timecode>"
                    "<media><video><track>{}{}</track></video></media></sequence></xmeml>",
                    orphan, clip("after", 40, 50, 0)),
        &warnings);
    const auto timeline = std::dynamic_pointer_cast<otio::Timeline>(result);
    ASSERT_TRUE(timeline);
    // The first gap is the empty space before the item and has no name. The second stands for the
    // item and keeps the name "cam", so the two can be told apart.
    EXPECT_EQ(dump(*timeline->video_tracks().front()), R"(Track "" Video
  Gap "" src=0@25+10@25
  Gap "cam" src=0@25+30@25
  Clip "after" src=0@25+10@25 ref=MissingReference
)");
    // The position is given in the sequence's timecode: 90000 frames at 25 fps are 3600 seconds,
    // or 01:00:00:00, and the item starts 10 frames later.
    EXPECT_EQ(warnings, std::vector<std::string>{
                            "clip item 'cam' has no media in the document and becomes a gap at 01:00:00:10"});
}

// Clip items written straight under the video element are gathered into one track, with the usual
// gaps: "a1" ends at 60 and "b2" starts at 90, so 30 frames lie between. That track comes before
// the empty one the document declares.
TEST(Reader, ClipItemsOutsideATrackMakeOneTrack) {
    std::vector<std::string> warnings;
    const auto timeline = std::dynamic_pointer_cast<otio::Timeline>(fcp_xml::read_from_string(
        fmt::format("<xmeml><sequence><rate><timebase>60</timebase></rate><media><video>{}{}<track/></video></media>"
                    "</sequence></xmeml>",
                    clip("a1", 0, 60, 0), clip("b2", 90, 120, 0)),
        &warnings));
    ASSERT_TRUE(timeline);
    EXPECT_EQ(dump(*timeline->tracks()), R"(Stack ""
  Track "" Video
    Clip "a1" src=0@60+60@60 ref=MissingReference
    Gap "" src=0@60+30@60
    Clip "b2" src=0@60+30@60 ref=MissingReference
  Track "" Video
)");
    // Nothing was lost by gathering the clips, so the user is not warned.
    EXPECT_TRUE(warnings.empty());
}

// Such a document reads without an error and gives an empty timeline, so the warning is the only
// sign that its clips were left behind.
TEST(Reader, DocumentWhoseClipsAllFailToArriveSaysSo) {
    // Clip items under an element that is no track kind are not read.
    std::vector<std::string> warnings;
    // The result is ignored on purpose; only the warnings matter here.
    fcp_xml::read_from_string(fmt::format("<xmeml><sequence><rate><timebase>25</timebase></rate><media><captions>{}"
                                          "</captions></media></sequence></xmeml>",
                                          clip("c", 0, 10, 0)),
                              &warnings);
    EXPECT_EQ(warnings, std::vector<std::string>{"the document holds 1 clip items, but none was read into a timeline"});
}

// Exploded stereo: the second channel's track is not read, its clips play with
// the first's. When a second-channel clip item starts at another media time
// than the first's at its place (exporters disagree on the clip's rate), the
// loss report names it; agreeing channels are not named.
struct ChannelCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* label;
    // The rate each channel's clip item declares for itself; the sequence stays at 25 fps.
    int first_timebase, second_timebase;
    // Media start in frames of that channel's own rate, so equal numbers at different rates are
    // different times.
    int first_in, second_in;
    // Each entry ends with the timeline's name, as in "music A3 2 moved Main". An empty list means
    // that nothing may be reported.
    std::vector<std::string> expected;  // "name track seconds action"
};
class ExplodedChannels : public testing::TestWithParam<ChannelCase> {};

TEST_P(ExplodedChannels, SecondChannelOffItsFirstIsReported) {
    const auto& c = GetParam();
    // Both channels get the same name, place and file, so that they differ only in rate and in
    // point. The start of 50 counts at the sequence's rate, which puts the clip at 2 seconds.
    const auto item = [](int timebase, int in) {
        return fmt::format("<clipitem><name>music</name><rate><timebase>{}</timebase></rate><start>50</start>"
                           "<end>100</end><in>{}</in><file id=\"m\"><name>m.wav</name></file></clipitem>",
                           timebase, in);
    };
    // The ordinary track comes first, so the channels are the second and third audio tracks. The
    // report therefore names "A3", the second channel's place in the document, even though that
    // track is not read.
    const std::string audio = fmt::format(
        "<track><clipitem><name>other</name><start>0</start><end>10</end><in>0</in><file id=\"o\"/></clipitem></track>"
        "<track currentExplodedTrackIndex=\"0\" totalExplodedTrackCount=\"2\">{}</track>"
        "<track currentExplodedTrackIndex=\"1\" totalExplodedTrackCount=\"2\">{}</track>",
        item(c.first_timebase, c.first_in), item(c.second_timebase, c.second_in));
    base::LossLog log;
    // The log is not passed to the reader, so the scope has to exist before the read for the
    // losses to arrive in it. It is declared after the log and is thus destroyed before it.
    base::LossScope scope(log);
    fcp_xml::read_from_string(fmt::format("<xmeml><sequence><name>Main</name><rate><timebase>25</timebase></rate>"
                                          "<media><audio>{}</audio></media></sequence></xmeml>",
                                          audio));
    std::vector<std::string> entries;
    // A loss may have no position; -1 then stands in for the seconds, which no real position in
    // these cases gives. Here 50 at a rate of 25 prints as 2.
    for (const base::Loss& loss : log.losses())
        entries.push_back(fmt::format("{} {} {} {} {}", loss.name, loss.track, loss.at ? loss.at->value / loss.at->rate : -1,
                                      base::to_text(loss.action), loss.timeline));
    EXPECT_EQ(entries, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Reader, ExplodedChannels,
    testing::Values(ChannelCase{"agreeing", 25, 25, 10, 10, {}},
                    // 10 frames at 23 fps and at 25 fps: 0.035 s apart, about one frame.
                    ChannelCase{"rates_disagree", 23, 25, 10, 10, {"music A3 2 moved Main"}},
                    ChannelCase{"same_time_at_another_rate", 25, 50, 10, 20, {}}),
    [](const auto& info) { return std::string(info.param.label); });
