// Inherited values, times, cut points, metadata maps and markers of FCP7 elements.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/errors.h"
#include "fcp_xml/context.h"
#include "fcp_xml/metadata.h"
#include "support.h"

using namespace fcp_xml;
using otio::Any;
using otio::AnyDictionary;
using otio::AnyVector;
using test_support::parse;

namespace {

// A context from the root down to the first element with the given tag, in document order.
Context context_down_to(Element root, std::string_view tag) {
    // Walks up from the target to collect its ancestors, inserting each at the front so that the
    // root comes first, then pushes them in that order. The walk stops at the document node, which
    // is not an element. Pushing returns a new context, hence the reassignment. If no element has
    // the tag, the result is an empty context.
    std::vector<Element> path;
    Element target = root.find_node([&](Element n) { return n.type() == pugi::node_element && tag_of(n) == tag; });
    for (Element n = target; n && n.type() == pugi::node_element; n = n.parent()) path.insert(path.begin(), n);
    Context context;
    for (Element e : path) context = context.context_pushing_element(e);
    return context;
}

} // namespace

TEST(Rate, NtscAndTimebaseAreInheritedSeparately) {
    pugi::xml_document doc;
    const Element root = parse(R"(<sequence><rate><timebase>30</timebase><ntsc>TRUE</ntsc></rate>
        <clipitem><rate><timebase>25</timebase></rate><leaf/></clipitem>
        <other><rate><ntsc>FALSE</ntsc></rate><leaf2/></other></sequence>)", doc);
    // The clip's rate gives only a timebase, so 25 comes from the clip and TRUE from the sequence:
    // 25 * 1000 / 1001, about 24.975.
    EXPECT_DOUBLE_EQ(*rate_from_context(context_down_to(root, "leaf")), 25 * 1000.0 / 1001);
    // Here the inner rate gives only FALSE, which overrides the sequence's TRUE while the timebase
    // of 30 is still inherited.
    EXPECT_DOUBLE_EQ(*rate_from_context(context_down_to(root, "leaf2")), 30.0);
    EXPECT_FALSE(rate_from_context(Context()));
}

// A null `ntsc` leaves the element out, while "" writes it with no text; the table covers both.
struct RateCase { const char* name; double timebase; const char* ntsc; double expected; };

class OtioRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(OtioRate, FollowsTimebaseAndNtscText) {
    const auto& c = GetParam();
    pugi::xml_document doc;
    const std::string ntsc = c.ntsc ? fmt::format("<ntsc>{}</ntsc>", c.ntsc) : "";
    const Element root = parse(fmt::format("<s><rate><timebase>{}</timebase>{}</rate></s>", c.timebase, ntsc), doc);
    // Expected values carry six decimals, so the tolerance is half a unit of the last one. For
    // example, 24000 / 1001 is 23.976023976..., listed as 23.976024.
    EXPECT_NEAR(*rate_from_context(Context(root)), c.expected, 5e-7);
}

