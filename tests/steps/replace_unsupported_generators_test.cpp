/*
 * Exercises the AAF placeholder check and the step that swaps generated clips for gaps. A table
 * first drives the check with one URL and one metadata dictionary per case. The later tests build
 * whole timelines, run the step on them in place while its standard error is captured, and look at
 * the same track objects afterwards. What has to hold is that a gap takes over the clip's name and
 * timing at the same index, while its markers and metadata are dropped and other items stay the
 * same objects.
 */
#include <gtest/gtest.h>

#include "steps/sanitize_timeline.h"
#include "step_helpers.h"

namespace {

using namespace steps_test;

// Nests the description under AAF and EssenceDescription, so a table row only has to spell out the
// Locator it varies.
otio::AnyDictionary essence(otio::AnyDictionary description) {
    return aaf({{"ClassName", "SourceMob"}, {"EssenceDescription", std::move(description)}});
}

// The label becomes the test name's suffix, so it must be unique in the table and hold only
// letters, digits and underscores.
struct ReferenceCase {
    const char* label;
    std::string url;
    otio::AnyDictionary metadata;
    bool unresolved;
};

class UnresolvedAafReference : public testing::TestWithParam<ReferenceCase> {};

TEST_P(UnresolvedAafReference, IsAPlaceholderUrlWithAafPropertiesAndNoLocator) {
    const otio::ExternalReference reference(GetParam().url, std::nullopt, GetParam().metadata);
    EXPECT_EQ(steps::is_unresolved_aaf_reference(&reference), GetParam().unresolved);
}

// A filled essence description without a Locator entry. It lets the URL alone decide the first
// group of cases, and it makes the placeholder clip in the timeline test qualify.
const otio::AnyDictionary no_locator = essence({{"ClassName", "CDCIDescriptor"}});

// The URL must be "file:" in either case, at least one slash, then digits up to the end, where a
// single line feed is still accepted but two are not. The metadata needs a non-empty AAF
// dictionary. A missing or malformed EssenceDescription still counts as having no locator, and so
// does a Locator that is empty, null, false or zero; a Locator of 1, true or some text makes the
// reference resolved.
INSTANTIATE_TEST_SUITE_P(
    References, UnresolvedAafReference,
    testing::Values(
        ReferenceCase{"placeholder", "file:///12", no_locator, true},
        ReferenceCase{"capital_scheme", "FILE:///12", no_locator, true},
        ReferenceCase{"one_slash_one_digit", "File:/7", no_locator, true},
        ReferenceCase{"other_unicode_digits", "file:///\u0661\u0662", no_locator, true},
        ReferenceCase{"trailing_line_feed", "file:///12\n", no_locator, true},
        ReferenceCase{"two_trailing_line_feeds", "file:///12\n\n", no_locator, false},
        ReferenceCase{"trailing_blank", "file:///12 ", no_locator, false},
        ReferenceCase{"file_name_after_digits", "file:///12/clip.mov", no_locator, false},
        ReferenceCase{"query_after_digits", "file:///12?x=1", no_locator, false},
        ReferenceCase{"extension_after_digits", "file:///12.mxf", no_locator, false},
        ReferenceCase{"no_slash", "file:12", no_locator, false},
        ReferenceCase{"no_digits", "file:///", no_locator, false},
        ReferenceCase{"text_before_scheme", "xfile:///12", no_locator, false},
        ReferenceCase{"empty_url", "", no_locator, false},
        ReferenceCase{"no_aaf_properties", "file:///12", {}, false},
        ReferenceCase{"aaf_empty_map", "file:///12", aaf({}), false},
        ReferenceCase{"aaf_a_list", "file:///12", {{"AAF", otio::AnyVector{1}}}, false},
        ReferenceCase{"no_essence_description", "file:///12", aaf({{"ClassName", "SourceMob"}}), true},
        ReferenceCase{"essence_description_a_list", "file:///12", aaf({{"EssenceDescription", otio::AnyVector{1}}}), true},
        ReferenceCase{"locator_map", "file:///12", essence({{"Locator", otio::AnyDictionary{{"URLString", "a.mov"}}}}), false},
        ReferenceCase{"locator_list", "file:///12", essence({{"Locator", otio::AnyVector{"a.mov"}}}), false},
        ReferenceCase{"locator_text", "file:///12", essence({{"Locator", "a.mov"}}), false},
        ReferenceCase{"locator_true", "file:///12", essence({{"Locator", true}}), false},
        ReferenceCase{"locator_number", "file:///12", essence({{"Locator", 1}}), false},
        ReferenceCase{"locator_empty_map", "file:///12", essence({{"Locator", otio::AnyDictionary{}}}), true},
        ReferenceCase{"locator_empty_list", "file:///12", essence({{"Locator", otio::AnyVector{}}}), true},
        ReferenceCase{"locator_empty_text", "file:///12", essence({{"Locator", ""}}), true},
        ReferenceCase{"locator_null", "file:///12", essence({{"Locator", nullptr}}), true},
        ReferenceCase{"locator_false", "file:///12", essence({{"Locator", false}}), true},
        ReferenceCase{"locator_zero", "file:///12", essence({{"Locator", 0}}), true},
        ReferenceCase{"locator_real_zero", "file:///12", essence({{"Locator", 0.0}}), true}),
    [](const testing::TestParamInfo<ReferenceCase>& info) { return std::string(info.param.label); });

// Carries the same metadata as the accepted cases, so only the reference's type can cause the
// refusal. A null pointer has to give false too.
TEST(UnresolvedAafReference, OnlyExternalReferencesQualify) {
    const otio::MissingReference missing({}, std::nullopt, no_locator);
    EXPECT_FALSE(steps::is_unresolved_aaf_reference(&missing));
    EXPECT_FALSE(steps::is_unresolved_aaf_reference(nullptr));
}

Retainer<otio::Clip> with_reference(const std::string& name, std::optional<TimeRange> range,
                                    Retainer<otio::MediaReference> reference) {
    auto c = clip(name, frames(0, 0, 24));
    c->set_source_range(range);
    c->set_media_reference(std::move(reference));
    return c;
}

// The marker and the metadata are there to be lost: without them the emptiness checks in
// expect_gap_for would pass even if the step copied them over.
Retainer<otio::Clip> generated(const std::string& name, TimeRange range) {
    auto c = with_reference(name, range, std::make_shared<otio::GeneratorReference>("Bars", "SMPTEBars"));
    c->markers().push_back(std::make_shared<otio::Marker>("note"));
    c->metadata()["fcp_xml"] = otio::AnyDictionary{{"name", name}};
    return c;
}

// Returns void because ASSERT_TRUE needs that; a failed assertion leaves this helper but not the
// calling test. The times are compared with strictly_equal so that a gap rescaled to another rate
// would fail even if it lasted equally long.
void expect_gap_for(const Retainer<otio::Composable>& item, const std::string& name, TimeRange range) {
    const auto g = std::dynamic_pointer_cast<otio::Gap>(item);
    ASSERT_TRUE(g) << name << " was not replaced";
    EXPECT_EQ(g->name(), name);
    ASSERT_TRUE(g->source_range());
    EXPECT_TRUE(g->source_range()->start_time().strictly_equal(range.start_time()));
    EXPECT_TRUE(g->source_range()->duration().strictly_equal(range.duration()));
    EXPECT_TRUE(g->metadata().empty());
    EXPECT_TRUE(g->markers().empty());
}

TEST(ReplaceUnsupportedGenerators, ReplacesGeneratedClipsAtAnyDepthKeepingTheTiming) {
    auto bars = generated("Bars", frames(10, 48, 24));
    auto deep = generated("Deep", frames(0, 12, 24));
    // An ordinary external reference, not a generator, but one that the placeholder check accepts,
    // so the step has to replace this clip as well.
    auto placeholder = with_reference("Embedded", frames(5, 24, 24),
                                      std::make_shared<otio::ExternalReference>("file:///3", std::nullopt, no_locator));
    auto real = clip("Real", frames(0, 24, 24));
    auto missing = with_reference("Offline", frames(0, 24, 24), std::make_shared<otio::MissingReference>());
    auto unreferenced = with_reference("Bare", frames(0, 24, 24), nullptr);
    auto spacer = gap(frames(0, 24, 24));
    auto dissolve = std::make_shared<otio::Transition>("dissolve", otio::Transition::Type::SMPTE_Dissolve,
                                                       RationalTime(6, 24), RationalTime(6, 24));
    // Two levels of nesting: track > stack > track > stack > track > clip.
    auto inner_track = video({deep});
    auto outer = stack("outer", frames(0, 12, 24), {video({stack("inner", frames(0, 12, 24), {inner_track})})});
    auto main_track = video({real, bars, dissolve, spacer, outer, placeholder, missing, unreferenced});
    auto t = timeline("Main", {main_track});
    // Taken before the step runs, because the step edits this very timeline.
    const RationalTime before = t->duration();

    int count = 0;
    EXPECT_EQ(stderr_of([&] { count = steps::replace_unsupported_generators(*t); }),
              "WARNING:root:replaced 3 unsupported generated graphic clips with gaps\n");
    EXPECT_EQ(count, 3);
    // Replacements keep their index, so these positions follow the list passed to main_track: 1
    // and 5 become gaps, and the third replaced clip sits inside the stack at 4.
    const auto& kids = main_track->children();
    expect_gap_for(kids[1], "Bars", frames(10, 48, 24));
    // Read through the pointer kept from building, which also shows that the nested track was
    // edited itself and not exchanged for a copy.
    expect_gap_for(inner_track->children()[0], "Deep", frames(0, 12, 24));
    expect_gap_for(kids[5], "Embedded", frames(5, 24, 24));
    // These compare pointers, so an equal copy in place of the original would fail.
    EXPECT_EQ(kids[0], real);
    EXPECT_EQ(kids[2], dissolve);
    EXPECT_EQ(kids[3], spacer);
    EXPECT_EQ(kids[4], outer);
    EXPECT_EQ(kids[6], missing);
    EXPECT_EQ(kids[7], unreferenced);
    EXPECT_TRUE(t->duration().strictly_equal(before));
}

// With no source range on the clip, the gap must take the reference's available range, here 30
// frames at 25 fps.
TEST(ReplaceUnsupportedGenerators, GeneratedClipWithoutSourceRangeKeepsItsAvailableLength) {
    auto reference = std::make_shared<otio::GeneratorReference>("Slug", "Slug", frames(0, 30, 25));
    auto slug = with_reference("Slug", std::nullopt, reference);
    auto track = video({slug});
    auto t = timeline("Main", {track});
    // The captured text is dropped: the call only keeps the warning out of the test output.
    stderr_of([&] { EXPECT_EQ(steps::replace_unsupported_generators(*t), 1); });
    expect_gap_for(track->children()[0], "Slug", frames(0, 30, 25));
}

TEST(ReplaceUnsupportedGenerators, NothingToReplaceLogsNothing) {
    auto t = timeline("Main", {video({clip("a", frames(0, 24, 24))}), audio({clip("b", frames(0, 24, 24))})});
    // Starts at -1 so that the expected 0 can only come from the step.
    int count = -1;
    EXPECT_EQ(stderr_of([&] { count = steps::replace_unsupported_generators(*t); }), "");
    EXPECT_EQ(count, 0);
}

} // namespace
