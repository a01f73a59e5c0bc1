/*
 * Indexes a loaded object tree and turns property bytes into metadata values. The constructor
 * records the file's own classes, types and properties when there is a meta-dictionary, then the
 * mobs, embedded essence ids and definitions. Its tables hold plain pointers into the tree that
 * _root owns, so they last only as long as the Document. decode picks a type by property id,
 * decode_as resolves type ids with built-in ones first, and plain_value reads the bytes. A value
 * that cannot be decoded comes back as nothing, while a missing Header, ContentStorage or MobID
 * ends construction with an AafError.
 */
#include "aaf/document.h"

#include <fmt/format.h>

#include <cstring>

#include "base/errors.h"

namespace aaf {

namespace {

// A rational as metadata text: "n/d", or "n" when the denominator is 1.
std::string rational_text(int32_t num, int32_t den) {
    return den == 1 ? fmt::format("{}", num) : fmt::format("{}/{}", num, den);
}

// Bounds the recursion of decode_as, so renamed or enumerated types that refer to each other in a
// circle end as an undecoded value.
constexpr int max_type_depth = 8;
// Bounds the climb through parent classes, so a class that is its own ancestor ends as cls_none.
constexpr int max_class_depth = 32;

// Meta-classes are 0d010101-02XX-0000-060e-2b3402060101; this is 02XX.
uint16_t meta_code(const Auid& c) {
    // The leading AUID fields are held low byte first, so 0d010101 is compared as 01 01 01 0d.
    static const uint8_t head[4] = {0x01, 0x01, 0x01, 0x0d};
    static const uint8_t tail[8] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x06, 0x01, 0x01};
    if (std::memcmp(c.b.data(), head, 4) != 0 || std::memcmp(c.b.data() + 8, tail, 8) != 0 || c.b[6] || c.b[7])
        return 0;
    // Bytes 04 02 give 0x0204, the form the switch in read_meta_dictionary tests. The 0 returned
    // above matches none of its cases.
    return static_cast<uint16_t>(c.b[5] << 8 | c.b[4]);
}

// Splits UTF-16 strings that lie end to end, each closed by a NUL unit. Empty strings are kept,
// because callers pair names with values by position; text after the last NUL is dropped.
std::vector<std::string> string_array(Bytes b, bool big) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
        // Both bytes must be zero, which holds in either byte order. One zero byte alone is just
        // half of a character such as 'A' (41 00).
        bool nul = b[i] == 0 && b[i + 1] == 0;
        if (nul) {
            out.push_back(utf16_to_utf8(b.subspan(start, i - start), big));
            start = i + 2;
        }
    }
    return out;
}

std::string timestamp_text(ByteReader& r) {
    // The fields are read in separate initializers because these run in order; reads placed among
    // the arguments of fmt::format could run in any order.
    int year = r.i16();
    int month = r.u8(), day = r.u8(), hour = r.u8(), minute = r.u8(), second = r.u8();
    r.u8();  // hundredths
    return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", year, month, day, hour, minute, second);
}

// A byte array that holds NUL-terminated ASCII (Avid's effect ids) reads as text.
std::optional<std::string> ascii_text(Bytes b) {
    // Only the bytes before the first NUL are judged. A control or non-ASCII byte there, or no NUL
    // at all, means the array is not text.
    std::string s;
    for (uint8_t c : b) {
        if (c == 0) return s;
        if (c < 0x20 || c > 0x7E) return std::nullopt;
        s += static_cast<char>(c);
    }
    return std::nullopt;
}

