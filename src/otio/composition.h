#pragma once
#include <map>
#include <optional>
#include <vector>

#include "otio/item.h"

namespace otio {

class Composition : public Item {
public:
    using Item::Item;
    Composition(const Composition& other);
    ~Composition() override;

    const std::vector<Retainer<Composable>>& children() const { return _children; }

    // Child changes: a child may belong to one composition at a time; a child
    // that already has a parent is rejected with std::invalid_argument.
    void append_child(Retainer<Composable> child);
    void insert_child(std::size_t index, Retainer<Composable> child);
    void set_child(std::size_t index, Retainer<Composable> child);
    void remove_child(std::size_t index);
    void clear_children();
    void set_children(std::vector<Retainer<Composable>> children);

    std::size_t index_of_child(const Composable* child) const;  // throws std::invalid_argument when absent
    bool has_child(const Composable* child) const;

    // The child's range in this composition's own time.
    virtual TimeRange range_of_child_at_index(std::size_t index) const = 0;
    TimeRange range_of_child(const Composable* child) const { return range_of_child_at_index(index_of_child(child)); }
    // Every child's range, computed in one pass.
    virtual std::map<const Composable*, TimeRange> range_of_all_children() const;
    // The child's range clipped by this composition's source range; empty when it lies outside.
    std::optional<TimeRange> trimmed_range_of_child_at_index(std::size_t index) const;
    std::optional<TimeRange> trimmed_range_of_child(const Composable* child) const {
        return trimmed_range_of_child_at_index(index_of_child(child));
    }
    // A child range (as range_of_child_at_index gives it) clipped by this composition's source range.
    std::optional<TimeRange> trim_child_range(TimeRange child_range) const;

    // Descendants of type T in depth-first order (parents before their children),
    // optionally only the direct children, optionally only those overlapping a range.
    template <class T = Composable>
    std::vector<Retainer<T>> find_children(std::optional<TimeRange> search_range = {},
                                           bool shallow_search = false) const {
        std::vector<Retainer<T>> out;
        for (const auto& child : children_in_range(search_range)) {
            if (auto typed = std::dynamic_pointer_cast<T>(child)) out.push_back(typed);
            if (shallow_search) continue;
            if (auto comp = std::dynamic_pointer_cast<Composition>(child)) {
                // A nested search range is expressed in the child's own time.
                std::optional<TimeRange> nested;
                if (search_range) nested = comp->transformed_range_into_self(*search_range, range_of_child(comp.get()));
                auto sub = comp->template find_children<T>(nested, false);
                out.insert(out.end(), sub.begin(), sub.end());
            }
        }
        return out;
    }

    // The children whose range overlaps the search range (all children when none is given).
    std::vector<Retainer<Composable>> children_in_range(std::optional<TimeRange> search_range) const;

private:
    TimeRange transformed_range_into_self(TimeRange range_in_parent, TimeRange my_range_in_parent) const;
    void adopt(const Retainer<Composable>& child);

    std::vector<Retainer<Composable>> _children;
};

} // namespace otio
