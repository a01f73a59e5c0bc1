/*
 * Checks how loosely typed metadata is read as numbers, found by key and written as text. The
 * number tests wrap a text in an Any and hand it to any_number, whose empty optional means the
 * value gives no finite number. They compare doubles exactly, so a result one rounding step away
 * fails. The lookup tests build small maps, where a null pointer means nothing suitable was found,
 * and the last test pins the text forms down to the digit.
 */
#include <gtest/gtest.h>
#include <gmpxx.h>
#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <random>

#include "fcpx_xml/metadata_values.h"

using namespace fcpx_xml;
using otio::Any;
using otio::AnyDictionary;
using otio::AnyVector;

namespace {

std::optional<double> number_of(const char* text) {
    const Any value(text);
    return any_number(&value);
}

TEST(Number, ReadsDecimalsAndFractions) {
    const std::vector<std::pair<const char*, double>> cases = {
        {"12", 12},    {"-0.5", -0.5}, {".5", 0.5},   {"1e3", 1000},   {"5.", 5},       {"+3", 3},
        {"1/2", 0.5},  {"-1/2", -0.5}, {" 25 \n", 25}, {"0.1", 0.1},   {"1920", 1920},  {"2.5E-1", 0.25},
        {"1e-400", 0}, {"000.000", 0}, {"1/3", 1.0 / 3}, {"1.7976931348623157e308", 1.7976931348623157e308},
    };
    for (const auto& [text, expected] : cases) {
        const auto n = number_of(text);
        ASSERT_TRUE(n.has_value()) << text;
        EXPECT_EQ(*n, expected) << text;
    }
    // -0.0 == 0.0 holds for doubles, so the comparison above could not tell a lost sign; signbit
    // can.
    EXPECT_TRUE(std::signbit(*number_of("-0.0")));
}

TEST(Number, RejectsWhatIsNoNumber) {
    for (const char* text : {"", " ", "abc", ".", "1/0", "1e400", "-1e400", "1.8e308", "inf", "nan", "1/2.5",
                             "1 / 2", "1e", "0x10", "12px", "--1", "1/-2", "1e99999999999999999999"})
        EXPECT_FALSE(number_of(text).has_value()) << text;
    const Any null_value, yes(true), list(AnyVector{Any("1")}), map(AnyDictionary{{"a", Any("1")}});
    // The cast gives the list one element type; a bare nullptr among const Any* would not compile
    // here.
    for (const Any* v : {static_cast<const Any*>(nullptr), &null_value, &yes, &list, &map})
        EXPECT_FALSE(any_number(v).has_value());
    const Any integer(int64_t{709}), real(29.97);
    EXPECT_EQ(any_number(&integer), 709.0);
    EXPECT_EQ(any_number(&real), 29.97);
}

TEST(Number, RoundsTiesToEvenAndSubnormalsCorrectly) {
    // 2^53 + 1 and 2^53 + 3 lie halfway between two doubles.
    EXPECT_EQ(number_of("9007199254740993"), 9007199254740992.0);
    EXPECT_EQ(number_of("9007199254740995"), 9007199254740996.0);
    // The value is too small for a double, so it enters as the divisor of a fraction. In units of
    // 2^-1074, the three texts are 0.5, 1.5 and -3.5, ties that go to the even neighbours 0, 2 and
    // -4.
    const mpz_class half_ulp = mpz_class(1) << 1075;  // 2^-1075: half the smallest subnormal
    EXPECT_EQ(number_of(("1/" + half_ulp.get_str()).c_str()), 0.0);
    EXPECT_EQ(number_of(("3/" + half_ulp.get_str()).c_str()), std::ldexp(1.0, -1073));
    EXPECT_EQ(number_of(("-7/" + half_ulp.get_str()).c_str()), -std::ldexp(1.0, -1072));
    EXPECT_EQ(number_of("4.9406564584124654e-324"), std::ldexp(1.0, -1074));
    EXPECT_EQ(number_of("2.4703282292062328e-324"), std::ldexp(1.0, -1074));  // just above the tie
    EXPECT_EQ(number_of("2.2250738585072011e-308"), 2.2250738585072011e-308);
}

// glibc's strtod rounds correctly, so it serves as the reference on random texts.
TEST(Number, AgreesWithACorrectlyRoundedReaderOnRandomDecimals) {
    std::mt19937_64 rng(42);
    std::uniform_int_distribution<int> length(1, 25), digit(0, 9), exponent(-340, 330);
    for (int i = 0; i < 20000; ++i) {
        std::string text(i % 3 == 0 ? 1 : 0, '-');
        const int n = length(rng);
        for (int k = 0; k < n; ++k) {
            // With n = 5 this gives two digits, the point and three digits; with n = 1 the text
            // starts with the point, as in ".7".
            if (k == n / 2) text.push_back('.');
            text.push_back(static_cast<char>('0' + digit(rng)));
        }
        text.append(fmt::format("e{}", exponent(rng)));
        const double reference = std::strtod(text.c_str(), nullptr);
        const auto ours = number_of(text.c_str());
        // strtod reports overflow as infinity, where any_number must answer nothing. Underflow
        // stays in the other branch, since zero is a valid answer.
        if (std::isinf(reference)) {
            EXPECT_FALSE(ours.has_value()) << text;
        } else {
            ASSERT_TRUE(ours.has_value()) << text;
            EXPECT_EQ(*ours, reference) << text;
        }
    }
}

TEST(MappingValue, MatchesKeysWithoutUnderscoresAndCaseFirstInMapOrder) {
    // Stored_Width is entered first, but DisplayWidth sorts first and is also the first name asked
    // for. The expected 1920 therefore shows that entry order decides.
    const AnyDictionary map{{"Stored_Width", Any("1920")}, {"DisplayWidth", Any("1440")}, {"other", Any("x")}};
    const Any* v = mapping_value(map, {"displaywidth", "storedwidth"});
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(*v->as<std::string>(), "1920");  // first key in the map's order, not the names' order
    EXPECT_EQ(*mapping_value(map, {"display_width"})->as<std::string>(), "1440");
    EXPECT_EQ(mapping_value(map, {"width"}), nullptr);
    EXPECT_TRUE(key_matches("__Display__Width_", "displaywidth"));
    EXPECT_FALSE(key_matches("DisplayWidth2", "displaywidth"));
    const Any text("not a map");
    EXPECT_EQ(mapping_value(&text, {"a"}), nullptr);
    EXPECT_EQ(mapping_value(static_cast<const Any*>(nullptr), {"a"}), nullptr);
}

TEST(NestedMapping, FollowsThePathAndWantsAMapAtTheEnd) {
    const AnyDictionary inner{{"width", Any("1920")}};
    const AnyDictionary map{{"Media", Any(AnyDictionary{{"VIDEO", Any(inner)}, {"leaf", Any("t")}})}};
    ASSERT_NE(nested_mapping(map, {"media", "video"}), nullptr);
    EXPECT_EQ(*nested_mapping(map, {"media", "video"}), inner);
    EXPECT_EQ(nested_mapping(map, {"media", "leaf"}), nullptr);
    EXPECT_EQ(nested_mapping(map, {"media", "audio"}), nullptr);
}

TEST(MetadataText, JoinsMembersAndWritesPlainForms) {
    const Any nested(AnyDictionary{{"a", Any("Rec.")}, {"b", Any(AnyVector{Any(int64_t{709}), Any()})}, {"c", Any(10.0)}});
    // The null in the list counts as an empty text but still gets its separator, hence the two
    // spaces before 10.0.
    EXPECT_EQ(metadata_text(&nested), "Rec. 709  10.0");
    const Any integer(int64_t{10}), real(29.97), flag(false);
    EXPECT_EQ(metadata_text(&integer), "10");
    EXPECT_EQ(metadata_text(&real), "29.97");
    EXPECT_EQ(metadata_text(&flag), "False");
    EXPECT_EQ(metadata_text(nullptr), "");
    EXPECT_EQ(repr_double(25), "25.0");
    EXPECT_EQ(repr_double(1e16), "1e+16");
    EXPECT_EQ(repr_double(0.1 + 0.2), "0.30000000000000004");
}

} // namespace
