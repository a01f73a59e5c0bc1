/*
 * Holds a note on a stretch of time: a range, a color and a comment beside the base's name and
 * metadata. Values are kept as given, without a check, and the members added here are plain
 * values, so the implicit copy constructor is enough for clone().
 */
#pragma once
#include "otio/serializable_object.h"
#include "otio/time_range.h"

namespace otio {

using opentime::RationalTime;
using opentime::TimeRange;

class Marker : public SerializableObjectWithMetadata {
public:
    // Names for common colors, not a closed set: the color is stored as text and set_color() takes
    // any string, so a reader must expect others.
    struct Color {
        static constexpr const char* pink = "PINK";
        static constexpr const char* red = "RED";
        static constexpr const char* orange = "ORANGE";
        static constexpr const char* yellow = "YELLOW";
        static constexpr const char* green = "GREEN";
        static constexpr const char* cyan = "CYAN";
        static constexpr const char* blue = "BLUE";
        static constexpr const char* purple = "PURPLE";
        static constexpr const char* magenta = "MAGENTA";
        static constexpr const char* black = "BLACK";
        static constexpr const char* white = "WHITE";
    };

    explicit Marker(std::string name = {}, TimeRange marked_range = {}, std::string color = Color::red,
                    AnyDictionary metadata = {}, std::string comment = {})
        : SerializableObjectWithMetadata(std::move(name), std::move(metadata)),
          _marked_range(marked_range), _color(std::move(color)), _comment(std::move(comment)) {}
    OTIO_CLONEABLE(Marker, "Marker")

    TimeRange marked_range() const { return _marked_range; }
    void set_marked_range(TimeRange r) { _marked_range = r; }
    const std::string& color() const { return _color; }
    void set_color(std::string c) { _color = std::move(c); }
    const std::string& comment() const { return _comment; }
    void set_comment(std::string c) { _comment = std::move(c); }

private:
    TimeRange _marked_range;
    std::string _color;
    std::string _comment;
};

} // namespace otio