// A value of a built-in type other than indirect.
otio::Any plain_value(ByteReader& r, Type type) {
    switch (type) {
    case Type::i8: return otio::Any(int64_t{r.i8()});
    case Type::i16: return otio::Any(int64_t{r.i16()});
    case Type::i32: return otio::Any(int64_t{r.i32()});
    case Type::i64: return otio::Any(r.i64());
    case Type::u8: return otio::Any(int64_t{r.u8()});
    case Type::u16: return otio::Any(int64_t{r.u16()});
    case Type::u32: return otio::Any(int64_t{r.u32()});
    case Type::u64: {
        uint64_t u = r.u64();
        // The metadata integer is signed, so a larger value is kept as decimal text:
        // 18446744073709551615 would otherwise turn into -1.
        if (u > static_cast<uint64_t>(INT64_MAX)) return otio::Any(fmt::format("{}", u));
        return otio::Any(static_cast<int64_t>(u));
    }
    case Type::boolean: return otio::Any(r.u8() != 0);
    case Type::rational: {
        int32_t n = r.i32(), d = r.i32();
        return otio::Any(rational_text(n, d));
    }
    case Type::auid: return otio::Any(r.auid().text());
    case Type::mob_id: return otio::Any(r.mob_id().text());
    case Type::string: return otio::Any(utf16_to_utf8(r.take(r.remaining()), r.big_endian()));
    case Type::timestamp: return otio::Any(timestamp_text(r));
    case Type::version: {
        otio::AnyDictionary d;
        d["major"] = int64_t{r.i8()};
        d["minor"] = int64_t{r.i8()};
        return otio::Any(std::move(d));
    }
    case Type::product_version: {
        otio::AnyDictionary d;
        d["major"] = int64_t{r.u16()};
        d["minor"] = int64_t{r.u16()};
        d["patchLevel"] = int64_t{r.u16()};  // sorted: major, minor, patchLevel, tertiary, type
        d["tertiary"] = int64_t{r.u16()};
        d["type"] = int64_t{r.u8()};
        return otio::Any(std::move(d));
    }
    case Type::ext_enum: {
        Auid v = r.auid();
        std::string n = ext_enum_name(v);
        return otio::Any(n.empty() ? v.text() : n);
    }
    case Type::frame_layout: {
        static const char* names[] = {"FullFrame", "SeparateFields", "OneField", "MixedFields", "SegmentedFrame"};
        uint8_t v = r.u8();
        // A layout beyond the named ones keeps its number: 1 reads as SeparateFields, 7 stays 7.
        return v < 5 ? otio::Any(names[v]) : otio::Any(int64_t{v});
    }
    case Type::u32_set: {
        // Takes whole groups of four bytes; one to three bytes left at the end are ignored.
        otio::AnyVector list;
        while (r.remaining() >= 4) list.emplace_back(int64_t{r.u32()});
        return otio::Any(std::move(list));
    }
    case Type::byte_array: {
        if (auto text = ascii_text(r.take(r.remaining()))) return otio::Any(*text);
        // Bytes that are not text leave an empty dictionary, which shows that the property exists
        // without carrying its content.
        return otio::Any(otio::AnyDictionary{});
    }
    case Type::array: return otio::Any(otio::AnyDictionary{});
    case Type::unknown:
    case Type::indirect: break;
    }
    // decode_builtin deals with unknown and indirect before it calls here, so this empty value
    // only completes the switch.
    return otio::Any();
}


} // namespace

// Takes over the tree, which must not be null since it is dereferenced at once.
Document::Document(std::unique_ptr<Object> root) : _root(std::move(root)) {
    if (const Object* meta = _root->strong(pid_root_metadictionary)) read_meta_dictionary(*meta);
    const Object* header = _root->strong(pid_root_header);
    if (!header) throw convert::AafError("not an AAF file: the root holds no Header object");
    const Object* content = header->strong(pid_header_content);
    if (!content) throw convert::AafError("the Header holds no ContentStorage");
    for (const Object* m : content->collection(pid_mobs)) {
        auto id = mob_id(*m, pid_mob_id);
        if (!id) throw convert::AafError(fmt::format("mob '{}' has no MobID", m->path));
        // The list keeps every mob, but the index keeps the first of those that share a MobID, as
        // emplace does not replace.
        _mobs.push_back(m);
        _mob_index.emplace(*id, m);
    }
    _embedded.insert(content->essence_mob_ids.begin(), content->essence_mob_ids.end());
    if (const Object* dict = header->strong(pid_header_dictionary)) {
        // Goes through all collections of the dictionary whatever their property id, so
        // definitions of different kinds share one map keyed by AUID. Those without an id are left
        // out.
        for (const auto& [pid, elements] : dict->children)
            for (const auto& def : elements)
                if (auto id = auid(*def, pid_definition_id)) _definitions.emplace(*id, def.get());
    }
}

