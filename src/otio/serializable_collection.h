#pragma once
#include <vector>

#include "otio/serializable_object.h"

namespace otio {

class SerializableCollection : public SerializableObjectWithMetadata {
public:
    explicit SerializableCollection(std::string name = {}, std::vector<Retainer<SerializableObject>> children = {},
                                    AnyDictionary metadata = {})
        : SerializableObjectWithMetadata(std::move(name), std::move(metadata)), _children(std::move(children)) {}
    SerializableCollection(const SerializableCollection& other) : SerializableObjectWithMetadata(other) {
        for (const auto& c : other._children) _children.push_back(c ? c->clone() : nullptr);
    }
    OTIO_CLONEABLE(SerializableCollection, "SerializableCollection")

    std::vector<Retainer<SerializableObject>>& children() { return _children; }
    const std::vector<Retainer<SerializableObject>>& children() const { return _children; }

private:
    std::vector<Retainer<SerializableObject>> _children;
};

} // namespace otio
