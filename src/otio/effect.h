/*
 * Describes one effect by its name, metadata, effect_name and an enabled flag; it stores these and
 * applies nothing itself.
 */
#pragma once
#include "otio/serializable_object.h"

namespace otio {

class Effect : public SerializableObjectWithMetadata {
public:
    explicit Effect(std::string name = {}, std::string effect_name = {}, AnyDictionary metadata = {},
                    bool enabled = true)
        : SerializableObjectWithMetadata(std::move(name), std::move(metadata)),
          _effect_name(std::move(effect_name)), _enabled(enabled) {}
    // The implicit copy constructor copies the text and the flag by value; a shared pointer member
    // would need a deep copy written out.
    OTIO_CLONEABLE(Effect, "Effect")

    const std::string& effect_name() const { return _effect_name; }
    void set_effect_name(std::string n) { _effect_name = std::move(n); }
    bool enabled() const { return _enabled; }
    void set_enabled(bool e) { _enabled = e; }

private:
    std::string _effect_name;
    bool _enabled;
};

} // namespace otio
