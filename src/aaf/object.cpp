#include "aaf/object.h"

#include <fmt/format.h>
#include <glib.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-utils.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "convert/errors.h"

namespace aaf {

namespace {

constexpr int max_depth = 100;
constexpr uint16_t pid_essence_data = 0x1902;  // ContentStorage::EssenceData: never read

struct GObjectUnref {
    void operator()(void* p) const {
        if (p) g_object_unref(p);
    }
};
using InputPtr = std::unique_ptr<GsfInput, GObjectUnref>;

// Damaged files make libgsf and GLib log warnings; the reader reports its own errors.
void silence_glib() {
    static std::once_flag once;
    std::call_once(once, [] {
        gsf_init();
        g_log_set_default_handler([](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    });
}

convert::AafError damaged(const std::string& what) { return convert::AafError(what); }

class Loader {
public:
    explicit Loader(uint64_t file_size) : _file_size(file_size), _budget(file_size / 64 + 1024) {}

    std::unique_ptr<Object> load(GsfInfile* storage, std::string path, int depth);

private:
    std::vector<uint8_t> read_stream(GsfInfile* storage, const std::string& name, const std::string& path);
    InputPtr open_storage(GsfInfile* parent, const std::string& name, const std::string& path);
    void load_children(Object& obj, GsfInfile* storage, const Property& p, int depth);
    std::vector<MobId> essence_keys(GsfInfile* storage, const std::string& name);

    uint64_t _file_size;
    std::size_t _budget;
};

std::vector<uint8_t> Loader::read_stream(GsfInfile* storage, const std::string& name, const std::string& path) {
    InputPtr in(gsf_infile_child_by_name(storage, name.c_str()));
    if (!in) throw damaged(fmt::format("stream '{}/{}' is missing", path, name));
    if (GSF_IS_INFILE(in.get()) && gsf_infile_num_children(GSF_INFILE(in.get())) >= 0)
        throw damaged(fmt::format("'{}/{}' is a storage where a stream was expected", path, name));
    gsf_off_t size = gsf_input_size(in.get());
    if (size < 0 || static_cast<uint64_t>(size) > _file_size)
        throw damaged(fmt::format("stream '{}/{}' claims {} bytes in a file of {}", path, name, size, _file_size));
    std::vector<uint8_t> buf(static_cast<std::size_t>(size));
    if (size > 0 && !gsf_input_read(in.get(), buf.size(), buf.data()))
        throw damaged(fmt::format("stream '{}/{}' cannot be read", path, name));
    return buf;
}

InputPtr Loader::open_storage(GsfInfile* parent, const std::string& name, const std::string& path) {
    InputPtr in(gsf_infile_child_by_name(parent, name.c_str()));
    if (!in) throw damaged(fmt::format("object '{}/{}' is missing", path, name));
    if (!GSF_IS_INFILE_MSOLE(in.get()) || gsf_infile_num_children(GSF_INFILE(in.get())) < 0)
        throw damaged(fmt::format("'{}/{}' is a stream where an object was expected", path, name));
    return in;
}

// The MobIDs that key the embedded-essence set, read from its index alone.
std::vector<MobId> Loader::essence_keys(GsfInfile* storage, const std::string& name) {
    std::vector<MobId> keys;
    InputPtr probe(gsf_infile_child_by_name(storage, (name + " index").c_str()));
    if (!probe) return keys;
    std::vector<uint8_t> index = read_stream(storage, name + " index", "");
    ByteReader r(Bytes(index), false);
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

std::unique_ptr<Object> Loader::load(GsfInfile* storage, std::string path, int depth) {
    if (depth > max_depth) throw damaged(fmt::format("objects nest deeper than {} levels at '{}'", max_depth, path));
    if (_budget == 0) throw damaged(fmt::format("more objects than a file of {} bytes can hold", _file_size));
    --_budget;

    auto obj = std::make_unique<Object>();
    obj->path = path.empty() ? "/" : path;
    if (!gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(storage), obj->class_id.b.data()))
        throw damaged(fmt::format("object '{}' has no class id", obj->path));
    obj->raw = read_stream(storage, "properties", path);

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
    std::size_t offset = 4 + 6 * count;
    for (std::size_t i = 0; i < count; ++i) {
        Property p;
        p.pid = r.u16();
        p.form = r.u16();
        p.length = r.u16();
        p.offset = static_cast<uint32_t>(offset);
        offset += p.length;
        if (offset > raw.size())
            throw damaged(fmt::format("property 0x{:04x} of '{}' runs past the end of its stream", p.pid, obj->path));
        obj->properties.push_back(p);
    }
    for (const Property& p : obj->properties) load_children(*obj, storage, p, depth);
    return obj;
}

void Loader::load_children(Object& obj, GsfInfile* storage, const Property& p, int depth) {
    if (p.form != form_strong && p.form != form_strong_vector && p.form != form_strong_set) return;
    std::string name = utf16_to_utf8(obj.value(p), obj.big_endian);
    if (name.empty()) throw damaged(fmt::format("property 0x{:04x} of '{}' names no object", p.pid, obj.path));
    std::string base = obj.path == "/" ? "" : obj.path;
    if (p.pid == pid_essence_data) {
        obj.essence_mob_ids = essence_keys(storage, name);
        return;
    }
    auto& slot = obj.children[p.pid];
    if (p.form == form_strong) {
        InputPtr child = open_storage(storage, name, base);
        slot.push_back(load(GSF_INFILE(child.get()), base + "/" + name, depth + 1));
        return;
    }
    std::vector<uint8_t> index = read_stream(storage, name + " index", base);
    ByteReader r(Bytes(index), obj.big_endian);
    uint32_t count = r.u32();
    r.take(8);  // first and last free keys
    std::size_t entry = 4, skip = 0;
    if (p.form == form_strong_set) {
        r.take(2);  // key pid
        skip = 4 + r.u8();  // reference count, then the key
        entry += skip;
    }
    if (count > r.remaining() / entry)
        throw damaged(fmt::format("index of '{}/{}' lists {} elements in {} bytes", base, name, count, index.size()));
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t key = r.u32();
        r.take(skip);
        std::string element = fmt::format("{}{{{:x}}}", name, key);
        InputPtr child = open_storage(storage, element, base);
        slot.push_back(load(GSF_INFILE(child.get()), base + "/" + element, depth + 1));
    }
}

std::unique_ptr<Object> load_root(GsfInput* input, uint64_t size) {
    GError* err = nullptr;
    InputPtr root(reinterpret_cast<GsfInput*>(gsf_infile_msole_new(input, &err)));
    if (!root) {
        std::string why = err && err->message ? err->message : "unreadable";
        if (err) g_error_free(err);
        throw damaged("not an AAF file: the compound-file container cannot be read (" + why + ")");
    }
    return Loader(size).load(GSF_INFILE(root.get()), "", 0);
}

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

std::unique_ptr<Object> load_file(const std::string& path) {
    silence_glib();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw convert::FileSystemError(fmt::format("cannot open '{}': {}", path, std::strerror(errno)), errno);
    struct stat st {};
    int rc = ::fstat(fd, &st);
    int fstat_errno = errno;
    ::close(fd);
    if (rc != 0) throw convert::FileSystemError(fmt::format("cannot read '{}': {}", path, std::strerror(fstat_errno)), fstat_errno);
    if (S_ISDIR(st.st_mode))
        throw convert::FileSystemError(fmt::format("cannot read '{}': {}", path, std::strerror(EISDIR)), EISDIR);
    GError* err = nullptr;
    InputPtr input(gsf_input_stdio_new(path.c_str(), &err));
    if (!input) {
        std::string why = err && err->message ? err->message : "unreadable";
        if (err) g_error_free(err);
        throw convert::FileSystemError(fmt::format("cannot read '{}': {}", path, why), EIO);
    }
    return load_root(input.get(), static_cast<uint64_t>(gsf_input_size(input.get())));
}

std::unique_ptr<Object> load_memory(const uint8_t* data, std::size_t size) {
    silence_glib();
    InputPtr input(gsf_input_memory_new(data, static_cast<gsf_off_t>(size), FALSE));
    if (!input) throw damaged("not an AAF file: empty input");
    return load_root(input.get(), size);
}

} // namespace aaf