// Parents and target types are stored as ids and looked up only when needed, so a definition may
// refer to one that comes later in the file.
void Document::read_meta_dictionary(const Object& meta) {
    for (const Object* cls : meta.collection(pid_class_definitions)) {
        auto id = auid(*cls, pid_meta_identification);
        if (!id) continue;
        ClassDef def{string(*cls, pid_meta_name).value_or(""), std::nullopt};
        // Only a 16-byte key can be an AUID. With any other key the class has no parent, and
        // class_code stops its climb there.
        if (auto parent = cls->weak_key(pid_class_parent); parent && parent->size() == 16) {
            ByteReader r(*parent, cls->big_endian);
            def.parent = r.auid();
        }
        _classes.emplace(*id, def);
        for (const Object* prop : cls->collection(pid_class_properties)) {
            // integer reads two bytes as unsigned, so a local id of 0x8000 arrives as 32768 and
            // not as a negative number. Lower ids belong to the baseline properties and are not
            // recorded; the first definition of an id wins.
            auto local = integer(*prop, pid_property_local_id);
            auto type = auid(*prop, pid_property_type);
            if (local && *local >= 0x8000 && *local <= 0xFFFF && type)
                _dynamic.emplace(static_cast<uint16_t>(*local),
                                 DynamicProperty{string(*prop, pid_meta_name).value_or(""), *type});
        }
    }
    for (const Object* t : meta.collection(pid_type_definitions)) {
        auto id = auid(*t, pid_meta_identification);
        if (!id) continue;
        FileType ft;
        // Stores the AUID that a rename or an enumeration refers to, and leaves the target as it
        // was when the reference is absent or not 16 bytes long.
        auto element = [&](uint16_t pid) {
            if (auto key = t->weak_key(pid); key && key->size() == 16) {
                ByteReader r(*key, t->big_endian);
                ft.target = r.auid();
            }
        };
        switch (meta_code(t->class_id)) {
        case 0x0204:
            ft.kind = FileType::Kind::integer;
            // The size is taken over unchecked; decode_as rejects anything but 1, 2, 4 or 8.
            ft.size = static_cast<int>(integer(*t, pid_integer_size).value_or(0));
            ft.is_signed = integer(*t, pid_integer_signed).value_or(0) != 0;
            break;
        case 0x020E:
            ft.kind = FileType::Kind::rename;
            element(pid_rename_type);
            break;
        case 0x020B:
            ft.kind = FileType::Kind::string;
            break;
        case 0x0207: {
            ft.kind = FileType::Kind::enumeration;
            element(pid_enum_element_type);
            auto names = t->data(pid_enum_names);
            auto values = t->data(pid_enum_values);
            if (names && values) {
                auto list = string_array(*names, t->big_endian);
                ByteReader r(*values, t->big_endian);
                for (const auto& n : list) {
                    // Names and 8-byte values pair up by position until either runs out: three
                    // names with 16 bytes of values give two pairs.
                    if (r.remaining() < 8) break;
                    ft.names.emplace_back(r.i64(), n);
                }
            }
            break;
        }
        case 0x0220: {
            ft.kind = FileType::Kind::ext_enum;
            auto names = t->data(pid_extenum_names);
            auto values = t->data(pid_extenum_values);
            if (names && values) {
                auto list = string_array(*names, t->big_endian);
                ByteReader r(*values, t->big_endian);
                for (const auto& n : list) {
                    // Here each value is a 16-byte AUID, and the first name given to an AUID
                    // stays.
                    if (r.remaining() < 16) break;
                    ft.ext_names.emplace(r.auid(), n);
                }
            }
            break;
        }
        // Other meta-classes are stored as Kind::other, for which decode_as returns nothing.
        default:
            break;
        }
        _types.emplace(*id, std::move(ft));
    }
}

const Object* Document::mob(const MobId& id) const {
    auto it = _mob_index.find(id);
    return it == _mob_index.end() ? nullptr : it->second;
}

