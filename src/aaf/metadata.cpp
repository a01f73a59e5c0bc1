/*
 * Turns objects into nested dictionaries by walking their properties and choosing a treatment from
 * the form in which each is stored. Plain data is decoded by the document, single references are
 * followed recursively, and collections become maps, lists or empty placeholders. Parameters go
 * their own way: a constant becomes its value, a varying one a keyframe map with numeric points.
 * Finished top-level results are cached by object address, so later changes to an object are not
 * seen.
 */
#include "aaf/metadata.h"

namespace aaf {

namespace {

// Bounds the recursion. The top object has depth 0 and objects down to depth 16 are transcribed;
// below that, single references are left out and locators become an empty map.
constexpr int max_nesting = 16;

// Interpolation names of the baseline interpolation definitions; others read as linear.
std::string interpolation_name(const std::optional<Auid>& id) {
    static const std::map<Auid, std::string> names = {
        {Auid::parse("5b6c85a5-0ede-11d3-80a9-006008143e6f"), "Constant"},
        {Auid::parse("5b6c85a4-0ede-11d3-80a9-006008143e6f"), "Linear"},
        {Auid::parse("df394eda-6ac6-4566-8dbe-f28b0bdd781a"), "Bezier"},
        {Auid::parse("a04a5439-8a0e-4cb7-975f-a5b255866883"), "Cubic"},
    };
    if (!id) return "Linear";
    auto it = names.find(*id);
    return it == names.end() ? "Linear" : it->second;
}

// The key must be exactly 16 bytes to be read as an identifier, and it is read in the byte order
// of the object holding it. Anything else counts as no reference.
std::optional<Auid> weak_auid(const Object& obj, uint16_t pid) {
    auto key = obj.weak_key(pid);
    if (!key || key->size() != 16) return std::nullopt;
    ByteReader r(*key, obj.big_endian);
    return r.auid();
}

// Pro Tools and Logic leave the baseline parameters they use unnamed.
std::string baseline_parameter_name(const Auid& id) {
    static const std::map<Auid, std::string> names = {
        {Auid::parse("e4962320-2267-11d3-8a4c-0050040ef7d2"), "Level"},
        {Auid::parse("e4962321-2267-11d3-8a4c-0050040ef7d2"), "Amplitude"},
        {Auid::parse("e4962322-2267-11d3-8a4c-0050040ef7d2"), "Pan"},
        {Auid::parse("72559a80-24d7-11d3-8a50-0050040ef7d2"), "SpeedRatio"},
    };
    auto it = names.find(id);
    return it == names.end() ? "" : it->second;
}

} // namespace

// A decoded control-point value as a number: integers, and rationals as "n/d".
std::optional<double> number_of(const otio::Any& v) {
    if (const int64_t* i = v.as<int64_t>()) return static_cast<double>(*i);
    if (const double* d = v.as<double>()) return *d;
    if (const std::string* s = v.as<std::string>()) {
        long long n = 0, d = 1;
        char slash = 0;
        // The count of items read tells the forms apart: "12" reads one and gives 12, "3/4" reads
        // three and gives 0.75. "1.5" also reads three, but its separator is not a slash, so it
        // gives nothing, as does "5/0".
        int read = std::sscanf(s->c_str(), "%lld%c%lld", &n, &slash, &d);
        if (read == 1) return static_cast<double>(n);
        if (read == 3 && slash == '/' && d != 0) return static_cast<double>(n) / static_cast<double>(d);
    }
    return std::nullopt;
}

otio::AnyDictionary sorted(std::map<std::string, otio::Any> entries) {
    otio::AnyDictionary d;
    // The parameter is a by-value map, so its values can be moved out while it is walked in key
    // order.
    for (auto& [k, v] : entries) d[k] = std::move(v);
    return d;
}

const otio::AnyDictionary& Metadata::of(const Object& obj) {
    auto it = _cache.find(&obj);
    // References into a std::map survive later insertions, so a dictionary handed out earlier
    // stays valid while this Metadata lives.
    if (it == _cache.end()) it = _cache.emplace(&obj, transcribe(obj, true, 0)).first;
    return it->second;
}

otio::AnyDictionary Metadata::transcribe(const Object& obj, bool top_level, int depth) const {
    std::map<std::string, otio::Any> out;
    if (!top_level) out["ClassName"] = _doc.class_name(obj);
    for (const Property& p : obj.properties) {
        std::string name = _doc.property_name(p.pid);
        // A property without a name has no key to go under, so it is dropped.
        if (name.empty()) continue;
        switch (p.form) {
        case form_data:
            if (auto v = _doc.decode(obj, p)) out[name] = std::move(*v);
            break;
        case form_strong:
            if (const Object* child = obj.strong(p.pid); child && depth < max_nesting)
                out[name] = transcribe(*child, false, depth + 1);
            break;
        case form_strong_vector:
        case form_strong_set:
            // Both branches must yield the same type, hence the explicit Any. Parameters need no
            // depth, since they never call back into transcribe.
            out[name] = p.pid == pid_parameters ? otio::Any(parameters(obj)) : collection(obj, p, depth);
            break;
        case form_weak:
            // Definitions referenced by items are kept; nested objects keep only their data kind.
            if (top_level || p.pid == pid_data_definition) {
                // The definition is transcribed as a nested object, so of its own weak references
                // just the data definition is followed.
                if (const Object* def = _doc.definition(obj.weak_key(p.pid)); def && depth < max_nesting)
                    out[name] = transcribe(*def, false, depth + 1);
            }
            break;
        default:
            break;
        }
    }
    return sorted(std::move(out));
}

otio::Any Metadata::collection(const Object& obj, const Property& p, int depth) const {
    auto elements = obj.collection(p.pid);
    // Starting from false for an empty collection keeps it from passing as tagged; an empty
    // locator collection thus becomes an empty list, not a map.
    bool tagged = !elements.empty();
    for (const Object* e : elements) tagged = tagged && _doc.class_code(*e) == cls_tagged_value;
    if (tagged) {  // tagged values read as a map from name to value
        std::map<std::string, otio::Any> values;
        for (const Object* e : elements) {
            auto name = _doc.string(*e, pid_tagged_name);
            const Property* v = e->find(pid_tagged_value);
            if (!name || !v) continue;
            // Entries that do not decode are skipped, and a repeated name keeps the last value
            // that did.
            if (auto value = _doc.decode_indirect(e->value(*v))) values[*name] = std::move(*value);
        }
        return sorted(std::move(values));
    }
    if (p.pid == pid_locator && depth < max_nesting) {  // where the media is: kept, so that it reads as resolved
        otio::AnyVector list;
        for (const Object* e : elements) list.emplace_back(transcribe(*e, false, depth + 1));
        return list;
    }
    // Other collections keep their key but lose their contents.
    return otio::AnyDictionary{};
}

otio::AnyDictionary Metadata::parameters(const Object& group) const {
    std::map<std::string, otio::Any> out;
    for (const Object* param : group.collection(pid_parameters)) {
        auto def_id = _doc.auid(*param, pid_parameter_definition);
        const Object* def = def_id ? _doc.definition(*def_id) : nullptr;
        std::string name = def ? _doc.string(*def, pid_definition_name).value_or("") : "";
        // The definition's own name wins; the built-in table is the fallback when the definition
        // is absent or unnamed.
        if (name.empty() && def_id) name = baseline_parameter_name(*def_id);
        if (name.empty()) continue;
        uint16_t code = _doc.class_code(*param);
        if (code == cls_constant_value) {
            const Property* v = param->find(pid_constant_value);
            if (v) {
                if (auto value = _doc.decode_indirect(param->value(*v))) out[name] = std::move(*value);
            }
        } else if (code == cls_varying_value) {
            out[name] = keyframes(*param);
        }
    }
    return sorted(std::move(out));
}

otio::Any Metadata::keyframes(const Object& varying) const {
    otio::AnyVector points;
    for (const Object* cp : varying.collection(pid_point_list)) {
        auto time = _doc.rational(*cp, pid_control_time);
        const Property* v = cp->find(pid_control_value);
        // A zero denominator is rejected here because the time is divided out below.
        if (!time || time->second == 0 || !v) continue;
        auto value = _doc.decode_indirect(cp->value(*v));
        auto number = value ? number_of(*value) : std::nullopt;
        if (!number) continue;
        double t = static_cast<double>(time->first) / static_cast<double>(time->second);
        // A time of 1/4 with the value "3/2" gives the pair 0.25, 1.5. Points stay in stored order
        // and are not sorted by time.
        points.emplace_back(otio::AnyVector{t, *number});
    }
    std::map<std::string, otio::Any> out;
    // These four keys are written even if no point was usable; the value list is then empty.
    out["_aaf_keyframed_property"] = true;
    out["keyframe_baked_values"] = nullptr;
    out["keyframe_interpolation"] = interpolation_name(weak_auid(varying, pid_interpolation));
    out["keyframe_values"] = std::move(points);
    return sorted(std::move(out));
}

} // namespace aaf
