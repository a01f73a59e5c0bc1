/*
 * Builds a tree of Object nodes from a compound file, depth first from storage 0. Loader::load
 * parses a storage's "properties" stream, then load_children turns its strong references into
 * child storage names and calls load again. One Loader serves one tree, since its object budget is
 * shared by the whole recursion. The Object accessors at the end search what was loaded and report
 * absence as null, nullopt or an empty vector, while the loader throws AafError on the damage it
 * detects.
 */
#include "aaf/object.h"

#include <fmt/format.h>

#include <cstring>
#include <unordered_map>

#include "aaf/compound_file.h"
#include "aaf/model.h"
#include "base/errors.h"

namespace aaf {

namespace {

// The root is depth 0, so depth 100 still loads and 101 throws.
constexpr int max_depth = 100;

convert::AafError damaged(const std::string& what) { return convert::AafError(what); }

using Children = std::unordered_map<std::string, uint32_t>;

class Loader {
public:
    // One object per 64 bytes of file plus 1024: a file of 64000 bytes may load 2024 objects. An
    // index can list the same key repeatedly and each listing loads the storage again, so the
    // number of storages alone would not bound the work.
    Loader(const CompoundFile& file, bool with_essence)
        : _file(file), _budget(file.file_size() / 64 + 1024), _with_essence(with_essence) {}

    std::unique_ptr<Object> load(uint32_t storage, std::string path, int depth);

private:
    std::vector<uint8_t> read_stream(const Children& children, const std::string& name, const std::string& path);
    uint32_t find_storage(const Children& children, const std::string& name, const std::string& path);
    void load_children(Object& obj, const Children& children, const Property& p, int depth);
    std::vector<MobId> essence_keys(const Children& children, const std::string& name, bool big_endian);

    const CompoundFile& _file;
    std::size_t _budget;
    bool _with_essence;
};

std::vector<uint8_t> Loader::read_stream(const Children& children, const std::string& name, const std::string& path) {
    auto it = children.find(name);
    if (it == children.end()) throw damaged(fmt::format("stream '{}/{}' is missing", path, name));
    if (_file.entry(it->second).type != 2)
        throw damaged(fmt::format("'{}/{}' is a storage where a stream was expected", path, name));
    return _file.read_stream(it->second);
}

uint32_t Loader::find_storage(const Children& children, const std::string& name, const std::string& path) {
    auto it = children.find(name);
    if (it == children.end()) throw damaged(fmt::format("object '{}/{}' is missing", path, name));
    if (_file.entry(it->second).type != 1)
        throw damaged(fmt::format("'{}/{}' is a stream where an object was expected", path, name));
    return it->second;
}

// The MobIDs that key the embedded-essence set, read from its index alone.
std::vector<MobId> Loader::essence_keys(const Children& children, const std::string& name, bool big_endian) {
    std::vector<MobId> keys;
    if (!children.count(name + " index")) return keys;
    std::vector<uint8_t> index = read_stream(children, name + " index", "");
    ByteReader r(Bytes(index), big_endian);
    // The header is 15 bytes: count (4), ten skipped bytes and the key size (1). Each entry is
    // then 8 bytes plus a 32-byte key, hence the 40 below. A short index yields the keys read so
    // far instead of an error.
    if (r.remaining() < 15) return keys;
    uint32_t count = r.u32();
    r.take(10);
    if (r.u8() != 32) return keys;
    for (uint32_t i = 0; i < count && r.remaining() >= 40; ++i) {
        r.take(8);
        keys.push_back(r.mob_id());
    }
    return keys;
}

std::unique_ptr<Object> Loader::load(uint32_t storage, std::string path, int depth) {
    if (depth > max_depth) throw damaged(fmt::format("objects nest deeper than {} levels at '{}'", max_depth, path));
    if (_budget == 0) throw damaged(fmt::format("more objects than a file of {} bytes can hold", _file.file_size()));
    --_budget;

    auto obj = std::make_unique<Object>();
    obj->path = path.empty() ? "/" : path;
    obj->class_id.b = _file.entry(storage).class_id;
    Children children = _file.children(storage);
    obj->raw = read_stream(children, "properties", path);

    const auto& raw = obj->raw;
    if (raw.size() < 4) throw damaged(fmt::format("property index of '{}' is truncated", obj->path));
    if (raw[0] != 'L' && raw[0] != 'B')
        throw damaged(fmt::format("property index of '{}' has unknown byte order 0x{:02x}", obj->path, raw[0]));
    obj->big_endian = raw[0] == 'B';
    ByteReader r(Bytes(raw), obj->big_endian);
    r.take(2);
    std::size_t count = r.u16();
    if (4 + 6 * count > raw.size())
        throw damaged(fmt::format("property index of '{}' lists {} entries in {} bytes", obj->path, count, raw.size()));
    // Values follow the index back to back, so their offsets are running sums. Three entries of
    // lengths 16, 8 and 4 start at 22, 38 and 46, and the stream must hold at least 50 bytes.
    std::size_t offset = 4 + 6 * count;
    for (std::size_t i = 0; i < count; ++i) {
        Property p;
        p.pid = r.u16();
        p.form = r.u16();
        p.length = r.u16();
        p.offset = static_cast<uint32_t>(offset);
        offset += p.length;
        // Object::value takes its subspan without a check of its own and relies on this one.
        if (offset > raw.size())
            throw damaged(fmt::format("property 0x{:04x} of '{}' runs past the end of its stream", p.pid, obj->path));
        obj->properties.push_back(p);
    }
    for (const Property& p : obj->properties) {
        load_children(*obj, children, p, depth);
        if (p.form != form_stream || p.length < 1) continue;
        // The value's first byte is not part of the name, hence the length test above. A name that
        // matches no stream is not an error; the property just gets no entry in streams.
        auto stream = children.find(utf16_to_utf8(obj->value(p).subspan(1), obj->big_endian));
        if (stream != children.end() && _file.entry(stream->second).type == 2) obj->streams[p.pid] = stream->second;
    }
    return obj;
}

void Loader::load_children(Object& obj, const Children& children, const Property& p, int depth) {
    if (p.form != form_strong && p.form != form_strong_vector && p.form != form_strong_set) return;
    std::string name = utf16_to_utf8(obj.value(p), obj.big_endian);
    if (name.empty()) throw damaged(fmt::format("property 0x{:04x} of '{}' names no object", p.pid, obj.path));
    std::string base = obj.path == "/" ? "" : obj.path;
    if (p.pid == pid_essence_data) {
        obj.essence_mob_ids = essence_keys(children, name, obj.big_endian);
        // Returning before the slot is created leaves collection() empty for this property,
        // although the keys are already recorded.
        if (!_with_essence) return;
    }
    auto& slot = obj.children[p.pid];
    if (p.form == form_strong) {
        slot.push_back(load(find_storage(children, name, base), base + "/" + name, depth + 1));
        return;
    }
    std::vector<uint8_t> index = read_stream(children, name + " index", base);
    ByteReader r(Bytes(index), obj.big_endian);
    uint32_t count = r.u32();
    r.take(8);  // first and last free keys
    // Bytes per index entry: 4 in a vector, the element's key alone. A set adds a 4-byte count and
    // its key, so 16-byte keys give skip 20 and entry 24.
    std::size_t entry = 4, skip = 0;
    if (p.form == form_strong_set) {
        r.take(2);  // key pid
        skip = 4 + r.u8();  // reference count, then the key
        entry += skip;
    }
    // Dividing avoids the overflow that count * entry could hit, and rejects a false count before
    // any element is loaded.
    if (count > r.remaining() / entry)
        throw damaged(fmt::format("index of '{}/{}' lists {} elements in {} bytes", base, name, count, index.size()));
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t key = r.u32();
        r.take(skip);
        // The key is appended in lowercase hex without padding: name "Slots" and key 26 give
        // "Slots{1a}".
        std::string element = fmt::format("{}{{{:x}}}", name, key);
        slot.push_back(load(find_storage(children, element, base), base + "/" + element, depth + 1));
    }
}

std::unique_ptr<Object> load_root(const CompoundFile& file) { return Loader(file, false).load(0, "", 0); }

} // namespace