const Object* Document::definition(const Auid& id) const {
    auto it = _definitions.find(id);
    return it == _definitions.end() ? nullptr : it->second;
}

const Object* Document::definition(std::optional<Bytes> key) const {
    // A key of another length, such as a 32-byte MobID, cannot name a definition.
    if (!key || key->size() != 16) return nullptr;
    ByteReader r(*key, false);
    return definition(r.auid());
}

// Climbs from the object's class through the file's parents to the first baseline class. If X
// derives from Y and Y from a baseline class, the third round returns that class's code.
uint16_t Document::class_code(const Object& obj) const {
    Auid c = obj.class_id;
    for (int i = 0; i < max_class_depth; ++i) {
        if (uint16_t code = baseline_code(c)) return code;
        auto it = _classes.find(c);
        if (it == _classes.end() || !it->second.parent) return cls_none;
        c = *it->second.parent;
    }
    return cls_none;
}

// Does not climb, unlike class_code: an object of a class defined in the file is reported under
// that class's own name, or its AUID when it has none.
std::string Document::class_name(const Object& obj) const {
    if (uint16_t code = baseline_code(obj.class_id)) return baseline_class_name(code);
    auto it = _classes.find(obj.class_id);
    if (it != _classes.end() && !it->second.name.empty()) return it->second.name;
    return obj.class_id.text();
}

std::string Document::property_name(uint16_t pid) const {
    // Ids from 0x8000 up are defined by the file itself; the lower ones have fixed meanings.
    if (pid < 0x8000) {
        const PropertyInfo* info = baseline_property(pid);
        return info ? info->name : "";
    }
    auto it = _dynamic.find(pid);
    return it == _dynamic.end() ? "" : it->second.name;
}

std::optional<otio::Any> Document::decode(const Object& obj, const Property& p) const {
    // Only plain data is decoded here; properties stored in another form give nothing.
    if (p.form != form_data) return std::nullopt;
    ByteReader r = obj.reader(p);
    try {
        if (p.pid < 0x8000) {
            const PropertyInfo* info = baseline_property(p.pid);
            return info ? decode_builtin(r, info->type) : std::nullopt;
        }
        auto it = _dynamic.find(p.pid);
        return it == _dynamic.end() ? std::nullopt : decode_as(r, it->second.type, 0);
    } catch (const convert::AafError&) {
        return std::nullopt;  // a damaged optional value is left out, not fatal
    }
}

std::optional<otio::Any> Document::decode_indirect(Bytes value) const {
    // The first byte gives the byte order, which applies to the type id and the value alike,
    // whatever the order of the enclosing object.
    if (value.empty() || (value[0] != 'L' && value[0] != 'B')) return std::nullopt;
    ByteReader r(value.subspan(1), value[0] == 'B');
    try {
        Auid type = r.auid();
        // The depth starts again at 0, but an indirect value nested in another has lost the order
        // byte and type id around it, so the nesting ends with the bytes.
        return decode_as(r, type, 0);
    } catch (const convert::AafError&) {
        return std::nullopt;
    }
}

