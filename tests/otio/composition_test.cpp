/*
 * Checks where children land in time and who owns them. A track lays items end to end with
 * transitions over the cuts, a stack starts its children together, and a source range trims what
 * either shows. The later tests follow parent links through edits, search a timeline by type,
 * depth and range, and check that deep copies share no objects with their source.
 */
#include <gtest/gtest.h>

#include "otio/otio.h"

using namespace otio;

namespace {

// Takes a start and a length, so frames(42, 12) ends at 54.
TimeRange frames(double start, double duration, double rate = 24) {
    return TimeRange(RationalTime(start, rate), RationalTime(duration, rate));
}

Retainer<Clip> clip(const std::string& name, double duration) {
    return std::make_shared<Clip>(name, nullptr, frames(0, duration));
}

} // namespace

TEST(Track, ChildrenFollowOneAnotherAndTransitionsOverlap) {
    // A(48) | dissolve 6 in / 6 out | B(24) | gap(12)
    Track track("V1");
    track.append_child(clip("A", 48));
    track.append_child(std::make_shared<Transition>("x", Transition::Type::SMPTE_Dissolve, RationalTime(6, 24),
                                                    RationalTime(6, 24)));
    track.append_child(clip("B", 24));
    track.append_child(std::make_shared<Gap>(frames(0, 12)));

    EXPECT_EQ(track.range_of_child_at_index(0), frames(0, 48));
    EXPECT_EQ(track.range_of_child_at_index(1), frames(42, 12));  // centred on the cut at 48
    EXPECT_EQ(track.range_of_child_at_index(2), frames(48, 24));
    EXPECT_EQ(track.range_of_child_at_index(3), frames(72, 12));
    // The items add up to 48 + 24 + 12 = 84; the dissolve between two clips lies within their time
    // and adds nothing.
    EXPECT_EQ(track.duration(), RationalTime(84, 24));

    // The map is keyed by raw child pointer and must agree with the lookup by index for
    // transitions as well as items.
    const auto all = track.range_of_all_children();
    for (std::size_t i = 0; i < track.children().size(); ++i)
        EXPECT_EQ(all.at(track.children()[i].get()), track.range_of_child_at_index(i)) << i;

    auto b = std::dynamic_pointer_cast<Item>(track.children()[2]);
    EXPECT_EQ(b->range_in_parent(), frames(48, 24));
}

// The first transition reaches 5 frames before A and the last one 2 frames past it; their 7 and 3
// frames on the inner side overlap A. The total is 24 + 5 + 2 = 31.
TEST(Track, TransitionsAtTheEndsAddTheirOuterHalf) {
    Track track;
    track.append_child(std::make_shared<Transition>("in", "", RationalTime(5, 24), RationalTime(7, 24)));
    track.append_child(clip("A", 24));
    track.append_child(std::make_shared<Transition>("out", "", RationalTime(3, 24), RationalTime(2, 24)));
    EXPECT_EQ(track.duration(), RationalTime(24 + 5 + 2, 24));
}

TEST(Composition, TrimmedRangeOfChildIsClippedBySourceRange) {
    // The source range covers 30 to 70 in the track's own time. Trimmed ranges stay on that clock
    // and are not moved to start at zero.
    Track track("V", frames(30, 40));
    track.append_child(clip("A", 24));   // 0..24: trimmed to 30? lies before -> none
    track.append_child(clip("B", 24));   // 24..48 -> 30..48
    track.append_child(clip("C", 100));  // 48..148 -> 48..70
    EXPECT_FALSE(track.trimmed_range_of_child_at_index(0).has_value());
    EXPECT_EQ(*track.trimmed_range_of_child_at_index(1), frames(30, 18));
    EXPECT_EQ(*track.trimmed_range_of_child_at_index(2), frames(48, 22));
    EXPECT_EQ(track.duration(), RationalTime(40, 24));  // the source range decides the duration
    auto c = std::dynamic_pointer_cast<Item>(track.children()[2]);
    EXPECT_EQ(*c->trimmed_range_in_parent(), frames(48, 22));
}

TEST(Stack, ChildrenStartAtZeroAndTheLongestDecides) {
    Stack stack;
    auto t1 = std::make_shared<Track>();
    t1->append_child(clip("A", 10));
    auto t2 = std::make_shared<Track>("A1", std::nullopt, Track::Kind::audio);
    t2->append_child(clip("B", 30));
    stack.append_child(t1);
    stack.append_child(t2);
    // The second track starts at 0 and not at 10, where the first one ends.
    EXPECT_EQ(stack.range_of_child_at_index(1), frames(0, 30));
    EXPECT_EQ(stack.duration(), RationalTime(30, 24));
}

