/*
 * Models what stands behind a piece of media: a URL, a generator with its parameters, or nothing.
 * The base keeps the optional available range, and the subclasses add their own data and schema
 * name. Code holding a base pointer can tell the missing kind through is_missing_reference()
 * without a cast.
 */
#pragma once
#include <optional>

#include "otio/serializable_object.h"
#include "otio/time_range.h"

namespace otio {

using opentime::TimeRange;

// Leaves schema_name() and clone() pure, so it cannot be created itself; a concrete subclass
// supplies both, here through OTIO_CLONEABLE.
class MediaReference : public SerializableObjectWithMetadata {
public:
    explicit MediaReference(std::string name = {}, std::optional<TimeRange> available_range = {},
                            AnyDictionary metadata = {})
        : SerializableObjectWithMetadata(std::move(name), std::move(metadata)), _available_range(available_range) {}

    // Empty means no range was given, which differs from a range of zero length.
    const std::optional<TimeRange>& available_range() const { return _available_range; }
    void set_available_range(std::optional<TimeRange> r) { _available_range = r; }
    virtual bool is_missing_reference() const { return false; }

private:
    std::optional<TimeRange> _available_range;
};

class ExternalReference : public MediaReference {
public:
    // Takes no name, so the base name starts empty; set_name() can give one later.
    explicit ExternalReference(std::string target_url = {}, std::optional<TimeRange> available_range = {},
                               AnyDictionary metadata = {})
        : MediaReference({}, available_range, std::move(metadata)), _target_url(std::move(target_url)) {}
    OTIO_CLONEABLE(ExternalReference, "ExternalReference")

    const std::string& target_url() const { return _target_url; }
    void set_target_url(std::string url) { _target_url = std::move(url); }

private:
    std::string _target_url;
};

class GeneratorReference : public MediaReference {
public:
    // Parameters come before metadata and both have the same type, so swapped arguments would
    // still compile.
    explicit GeneratorReference(std::string name = {}, std::string generator_kind = {},
                                std::optional<TimeRange> available_range = {}, AnyDictionary parameters = {},
                                AnyDictionary metadata = {})
        : MediaReference(std::move(name), available_range, std::move(metadata)),
          _generator_kind(std::move(generator_kind)), _parameters(std::move(parameters)) {}
    OTIO_CLONEABLE(GeneratorReference, "GeneratorReference")

    const std::string& generator_kind() const { return _generator_kind; }
    void set_generator_kind(std::string k) { _generator_kind = std::move(k); }
    AnyDictionary& parameters() { return _parameters; }
    const AnyDictionary& parameters() const { return _parameters; }

private:
    std::string _generator_kind;
    AnyDictionary _parameters;
};

// Adds no data; the inherited constructors still take a name and an available range, so both can
// be kept for missing media.
class MissingReference : public MediaReference {
public:
    using MediaReference::MediaReference;
    OTIO_CLONEABLE(MissingReference, "MissingReference")
    bool is_missing_reference() const override { return true; }
};

} // namespace otio