// Only the word "true", in whatever letter case, scales the timebase by 1000/1001. Other text such
// as "1", an empty element and a missing one leave it as it stands.
INSTANTIATE_TEST_SUITE_P(Table, OtioRate,
                         ::testing::Values(RateCase{"plain24", 24, nullptr, 24.0}, RateCase{"false24", 24, "FALSE", 24.0},
                                           RateCase{"ntsc24", 24, "TRUE", 23.976024},
                                           RateCase{"ntsc25", 25, "true", 24.975025},
                                           RateCase{"ntsc30", 30, "TrUe", 29.970030},
                                           RateCase{"ntsc60", 60, "TRUE", 59.940060},
                                           RateCase{"one_is_false", 30, "1", 30.0},
                                           RateCase{"empty_is_false", 30, "", 30.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Rate, MalformedTimebaseFailsWithTheElement) {
    // "nan" is included because common floating-point parsers accept it as a number, yet it must
    // fail just as "abc" does.
    for (const char* timebase : {"abc", "nan"}) {
        pugi::xml_document doc;
        const Element root = parse(fmt::format("<track id='t1'><rate><timebase>{}</timebase></rate></track>", timebase), doc);
        EXPECT_THROW(rate_from_context(Context(root)), convert::ValueError) << timebase;
    }
}

// A timebase of zero or below makes the reader pass over that whole rate element, its ntsc flag
// included.
TEST(Rate, NonPositiveTimebaseTakesTheEnclosingRate) {
    for (const char* timebase : {"0", "-25"}) {
        pugi::xml_document doc;
        const Element root = parse(fmt::format("<sequence><rate><timebase>30</timebase><ntsc>TRUE</ntsc></rate><clipitem>"
                                               "<rate><timebase>{}</timebase><ntsc>FALSE</ntsc></rate></clipitem></sequence>",
                                               timebase),
                                   doc);
        const Context clip = Context(root).context_pushing_element(root.child("clipitem"));
        // Had the clip's FALSE still counted, the result would be 30 and not 30000 / 1001.
        EXPECT_EQ(rate_from_context(clip), 30000.0 / 1001) << timebase;
        // With no enclosing rate to fall back on, the outcome is no rate at all, not an exception.
        EXPECT_EQ(rate_from_context(Context(root.child("clipitem"))), std::nullopt) << timebase;
    }
}

TEST(Timecode, FrameWinsOverStringAndOwnRateOverContext) {
    pugi::xml_document doc;
    const Element root = parse(R"(<sequence><rate><timebase>25</timebase></rate>
        <timecode><string>01:00:00:00</string><frame>100</frame></timecode>
        <timecode><rate><timebase>30</timebase><ntsc>TRUE</ntsc></rate><string>01:00:00;00</string></timecode>
        <timecode><rate><timebase>60</timebase><ntsc>TRUE</ntsc></rate><string>00:10:00;00</string></timecode>
        <timecode><displayformat>DF</displayformat></timecode></sequence>)", doc);
    const Context context(root);
    Element tc = root.child("timecode");
    // The frame count gives 100 at the sequence's rate of 25; the string would have given 90000.
    // `strictly_equal` compares value and rate without rescaling, so an equal moment at another
    // rate would not pass.
    EXPECT_TRUE(time_from_timecode_element(tc, context).strictly_equal(RationalTime(100, 25)));
    // Drop-frame: an hour at 29.97 is 107892 frames, ten minutes at 59.94 are 35964.
    tc = tc.next_sibling("timecode");
    // Drop-frame counting skips two frame numbers in each minute except every tenth: 108000 - 2 *
    // 54 = 107892. The timecode's own rate replaces the sequence's 25.
    EXPECT_TRUE(time_from_timecode_element(tc, context).strictly_equal(RationalTime(107892, 30000.0 / 1001)));
    tc = tc.next_sibling("timecode");
    // At 60 four numbers are skipped per minute, in nine of the ten minutes: 36000 - 4 * 9 =
    // 35964.
    EXPECT_TRUE(time_from_timecode_element(tc, context).strictly_equal(RationalTime(35964, 60000.0 / 1001)));
    tc = tc.next_sibling("timecode");
    try {
        // The last timecode has neither a string nor a frame, so there is nothing to compute a
        // time from, even though the rate could be inherited.
        time_from_timecode_element(tc, context);
        FAIL();
    } catch (const convert::ValueError& e) {
        EXPECT_STREQ(e.what(), "Timecode element missing required elements");
    }
}

struct CutCase { const char* alignment; int64_t start, end, cut; };

class CutPoint : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutPoint, FollowsAlignment) {
    const auto& c = GetParam();
    pugi::xml_document doc;
    const Element root = parse(fmt::format("<track><rate><timebase>25</timebase></rate><transitionitem>"
                                           "<alignment>{}</alignment><start>{}</start><end>{}</end></transitionitem></track>",
                                           c.alignment, c.start, c.end),
                               doc);
    // The expected rate of 25 comes from the track, since the transition has none of its own.
    EXPECT_TRUE(transition_cut_point(root.child("transitionitem"), Context(root)).strictly_equal(RationalTime(double(c.cut), 25)));
}

// Centre cuts are the midpoint with its fraction dropped: 100 to 131 gives 115.5, hence 115.
// Rounding goes toward zero, so -1 and -2 give -1, where rounding down would give -2. An unknown
// alignment such as "sideways" is treated as centre: 100 to 201 gives 150. The start and end kinds
// take that edge unchanged, with or without "-black".
INSTANTIATE_TEST_SUITE_P(Table, CutPoint,
                         ::testing::Values(CutCase{"center", 100, 131, 115}, CutCase{"end", 90, 110, 110},
                                           CutCase{"end-black", 90, 110, 110}, CutCase{"start", 90, 110, 90},
                                           CutCase{"start-black", 90, 110, 90}, CutCase{"sideways", 100, 201, 150},
                                           CutCase{"center", -1, -2, -1}),
                         [](const auto& info) {
                             std::string name = fmt::format("{}_{}_{}", info.param.alignment, info.param.start, info.param.end);
                             // GoogleTest parameter names may not hold a hyphen, which occurs both
                             // in alignments and in negative numbers; "center", -1, -2 becomes
                             // "center_m1_m2".
                             for (char& ch : name) if (ch == '-') ch = 'm';
                             return name;
                         });

TEST(TrackKindAndChannels, ClassifyMediaChildrenAndExplodedAudio) {
    pugi::xml_document doc;
    const Element root = parse(R"(<media><Video/><audio/><captions/>
        <track currentExplodedTrackIndex="1" totalExplodedTrackCount="2"/>
        <track currentExplodedTrackIndex="1" totalExplodedTrackCount="1"/>
        <track/><track currentExplodedTrackIndex="00" totalExplodedTrackCount="2"/></media>)", doc);
    EXPECT_EQ(detail::track_kind_from_element(root.child("Video")), "Video");
    EXPECT_EQ(detail::track_kind_from_element(root.child("audio")), "Audio");
    EXPECT_THROW(
        {
            try {
                // The inner catch checks the message and rethrows, so that the outer
                // `EXPECT_THROW` can still see the exception and check its type.
                detail::track_kind_from_element(root.child("captions"));
            } catch (const convert::ValueError& e) {
                EXPECT_STREQ(e.what(), "Unsupported media kind: captions");
                throw;
            }
        },
        convert::ValueError);
    std::vector<bool> primary;
    for (Element t : root.children("track")) primary.push_back(is_primary_audio_channel(t));
    // In document order: index 1 of 2 is a secondary channel; a total of 1 makes the track primary
    // whatever its index; a track without these attributes is primary; and "00" of 2 is not,
    // although its number is zero.
    EXPECT_EQ(primary, (std::vector<bool>{false, true, true, false}));
}

TEST(Context, PushingAnElementTwiceFails) {
    pugi::xml_document doc;
    const Element root = parse(R"(<sequence id="s1"><media/></sequence>)", doc);
    const Context context = Context(root).context_pushing_element(root.child("media"));
    try {
        // The sequence is already the outermost element of this context, so the check must look
        // beyond the innermost one, which is the media element.
        context.context_pushing_element(root);
        FAIL();
    } catch (const convert::ValueError& e) {
        EXPECT_STREQ(e.what(), "element tag: sequence id: s1 already in context");
    }
}

TEST(MetadataMap, FileExample) {
    pugi::xml_document doc;
    const Element file = parse(R"(<file id="file-1"><name>clip.mov</name><pathurl>file:///clip.mov</pathurl>
        <rate><timebase>24</timebase><ntsc>TRUE</ntsc></rate><duration>100</duration>
        <timecode><rate><timebase>24</timebase><ntsc>TRUE</ntsc></rate><string>01:00:00:00</string><frame>86400</frame>
        <displayformat>NDF</displayformat></timecode>
        <media><video><samplecharacteristics><width>1920</width><height>1080</height></samplecharacteristics></video></media></file>)",
                               doc);
    const AnyDictionary rate{{"timebase", "24"}, {"ntsc", "TRUE"}};
    // Attributes of the outer element get an "@" prefix, and numbers stay as text. The timecode
    // loses its string and frame but keeps its rate and display format.
    const AnyDictionary expected{
        {"@id", "file-1"},
        {"rate", rate},
        {"timecode", AnyDictionary{{"rate", rate}, {"displayformat", "NDF"}}},
        {"media", AnyDictionary{{"video", AnyDictionary{{"samplecharacteristics",
                                                          AnyDictionary{{"width", "1920"}, {"height", "1080"}}}}}}}};
    // Tags in the ignore set are left out of the map; naming one that the element does not have,
    // here mediaSource, is harmless.
    EXPECT_EQ(xml_tree_to_dict(file, {"name", "pathurl", "duration", "mediaSource"}), expected);
}

