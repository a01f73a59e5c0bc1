/*
 * Keeps a composition's child list and the children's parent pointers in step, and works out child
 * ranges. Each way in goes through `adopt`, and each way out clears the parent pointer, so a child
 * has one parent at most. The range functions build on `range_of_child_at_index`, which subclasses
 * supply, and clip or shift its results.
 */
#include "otio/composition.h"

#include <algorithm>
#include <stdexcept>

namespace otio {

// Children are cloned and appended one by one, so that each clone gets this object as its parent.
Composition::Composition(const Composition& other) : Item(other) {
    for (const auto& child : other._children) append_child(deep_copy(*child));
}

// Others may still hold a child, which must not keep pointing at a destroyed parent.
Composition::~Composition() {
    for (const auto& child : _children) child->_parent = nullptr;
}

// Checks before it changes anything, so a rejected child and the list stay as they were.
void Composition::adopt(const Retainer<Composable>& child) {
    if (!child) throw std::invalid_argument("a composition cannot hold a null child");
    if (child->_parent) throw std::invalid_argument("child '" + child->name() + "' already has a parent");
    child->_parent = this;
}

void Composition::append_child(Retainer<Composable> child) {
    adopt(child);
    _children.push_back(std::move(child));
}

void Composition::insert_child(std::size_t index, Retainer<Composable> child) {
    adopt(child);
    // An index beyond the end appends.
    index = std::min(index, _children.size());
    _children.insert(_children.begin() + static_cast<std::ptrdiff_t>(index), std::move(child));
}

void Composition::set_child(std::size_t index, Retainer<Composable> child) {
    if (index >= _children.size()) throw std::out_of_range("child index out of range");
    // Putting a child back in its own place must end here, since `adopt` would reject it for
    // having a parent.
    if (_children[index] == child) return;
    // Adopting comes before letting go of the old child, which thus stays in place when the new
    // one is rejected.
    adopt(child);
    _children[index]->_parent = nullptr;
    _children[index] = std::move(child);
}

void Composition::remove_child(std::size_t index) {
    if (index >= _children.size()) throw std::out_of_range("child index out of range");
    _children[index]->_parent = nullptr;
    _children.erase(_children.begin() + static_cast<std::ptrdiff_t>(index));
}

void Composition::clear_children() {
    for (const auto& child : _children) child->_parent = nullptr;
    _children.clear();
}

void Composition::set_children(std::vector<Retainer<Composable>> children) {
    // Frees the old children first, so the new list may reuse some of them; `children` keeps those
    // alive meanwhile.
    clear_children();
    for (auto& child : children) append_child(std::move(child));
}

std::size_t Composition::index_of_child(const Composable* child) const {
    // Compares addresses, so an equal but separate object is not found.
    for (std::size_t i = 0; i < _children.size(); ++i)
        if (_children[i].get() == child) return i;
    throw std::invalid_argument("object is not a child of this composition");
}

bool Composition::has_child(const Composable* child) const { return child && child->parent() == this; }

std::map<const Composable*, TimeRange> Composition::range_of_all_children() const {
    std::map<const Composable*, TimeRange> out;
    for (std::size_t i = 0; i < _children.size(); ++i) out.emplace(_children[i].get(), range_of_child_at_index(i));
    return out;
}

std::optional<TimeRange> Composition::trimmed_range_of_child_at_index(std::size_t index) const {
    return trim_child_range(range_of_child_at_index(index));
}

std::optional<TimeRange> Composition::trim_child_range(TimeRange range) const {
    if (!source_range()) return range;
    const TimeRange& sr = *source_range();
    const RationalTime start = std::max(range.start_time(), sr.start_time());
    // Ends are exclusive: a child at 0 to 5 under a range starting at 5 has nothing left, while a
    // range of 3 to 9 leaves 3 to 5.
    if (start >= range.end_time_exclusive()) return std::nullopt;
    const RationalTime end = std::min(range.end_time_exclusive(), sr.end_time_exclusive());
    // The child starts after the source range ends. One starting exactly at that end still gives a
    // range, of zero length.
    if (end < start) return std::nullopt;
    return TimeRange(start, end - start);
}

std::vector<Retainer<Composable>> Composition::children_in_range(std::optional<TimeRange> search_range) const {
    if (!search_range) return _children;
    std::vector<Retainer<Composable>> out;
    // Fetched once for all children, rather than child by child inside the loop.
    const auto ranges = range_of_all_children();
    for (const auto& child : _children) {
        const TimeRange r = ranges.at(child.get());
        // Overlapping, touching excluded.
        if (r.start_time() < search_range->end_time_exclusive() && search_range->start_time() < r.end_time_exclusive())
            out.push_back(child);
    }
    return out;
}

// If this composition starts at 10 in its parent and its trimmed range at 2, the offset is -8 and
// parent time 12 becomes 4. Only the start shifts; the duration stays.
TimeRange Composition::transformed_range_into_self(TimeRange range_in_parent, TimeRange my_range_in_parent) const {
    // Parent time maps to own time by the offset between where this composition
    // starts in its parent and where its trimmed range starts.
    const RationalTime offset = trimmed_range().start_time() - my_range_in_parent.start_time();
    return TimeRange(range_in_parent.start_time() + offset, range_in_parent.duration());
}

} // namespace otio
