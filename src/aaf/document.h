#pragma once
// An AAF file's objects with what is needed to read them: class names (the
// file's own classes resolved to baseline ancestors), property names and
// value types (baseline and the file's dynamic ones), the dictionary of
// definitions and the mobs by MobID.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "aaf/model.h"
#include "aaf/object.h"
#include "otio/any.h"

namespace aaf {

class Document {
public:
    explicit Document(std::unique_ptr<Object> root);

    // Mobs in the stored order of the content storage.
    const std::vector<const Object*>& mobs() const { return _mobs; }
    const Object* mob(const MobId& id) const;
    bool essence_embedded(const MobId& id) const { return _embedded.count(id) > 0; }
    // A definition (data, operation, parameter, interpolation …) by its AUID.
    const Object* definition(const Auid& id) const;
    const Object* definition(std::optional<Bytes> key) const;

    // The baseline class an object is or derives from, and its own class name.
    uint16_t class_code(const Object& obj) const;
    std::string class_name(const Object& obj) const;

    // The name of a property id: baseline, else from the file's definitions; "" when unknown.
    std::string property_name(uint16_t pid) const;
    // A data property decoded as metadata; nothing when the type is unknown or the value is damaged.
    std::optional<otio::Any> decode(const Object& obj, const Property& p) const;
    // An indirect value (byte order, type id, value).
    std::optional<otio::Any> decode_indirect(Bytes value) const;

    // Plain readers for timing values; nothing when absent or damaged.
    std::optional<int64_t> integer(const Object& obj, uint16_t pid) const;
    std::optional<std::string> string(const Object& obj, uint16_t pid) const;
    std::optional<std::pair<int32_t, int32_t>> rational(const Object& obj, uint16_t pid) const;
    std::optional<MobId> mob_id(const Object& obj, uint16_t pid) const;
    std::optional<Auid> auid(const Object& obj, uint16_t pid) const;

private:
    struct FileType {
        enum class Kind { integer, rename, enumeration, ext_enum, string, other } kind = Kind::other;
        int size = 0;
        bool is_signed = false;
        Auid target;  // renamed or element type
        std::vector<std::pair<int64_t, std::string>> names;
        std::map<Auid, std::string> ext_names;
    };
    struct ClassDef {
        std::string name;
        std::optional<Auid> parent;
    };
    struct DynamicProperty {
        std::string name;
        Auid type;
    };

    void read_meta_dictionary(const Object& meta);
    std::optional<otio::Any> decode_as(ByteReader& r, const Auid& type, int depth) const;
    std::optional<otio::Any> decode_builtin(ByteReader& r, Type type) const;

    std::unique_ptr<Object> _root;
    std::vector<const Object*> _mobs;
    std::map<MobId, const Object*> _mob_index;
    std::set<MobId> _embedded;
    std::map<Auid, const Object*> _definitions;
    std::map<Auid, ClassDef> _classes;
    std::map<Auid, FileType> _types;
    std::map<uint16_t, DynamicProperty> _dynamic;
};

} // namespace aaf