TEST(MetadataMap, EffectExampleKeepsNestedNamesAndListsRepeats) {
    pugi::xml_document doc;
    const Element effect = parse(R"(<effect><name>Basic Motion</name><effectid>basic</effectid><effecttype>motion</effecttype>
        <mediatype>video</mediatype>
        <parameter><parameterid>scale</parameterid><name>Scale</name><value>100</value></parameter>
        <parameter><parameterid>center</parameterid><name>Center</name><value><horiz>0</horiz><vert>0</vert></value></parameter>
        </effect>)",
                                 doc);
    // The two parameter elements share a tag, so they become a vector in document order, while
    // tags that occur once stay plain values.
    const AnyDictionary expected{
        {"effectid", "basic"},
        {"effecttype", "motion"},
        {"mediatype", "video"},
        {"parameter", AnyVector{AnyDictionary{{"parameterid", "scale"}, {"name", "Scale"}, {"value", "100"}},
                                AnyDictionary{{"parameterid", "center"},
                                              {"name", "Center"},
                                              {"value", AnyDictionary{{"horiz", "0"}, {"vert", "0"}}}}}}};
    // The ignore set applies to direct children only: the effect's own name is dropped, but each
    // parameter keeps its name.
    EXPECT_EQ(xml_tree_to_dict(effect, {"name"}), expected);
}

