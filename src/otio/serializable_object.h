#pragma once
// Base classes of the timeline model, named as in OpenTimelineIO's C++ API.
// Objects are shared through Retainer (a shared pointer); a composition owns
// its children and each child keeps a plain pointer back to its parent.
#include <memory>
#include <string>
#include <utility>

#include "otio/any.h"

namespace otio {

class SerializableObject {
public:
    template <class T> using Retainer = std::shared_ptr<T>;

    virtual ~SerializableObject() = default;
    virtual std::string schema_name() const = 0;
    // A deep copy: owned children, markers, effects and references are copied too.
    virtual Retainer<SerializableObject> clone() const = 0;
};

template <class T> using Retainer = SerializableObject::Retainer<T>;

// clone() typed as the object's own class.
template <class T> Retainer<T> deep_copy(const T& object) {
    return std::static_pointer_cast<T>(object.clone());
}

template <class T> Retainer<T> dynamic_retainer_cast(const Retainer<SerializableObject>& r) {
    return std::dynamic_pointer_cast<T>(r);
}

class SerializableObjectWithMetadata : public SerializableObject {
public:
    explicit SerializableObjectWithMetadata(std::string name = {}, AnyDictionary metadata = {})
        : _name(std::move(name)), _metadata(std::move(metadata)) {}

    const std::string& name() const { return _name; }
    void set_name(std::string name) { _name = std::move(name); }
    AnyDictionary& metadata() { return _metadata; }
    const AnyDictionary& metadata() const { return _metadata; }

private:
    std::string _name;
    AnyDictionary _metadata;
};

// Implements clone() for a class whose copy constructor is deep.
#define OTIO_CLONEABLE(Class, Schema)                                                       \
    std::string schema_name() const override { return Schema; }                             \
    SerializableObject::Retainer<SerializableObject> clone() const override {               \
        return std::make_shared<Class>(*this);                                              \
    }

} // namespace otio