const Property* Object::find(uint16_t pid) const {
    for (const Property& p : properties)
        if (p.pid == pid) return &p;
    return nullptr;
}

std::optional<Bytes> Object::data(uint16_t pid) const {
    const Property* p = find(pid);
    if (!p || p->form != form_data) return std::nullopt;
    return value(*p);
}

const Object* Object::strong(uint16_t pid) const {
    auto it = children.find(pid);
    const Property* p = find(pid);
    // The stored form is checked too, so a collection is never passed off as a single reference;
    // collection() makes the opposite check.
    if (it == children.end() || !p || p->form != form_strong || it->second.empty()) return nullptr;
    return it->second.front().get();
}

std::vector<const Object*> Object::collection(uint16_t pid) const {
    std::vector<const Object*> out;
    auto it = children.find(pid);
    const Property* p = find(pid);
    if (it == children.end() || !p || p->form == form_strong) return out;
    for (const auto& c : it->second) out.push_back(c.get());
    return out;
}

// The value is 4 skipped bytes, a size byte and the key, so a 16-byte key needs 21 bytes. A size
// larger than what is left gives nothing, as do weak vectors and sets.
std::optional<Bytes> Object::weak_key(uint16_t pid) const {
    const Property* p = find(pid);
    if (!p || p->form != form_weak) return std::nullopt;
    ByteReader r = reader(*p);
    if (r.remaining() < 5) return std::nullopt;
    r.take(4);  // tag and key pid
    std::size_t size = r.u8();
    if (size > r.remaining()) return std::nullopt;
    return r.take(size);
}

// The container is gone once this returns, so the entry numbers in streams can't be read through
// it; load_file_with_essence keeps it open for that.
std::unique_ptr<Object> load_file(const std::string& path) { return load_root(*CompoundFile::open_file(path)); }

std::unique_ptr<Object> load_memory(const uint8_t* data, std::size_t size) {
    return load_root(*CompoundFile::open_memory(data, size));
}

OpenFile load_file_with_essence(const std::string& path) {
    OpenFile opened;
    // The container must be opened first because the Loader holds a reference to it.
    opened.container = CompoundFile::open_file(path);
    opened.root = Loader(*opened.container, true).load(0, "", 0);
    return opened;
}

} // namespace aaf