TEST(MetadataMap, LeavesKeepRawTextAndEmptiesBecomeNullOrEmptyMaps) {
    pugi::xml_document doc;
    const Element e = parse("<clipitem a=\"1\"><p>x</p><comment>  two\n lines </comment><empty/><p attr=\"dropped\">y</p>"
                            "<timecode><frame>1</frame><string>00:00:00:01</string></timecode><p><q>z</q></p>"
                            "<cdata><![CDATA[a<b]]></cdata></clipitem>",
                            doc);
    // The three p elements are gathered into one vector although other tags stand between them,
    // and that vector may mix text and maps. An attribute on a text-only child is lost. An empty
    // element becomes null, whereas a timecode holding only a frame and a string becomes an empty
    // map. Whitespace and line breaks in text survive, and CDATA reads as ordinary text.
    const AnyDictionary expected{{"@a", "1"},
                                 {"p", AnyVector{Any("x"), Any("y"), AnyDictionary{{"q", "z"}}}},
                                 {"comment", "  two\n lines "},
                                 {"empty", nullptr},
                                 {"timecode", AnyDictionary{}},
                                 {"cdata", "a<b"}};
    EXPECT_EQ(xml_tree_to_dict(e), expected);
}

TEST(MetadataMap, ManyDistinctTagsKeepTheirOrder) {
    std::string text = "<e>";
    // Each of the 100 tags occurs twice, 100 elements apart; t99, for instance, holds 99 and then
    // 199.
    for (int i = 0; i < 200; ++i) text += fmt::format("<t{}>{}</t{}>", i % 100, i, i % 100);
    text += "</e>";
    pugi::xml_document doc;
    const AnyDictionary map = xml_tree_to_dict(parse(text, doc));
    ASSERT_EQ(map.size(), 100u);
    // A repeat joins the entry made by the first occurrence, so t0 keeps its leading place after
    // its second value arrives.
    EXPECT_EQ(map.begin()->first, "t0");
    EXPECT_EQ(*map.get("t99"), Any(AnyVector{Any("99"), Any("199")}));
}

