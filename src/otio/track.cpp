/*
 * Lays children end to end by summing durations; overlapping children add nothing to the sum, and
 * a transition's range is pulled back by its in offset. The query for one child sums again from
 * the track's start, so the map is the cheaper way to place many.
 */
#include "otio/track.h"

#include <stdexcept>

#include "otio/transition.h"

namespace otio {

TimeRange Track::range_of_child_at_index(std::size_t index) const {
    const auto& kids = children();
    if (index >= kids.size()) throw std::out_of_range("child index out of range");
    const RationalTime child_duration = kids[index]->duration();
    RationalTime start(0, child_duration.rate());
    for (std::size_t i = 0; i < index; ++i)
        if (!kids[i]->overlapping()) start += kids[i]->duration();
    // With a 48-frame clip before it and offsets of 5 and 7, a transition starts at 43 and lasts
    // 12.
    if (auto* transition = dynamic_cast<const Transition*>(kids[index].get())) start -= transition->in_offset();
    return TimeRange(start, child_duration);
}

std::map<const Composable*, TimeRange> Track::range_of_all_children() const {
    // One pass with the same arithmetic as range_of_child_at_index, child by child.
    std::map<const Composable*, TimeRange> out;
    RationalTime elapsed;
    for (const auto& child : children()) {
        const RationalTime d = child->duration();
        RationalTime start = RationalTime(0, d.rate()) + elapsed;
        if (auto* transition = dynamic_cast<const Transition*>(child.get())) start -= transition->in_offset();
        // Keys are plain addresses, which mean something only while the children live.
        out.emplace(child.get(), TimeRange(start, d));
        if (!child->overlapping()) elapsed += d;
    }
    return out;
}

TimeRange Track::available_range() const {
    RationalTime duration;
    for (const auto& child : children())
        if (!child->overlapping()) duration += child->duration();
    const auto& kids = children();
    if (!kids.empty()) {
        // A lone transition is both first and last, so both its offsets count.
        if (auto* t = dynamic_cast<const Transition*>(kids.front().get())) duration += t->in_offset();
        if (auto* t = dynamic_cast<const Transition*>(kids.back().get())) duration += t->out_offset();
    }
    return TimeRange(RationalTime(0, duration.rate()), duration);
}

} // namespace otio
