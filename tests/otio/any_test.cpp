/*
 * Checks a dictionary of loosely typed values that keeps its entries in insertion order, compares
 * nested content by value and refuses a list of entries with a repeated key. Lookups hand back
 * pointers, null when the key is missing or the type differs. Copies of a shared dictionary must
 * behave as separate values, whichever way they are changed.
 */
#include <gtest/gtest.h>

#include "otio/any.h"

using otio::Any;
using otio::AnyDictionary;
using otio::AnyVector;

TEST(AnyDictionary, KeepsInsertionOrderAndPlaceOfReplacedKeys) {
    AnyDictionary d;
    d["zeta"] = "1";
    d["alpha"] = int64_t{2};
    d["mid"] = AnyVector{Any("a"), Any()};
    d["zeta"] = 3.5;  // replaced in place
    std::vector<std::string> keys;
    for (const auto& [k, v] : d) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"zeta", "alpha", "mid"}));
    // Asserted because the next line dereferences the pointer.
    ASSERT_NE(d.get("zeta"), nullptr);
    EXPECT_EQ(*d.get("zeta")->as<double>(), 3.5);
    EXPECT_EQ(d.get("alpha")->as<std::string>(), nullptr);  // wrong type is not an error
    EXPECT_EQ(d.get("missing"), nullptr);
    d.erase("alpha");
    // Three keys less "alpha" leave two, which also shows that looking up "missing" added no
    // entry.
    EXPECT_EQ(d.size(), 2u);
}

TEST(AnyDictionary, NestedValuesCompareByContent) {
    AnyDictionary inner{{"width", "1920"}, {"height", "1080"}};
    AnyDictionary a{{"media", inner}, {"flag", true}, {"none", nullptr}};
    AnyDictionary b{{"media", inner}, {"flag", true}, {"none", nullptr}};
    // Both hold copies of inner, so the write to b's copy below must not reach a's.
    EXPECT_EQ(a, b);
    (*b.get("media")->as<AnyDictionary>())["width"] = "1280";
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a.get("none")->is_null());
}

TEST(AnyDictionary, TakesOrderedEntriesAndRejectsRepeatedKeys) {
    std::vector<AnyDictionary::value_type> items{{"b", "1"}, {"a", nullptr}};
    AnyDictionary d(std::move(items));
    EXPECT_EQ(d, (AnyDictionary{{"b", "1"}, {"a", nullptr}}));
    EXPECT_THROW(AnyDictionary(std::vector<AnyDictionary::value_type>{{"k", "1"}, {"k", "2"}}),
                 std::invalid_argument);
}

TEST(AnyDictionary, RejectsRepeatedKeysInLargeEntryLists) {
    std::vector<AnyDictionary::value_type> items;
    for (int i = 0; i < 40; ++i) items.emplace_back(std::string("k").append(std::to_string(i)), i);
    // Passes the list as an lvalue, which leaves items intact for the repeated key added next. The
    // loop already made a "k7", so the 41st entry collides.
    EXPECT_EQ(AnyDictionary(items).size(), 40u);
    items.emplace_back("k7", 0);
    EXPECT_THROW(AnyDictionary(std::move(items)), std::invalid_argument);
}

TEST(AnyDictionary, SharedEntriesStayUnchangedWhenACopyChanges) {
    const AnyDictionary original{{"@id", "file-1"}, {"media", AnyDictionary{{"width", "1920"}}}, {"list", AnyVector{Any(1)}}};
    const AnyDictionary shared = AnyDictionary::shared(original);
    EXPECT_EQ(shared, original);
    // Each copy is changed in a different way: by key, through a nested pointer, by erasing, by
    // clearing and by writing during iteration. If one of these wrote to the common entries, the
    // comparison with original would fail.
    AnyDictionary changed = shared, nested = shared, erased = shared, cleared = shared, walked = shared;
    changed["@id"] = "file-2";
    changed["added"] = true;
    (*nested.get("media")->as<AnyDictionary>())["width"] = "1280";
    erased.erase("media");
    cleared.clear();
    for (auto& [key, value] : walked) value = nullptr;
    EXPECT_EQ(shared, original);
    EXPECT_EQ(*changed.get("@id"), Any("file-2"));
    // Replacing "@id" adds nothing, so the three entries grow to four by "added" alone.
    EXPECT_EQ(changed.size(), 4u);
    EXPECT_EQ(*nested.get("media"), Any(AnyDictionary{{"width", "1280"}}));
    EXPECT_EQ(erased.size(), 2u);
    EXPECT_TRUE(cleared.empty());
    EXPECT_TRUE(walked.get("list")->is_null());
    // A map moved from is empty and usable, whichever entries it held.
    AnyDictionary source = shared;
    const AnyDictionary taken = std::move(source);
    EXPECT_EQ(taken, original);
    EXPECT_TRUE(source.empty()); // NOLINT(bugprone-use-after-move)
    source["again"] = 1;
    EXPECT_EQ(source.size(), 1u);
}
