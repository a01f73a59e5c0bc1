#pragma once
// AAF objects as "AAF" metadata maps: every named property of an object,
// decoded, with keys in byte-wise ascending order.
#include <map>
#include <optional>

#include "aaf/document.h"
#include "otio/any.h"

namespace aaf {

class Metadata {
public:
    explicit Metadata(const Document& doc) : _doc(doc) {}

    // The properties of an item's object: references to definitions become the
    // definitions' maps; nested objects become maps with "ClassName" first in meaning.
    const otio::AnyDictionary& of(const Object& obj);
    // An OperationGroup's parameters: name → constant value or keyframed map.
    otio::AnyDictionary parameters(const Object& group) const;

private:
    otio::AnyDictionary transcribe(const Object& obj, bool top_level, int depth) const;
    otio::Any collection(const Object& obj, const Property& p, int depth) const;
    otio::Any keyframes(const Object& varying) const;

    const Document& _doc;
    std::map<const Object*, otio::AnyDictionary> _cache;
};

// A decoded value as a number: integers, doubles, and rationals as "n/d" text.
std::optional<double> number_of(const otio::Any& v);

// A map whose keys are sorted byte-wise, as the timeline library orders metadata.
otio::AnyDictionary sorted(std::map<std::string, otio::Any> entries);

} // namespace aaf
