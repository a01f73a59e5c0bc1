/*
 * Models a track child that straddles a cut, reaching back by its in offset and onward by its out
 * offset. It reports itself as overlapping, so a track adds no time for it and the next item
 * starts at the cut. Its duration is derived, so changing either offset changes it.
 */
#pragma once
#include "otio/item.h"

namespace otio {

class Transition : public Composable {
public:
    struct Type {
        static constexpr const char* SMPTE_Dissolve = "SMPTE_Dissolve";
        static constexpr const char* Custom = "Custom_Transition";
    };

    explicit Transition(std::string name = {}, std::string transition_type = {}, RationalTime in_offset = {},
                        RationalTime out_offset = {}, AnyDictionary metadata = {})
        : Composable(std::move(name), std::move(metadata)), _transition_type(std::move(transition_type)),
          _in_offset(in_offset), _out_offset(out_offset) {}
    OTIO_CLONEABLE(Transition, "Transition")

    bool overlapping() const override { return true; }
    const std::string& transition_type() const { return _transition_type; }
    void set_transition_type(std::string t) { _transition_type = std::move(t); }
    RationalTime in_offset() const { return _in_offset; }
    void set_in_offset(RationalTime t) { _in_offset = t; }
    RationalTime out_offset() const { return _out_offset; }
    void set_out_offset(RationalTime t) { _out_offset = t; }
    // Offsets of 5 and 7 frames at one rate give 12.
    RationalTime duration() const override { return _in_offset + _out_offset; }

private:
    std::string _transition_type;
    RationalTime _in_offset;
    RationalTime _out_offset;
};

} // namespace otio