std::optional<otio::Any> Document::decode_as(ByteReader& r, const Auid& type, int depth) const {
    // Built-in types come first, so a file cannot redefine them.
    if (Type t = builtin_type(type); t != Type::unknown) return decode_builtin(r, t);
    auto it = _types.find(type);
    if (it == _types.end() || depth > max_type_depth) return std::nullopt;
    const FileType& ft = it->second;
    switch (ft.kind) {
    case FileType::Kind::integer: {
        if (ft.size != 1 && ft.size != 2 && ft.size != 4 && ft.size != 8) return std::nullopt;
        uint64_t u = ft.size == 1 ? r.u8() : ft.size == 2 ? r.u16() : ft.size == 4 ? r.u32() : r.u64();
        if (!ft.is_signed) {
            if (u > static_cast<uint64_t>(INT64_MAX)) return std::optional<otio::Any>(std::in_place, fmt::format("{}", u));
            return std::optional<otio::Any>(std::in_place, static_cast<int64_t>(u));
        }
        // Extends the sign by moving the value to the top and back. For size 2 and 0xFFFE the
        // shift is 48: the bits become 0xFFFE000000000000 and return as -2. For size 8 the shift
        // is 0.
        int shift = 64 - 8 * ft.size;
        return std::optional<otio::Any>(std::in_place, static_cast<int64_t>(u << shift) >> shift);
    }
    case FileType::Kind::rename:
        return decode_as(r, ft.target, depth + 1);
    case FileType::Kind::string:
        return std::optional<otio::Any>(std::in_place, utf16_to_utf8(r.take(r.remaining()), r.big_endian()));
    case FileType::Kind::enumeration: {
        auto v = decode_as(r, ft.target, depth + 1);
        // An element value that is not an integer, such as a huge unsigned one kept as text,
        // cannot match a name and is passed on.
        if (!v || !v->is<int64_t>()) return v;
        int64_t n = *v->as<int64_t>();
        // An enumeration of exactly False and True, in that order, becomes a real boolean, with
        // any nonzero number counting as true.
        if (ft.names.size() == 2 && ft.names[0].second == "False" && ft.names[1].second == "True")
            return std::optional<otio::Any>(std::in_place, n != 0);
        for (const auto& [value, name] : ft.names)
            if (value == n) return std::optional<otio::Any>(std::in_place, name);
        // A number without a name is kept as a number.
        return v;
    }
    case FileType::Kind::ext_enum: {
        Auid v = r.auid();
        // The well-known name wins over the file's own; with neither, the AUID is given as text.
        if (auto n = ext_enum_name(v); !n.empty()) return std::optional<otio::Any>(std::in_place, n);
        auto e = ft.ext_names.find(v);
        return std::optional<otio::Any>(std::in_place, e != ft.ext_names.end() ? e->second : v.text());
    }
    case FileType::Kind::other:
        break;
    }
    return std::nullopt;
}

std::optional<otio::Any> Document::decode_builtin(ByteReader& r, Type type) const {
    if (type == Type::unknown) return std::nullopt;
    // The rest of the bytes go to decode_indirect because they carry their own byte order and
    // type.
    if (type == Type::indirect) return decode_indirect(r.take(r.remaining()));
    return plain_value(r, type);
}

std::optional<int64_t> Document::integer(const Object& obj, uint16_t pid) const {
    auto b = obj.data(pid);
    if (!b) return std::nullopt;
    ByteReader r(*b, obj.big_endian);
    // The length of the value decides its type: one and two bytes are unsigned, four and eight
    // signed. FF FF is thus 65535, but FF FF FF FF is -1.
    switch (b->size()) {
    case 1: return r.u8();
    case 2: return r.u16();
    case 4: return static_cast<int64_t>(r.i32());
    case 8: return r.i64();
    default: return std::nullopt;
    }
}

std::optional<std::string> Document::string(const Object& obj, uint16_t pid) const {
    auto b = obj.data(pid);
    if (!b) return std::nullopt;
    return utf16_to_utf8(*b, obj.big_endian);
}

std::optional<std::pair<int32_t, int32_t>> Document::rational(const Object& obj, uint16_t pid) const {
    auto b = obj.data(pid);
    // Only the length is checked; a zero or negative denominator is returned, so callers must test
    // it before dividing.
    if (!b || b->size() != 8) return std::nullopt;
    ByteReader r(*b, obj.big_endian);
    int32_t n = r.i32(), d = r.i32();
    return std::make_pair(n, d);
}

std::optional<MobId> Document::mob_id(const Object& obj, uint16_t pid) const {
    auto b = obj.data(pid);
    // The exact length is tested first, so a value of the wrong size is nothing instead of an
    // exception.
    if (!b || b->size() != 32) return std::nullopt;
    ByteReader r(*b, obj.big_endian);
    return r.mob_id();
}

std::optional<Auid> Document::auid(const Object& obj, uint16_t pid) const {
    auto b = obj.data(pid);
    if (!b || b->size() != 16) return std::nullopt;
    ByteReader r(*b, obj.big_endian);
    return r.auid();
}

} // namespace aaf