TEST(Composition, ChildEditsKeepParentLinks) {
    Track track;
    auto a = clip("A", 10), b = clip("B", 10), c = clip("C", 10);
    track.append_child(a);
    track.append_child(b);
    EXPECT_EQ(a->parent(), &track);
    EXPECT_THROW(track.append_child(a), std::invalid_argument);  // already parented
    // Replacing a child clears the old one's parent, which is what allows a to be inserted again
    // below; while it had a parent, adding it threw.
    track.set_child(0, c);
    EXPECT_EQ(a->parent(), nullptr);
    EXPECT_EQ(c->parent(), &track);
    // The order is now c, a, b, so index 1 is a both here and for the removal.
    track.insert_child(1, a);
    EXPECT_EQ(track.index_of_child(a.get()), 1u);
    track.remove_child(1);
    EXPECT_EQ(a->parent(), nullptr);
    // The test still holds b, so its cleared parent can be read after the track has let go of it.
    track.clear_children();
    EXPECT_EQ(b->parent(), nullptr);
    EXPECT_TRUE(track.children().empty());
}

TEST(Timeline, DeepCopyAndFindChildren) {
    Timeline tl("T", RationalTime(86400, 24));
    auto v = std::make_shared<Track>("V1");
    // The stack follows A on V1, from 10 to 20, and its clip is two levels further down.
    auto nested = std::make_shared<Stack>("nest", frames(0, 10));
    auto inner = std::make_shared<Track>();
    inner->append_child(clip("inner", 10));
    nested->append_child(inner);
    v->append_child(clip("A", 10));
    v->append_child(nested);
    tl.tracks()->append_child(v);
    auto a = std::dynamic_pointer_cast<Clip>(v->children()[0]);
    a->markers().push_back(std::make_shared<Marker>("m"));
    a->metadata()["fcp_xml"] = AnyDictionary{{"@id", "clip-1"}};

    EXPECT_EQ(tl.find_children<Clip>().size(), 2u);
    EXPECT_EQ(tl.find_children<Clip>(std::nullopt, true).size(), 0u);  // tracks only at the top
    EXPECT_EQ(v->find_children<Clip>(std::nullopt, true).size(), 1u);
    // The range is in timeline time and has to be carried into the nested stack: 10 to 15 misses
    // A, which ends at 10, and meets the stack, where "inner" starts at 0 on its own clock.
    EXPECT_EQ(tl.find_children<Clip>(frames(10, 5)).front()->name(), "inner");
    EXPECT_EQ(tl.video_tracks().size(), 1u);
    EXPECT_TRUE(tl.audio_tracks().empty());
    EXPECT_EQ(std::string(Marker().color()), "RED");

    auto copy = deep_copy(tl);
    auto copied_clip = copy->find_children<Clip>().front();
    EXPECT_NE(copied_clip.get(), a.get());
    EXPECT_EQ(copied_clip->name(), "A");
    EXPECT_NE(copied_clip->markers().front().get(), a->markers().front().get());
    EXPECT_EQ(copied_clip->metadata(), a->metadata());
    // The copied clip points to the track inside the copy, not to the one in tl.
    EXPECT_EQ(copied_clip->parent(), copy->tracks()->children()[0].get());
    EXPECT_EQ(copy->global_start_time()->value(), 86400);
    // A and the stack give 10 + 10 = 20 frames; the global start of 86400 does not count towards
    // the duration.
    EXPECT_EQ(copy->duration(), RationalTime(20, 24));
}

// An item that is neither clip nor gap still takes up its 50 frames in a track.
TEST(Item, PlainItemSitsInATrackAndCopies) {
    auto track = std::make_shared<otio::Track>();
    auto item = std::make_shared<otio::Item>("unknown-file", otio::TimeRange(otio::RationalTime(0, 25), otio::RationalTime(50, 25)));
    track->append_child(item);
    EXPECT_EQ(track->available_range().duration(), otio::RationalTime(50, 25));
    auto copy = otio::deep_copy(*item);
    EXPECT_EQ(copy->schema_name(), "Item");
    EXPECT_EQ(copy->name(), "unknown-file");
    // The copied item stands alone, although its source still sits in a track.
    EXPECT_EQ(copy->parent(), nullptr);
}
