#pragma once
#include <string_view>

#include "otio/serializable_object.h"

namespace otio {

// An item's metadata entry under this key: the frames, at the rate of its source
// range, to add to the key frame times its FCP7 filters count (`when`, in frames
// of the clip item as its `in` is) to reach the item's own time, which begins at
// its first source frame. Absent where the two agree.
inline constexpr std::string_view KEYFRAME_SHIFT_KEY = "keyframe_shift";
// An effect's metadata entry under this key: one number that every copy of a
// nest's or a track's effect on the items or layers it covers carries, so that
// what becomes of the effect is told once.
inline constexpr std::string_view COPY_OF_KEY = "copy_of";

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
