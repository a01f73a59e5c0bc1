// Markers of a stack moved onto the items under them.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "otio/marker_placement.h"
#include "otio/otio.h"

using namespace otio;

namespace {

// Start and duration share one rate, 24 unless given, so the numbers in the test read directly as
// frames.
TimeRange frames(double start, double duration, double rate = 24) {
    return TimeRange(RationalTime(start, rate), RationalTime(duration, rate));
}

// The source range is set explicitly, since a null media reference has no length to offer;
// source_start is where the expected frames count from.
Retainer<Clip> clip(const std::string& name, double source_start, double duration) {
    return std::make_shared<Clip>(name, nullptr, frames(source_start, duration));
}

// Where each marker ended up: "holder: start@rate", the stack's own name for those left on it.
std::vector<std::string> placements(const Stack& stack) {
    std::vector<std::string> found;
    const auto note = [&](const std::string& holder, const Item& item) {
        for (const auto& marker : item.markers())
            found.push_back(fmt::format("{} {}: {}@{}", marker->name(), holder, marker->marked_range().start_time().value(),
                                        marker->marked_range().start_time().rate()));
    };
    // The stack is noted separately because find_children lists what lies under it; a marker that
    // found no item shows up here.
    note("stack", stack);
    for (const auto& item : stack.find_children<Item>()) note(item->name(), *item);
    // Sorted by text, so the expected list follows the m00, m01 prefixes and not the order in
    // which items are visited.
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

// An expected frame is the item's source start plus the marker's distance from the item's start in
// the stack: frame 47 on A gives 100 + 47 = 147.
TEST(MarkerPlacement, EachMarkerLandsOnTheItemUnderItsFrame) {
    // A1 comes first in the stack, but the first video track is asked first:
    //   V1: A 0..48 (source 100) | dissolve | B 48..72 (source 10) | Z empty at 72 | gap 72..84 | C 84..96
    //   A1: sound 0..200 (source 0)
    //   V2: gap 0..100 | D 100..120 (source 500)
    Stack stack("S");
    // "sound" covers 0 to 200, so if the stack's order alone decided, it would take markers such
    // as m00 that belong to A.
    auto a1 = std::make_shared<Track>("A1", std::nullopt, Track::Kind::audio);
    a1->append_child(clip("sound", 0, 200));
    auto v1 = std::make_shared<Track>("V1");
    v1->append_child(clip("A", 100, 48));
    // A transition takes up no time on its track, so B still starts at 48 and the marker on the
    // cut gets B's first source frame, 10.
    v1->append_child(std::make_shared<Transition>("x", Transition::Type::SMPTE_Dissolve, RationalTime(6, 24),
                                                  RationalTime(6, 24)));
    v1->append_child(clip("B", 10, 24));
    // An item without length holds no frame: the marker at 72 passes over Z and lands on the gap
    // that starts there.
    v1->append_child(clip("Z", 0, 0));
    v1->append_child(std::make_shared<Gap>(frames(0, 12), "gap"));
    v1->append_child(clip("C", 0, 12));
    auto v2 = std::make_shared<Track>("V2");
    // This gap also covers frame 96, yet m06 is expected on "sound": after the first video track,
    // A1 is asked before V2, as in the stack.
    v2->append_child(std::make_shared<Gap>(frames(0, 100), "empty"));
    v2->append_child(clip("D", 500, 20));
    stack.append_child(a1);
    stack.append_child(v1);
    stack.append_child(v2);

    // For m03, 2.5 seconds is stack frame 60, 12 frames into B, so 10 + 12 = 22 at B's rate. Item
    // ends are exclusive: m07 at 200 lies just past "sound".
    const std::vector<std::pair<std::string, RationalTime>> marks = {
        {"m00 first frame", RationalTime(0, 24)},    {"m01 last frame of A", RationalTime(47, 24)},
        {"m02 on the cut", RationalTime(48, 24)},    {"m03 at another rate", RationalTime(2.5, 1)},
        {"m04 past empty Z", RationalTime(72, 24)},  {"m05 end of C", RationalTime(95, 24)},
        {"m06 past V1", RationalTime(96, 24)},       {"m07 past every item", RationalTime(200, 24)},
        {"m08 before the start", RationalTime(-1, 24)}, {"m09 first frame again", RationalTime(0, 24)},
    };
    for (const auto& [name, at] : marks) stack.markers().push_back(std::make_shared<Marker>(name, TimeRange(at, {})));
    place_stack_markers_on_items(stack);

    EXPECT_EQ(placements(stack), (std::vector<std::string>{
                                     "m00 first frame A: 100@24",
                                     "m01 last frame of A A: 147@24",
                                     "m02 on the cut B: 10@24",
                                     "m03 at another rate B: 22@24",
                                     "m04 past empty Z gap: 0@24",
                                     "m05 end of C C: 11@24",
                                     "m06 past V1 sound: 96@24",
                                     "m07 past every item stack: 200@24",
                                     "m08 before the start stack: -1@24",
                                     "m09 first frame again A: 100@24",
                                 }));
    // Markers reach an item in the stack's order.
    std::vector<std::string> on_a;
    for (const auto& marker : std::dynamic_pointer_cast<Item>(v1->children().front())->markers())
        on_a.push_back(marker->name());
    EXPECT_EQ(on_a, (std::vector<std::string>{"m00 first frame", "m01 last frame of A", "m09 first frame again"}));
}