TEST(MetadataMap, SharedSubtreesGiveTheMapsBuiltAlone) {
    // Each pair of items differs in one detail that its map keeps, or in none:
    // a map taken from another subtree must never be told apart from its own.
    pugi::xml_document doc;
    const Element root = parse(R"(<bin>
        <item><rate><timebase>25</timebase></rate></item> <item><rate><timebase>25</timebase></rate></item>
        <item><p><value a="1">5</value><x>1</x></p></item> <item><p><value a="2">5</value><x>1</x></p></item>
        <item><p a="1"><x>1</x></p></item> <item><p a="2"><x>1</x></p></item>
        <item><p a="1" b="2"><x/></p></item> <item><p a="1"><x/></p></item>
        <item><p><x/></p></item> <item><p><x> </x></p></item>
        <item><p><x>1</x></p></item> <item><p><x><y>1</y></x></p></item>
        <item><p><x>1</x><y>2</y></p></item> <item><p><y>2</y><x>1</x></p></item>
        <item><p><x>1</x><x>1</x></p></item> <item><p><x>1</x></p></item>
        <item><timecode><frame>1</frame><rate><timebase>25</timebase></rate></timecode></item>
        <item><timecode><frame>2</frame><rate><timebase>25</timebase></rate></timecode></item>
        <item><frames><frame>1</frame><rate><timebase>25</timebase></rate></frames></item>
        <item><frames><frame>2</frame><rate><timebase>25</timebase></rate></frames></item>
        <item><effect><name>A</name><effectid>e</effectid><p><x>1</x></p></effect></item>
        <item><effect><name>B</name><effectid>e</effectid><p><x>1</x></p></effect></item>
        </bin>)", doc);
    // One instance serves all the items, so maps stored for earlier items are there when later,
    // nearly equal ones are looked up. A new instance per item would never exercise that.
    SubtreeMaps shared;
    int number = 0;
    for (Element item = root.child("item"); item; item = item.next_sibling("item")) {
        // Numbers start at 0, so items 2k and 2k+1 form a pair.
        SCOPED_TRACE(testing::Message() << "item " << number++);
        // Maps built without the shared store serve as the reference throughout.
        EXPECT_EQ(xml_tree_to_dict(item, {}, shared), xml_tree_to_dict(item));
        EXPECT_EQ(shared.map_of(item), xml_tree_to_dict(item));
        const Element inner = first_element_child(item);
        // The same inner element is asked for with two different ignore sets and then with none. A
        // stored map must therefore not be reused for a call that ignores other tags: for the
        // effect items, the first call lacks the name and the last one has it.
        EXPECT_EQ(shared.map_of(inner, {"name"}), xml_tree_to_dict(inner, {"name"}));
        EXPECT_EQ(shared.map_of(inner, {"x", "frame"}), xml_tree_to_dict(inner, {"x", "frame"}));
        EXPECT_EQ(shared.map_of(inner), xml_tree_to_dict(inner));
    }
}

TEST(Markers, DurationFromOutAndCommentInMetadata) {
    pugi::xml_document doc;
    const Element clip = parse(R"(<clipitem><rate><timebase>25</timebase></rate>
        <marker><name>a</name><in>10</in><out>20</out><comment>look</comment></marker>
        <marker><name>b</name><in>5</in><out>-1</out></marker>
        <marker><in>7</in><out>0</out></marker></clipitem>)",
                               doc);
    // The context passed in is empty, so the rate of 25 must come from the clip element itself.
    const auto markers = markers_from_element(clip, Context());
    ASSERT_EQ(markers.size(), 3u);
    EXPECT_EQ(markers[0]->name(), "a");
    EXPECT_TRUE(markers[0]->marked_range().start_time().strictly_equal(RationalTime(10, 25)));
    // Out minus in: 20 - 10 = 10 frames.
    EXPECT_TRUE(markers[0]->marked_range().duration().strictly_equal(RationalTime(10, 25)));
    // Name, in and out go into the marker's own fields, so only the comment is left for the map.
    EXPECT_EQ(markers[0]->metadata(), (AnyDictionary{{"fcp_xml", AnyDictionary{{"comment", "look"}}}}));
    // An out point of -1 gives a zero duration, not -1 - 5 = -6.
    EXPECT_TRUE(markers[1]->marked_range().duration().strictly_equal(RationalTime(0, 25)));
    // With nothing left over, even the "fcp_xml" key is absent, so the `fcp` helper would record a
    // failure on this marker.
    EXPECT_TRUE(markers[1]->metadata().empty());
    // The out point of 0 lies before the in point of 7, and again the duration is zero and not
    // negative.
    EXPECT_TRUE(markers[2]->marked_range().duration().strictly_equal(RationalTime(0, 25)));
    // The marker names no colour, so red is the default.
    EXPECT_EQ(markers[2]->color(), otio::Marker::Color::red);
}
