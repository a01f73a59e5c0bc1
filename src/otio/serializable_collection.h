/*
 * Groups objects of different kinds in an ordered list and searches them by type. find_children()
 * walks the list and lets nested collections, compositions and timelines search their own
 * contents, joining the results. Copying a collection clones its children.
 */
#pragma once
#include <vector>

#include "otio/serializable_object.h"
#include "otio/timeline.h"

namespace otio {

class SerializableCollection : public SerializableObjectWithMetadata {
public:
    explicit SerializableCollection(std::string name = {}, std::vector<Retainer<SerializableObject>> children = {},
                                    AnyDictionary metadata = {})
        : SerializableObjectWithMetadata(std::move(name), std::move(metadata)), _children(std::move(children)) {}
    SerializableCollection(const SerializableCollection& other) : SerializableObjectWithMetadata(other) {
        // Copying the pointers would share the children; a null entry stays null, so positions
        // match the source.
        for (const auto& c : other._children) _children.push_back(c ? c->clone() : nullptr);
    }
    OTIO_CLONEABLE(SerializableCollection, "SerializableCollection")

    std::vector<Retainer<SerializableObject>>& children() { return _children; }
    const std::vector<Retainer<SerializableObject>>& children() const { return _children; }

    // Descendants of type T in depth-first order: each child, then what a child
    // collection, composition or timeline holds.
    template <class T>
    std::vector<Retainer<T>> find_children(bool shallow_search = false) const {
        std::vector<Retainer<T>> out;
        const auto add = [&out](std::vector<Retainer<T>> more) { out.insert(out.end(), more.begin(), more.end()); };
        for (const auto& child : _children) {
            // A null child casts to null and passes through the branches below without a result. A
            // container that is itself a T is listed before its contents.
            if (auto typed = std::dynamic_pointer_cast<T>(child)) out.push_back(typed);
            // The flag need not be passed down, since recursion happens only in a deep search.
            if (shallow_search) continue;
            if (auto collection = std::dynamic_pointer_cast<SerializableCollection>(child))
                add(collection->template find_children<T>());
            else if (auto composition = std::dynamic_pointer_cast<Composition>(child))
                add(composition->template find_children<T>());
            else if (auto timeline = std::dynamic_pointer_cast<Timeline>(child))
                add(timeline->template find_children<T>());
        }
        return out;
    }

private:
    std::vector<Retainer<SerializableObject>> _children;
};

} // namespace otio
