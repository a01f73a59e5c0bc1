#pragma once
// The AAF object tree as stored: every object is a storage of the compound
// file whose class id is the object's class, with a "properties" stream and
// child storages for strong references. The whole tree except essence is read
// eagerly and bounded by the file's size.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aaf/bytes.h"
#include "aaf/compound_file.h"

namespace aaf {

// Stored forms of a property value.
enum Form : uint16_t {
    form_data = 0x82,
    form_strong = 0x22,
    form_strong_vector = 0x32,
    form_strong_set = 0x3A,
    form_weak = 0x02,
    form_weak_vector = 0x12,
    form_weak_set = 0x1A,
    form_stream = 0x42,
};

struct Property {
    uint16_t pid = 0;
    uint16_t form = 0;
    uint32_t offset = 0;
    uint16_t length = 0;
};

class Object {
public:
    Auid class_id;
    bool big_endian = false;
    std::string path;  // storage path inside the file, for messages
    std::vector<Property> properties;  // stored order
    std::vector<uint8_t> raw;          // the "properties" stream
    // Strong references: one element for a single reference, index order for collections.
    std::map<uint16_t, std::vector<std::unique_ptr<Object>>> children;
    // Keys of the embedded-essence set, whose objects are read only on request (ContentStorage only).
    std::vector<MobId> essence_mob_ids;
    // Data-stream properties: the directory entry of each stream, never opened here.
    std::map<uint16_t, uint32_t> streams;

    const Property* find(uint16_t pid) const;
    Bytes value(const Property& p) const { return Bytes(raw).subspan(p.offset, p.length); }
    ByteReader reader(const Property& p) const { return ByteReader(value(p), big_endian); }
    // The data value of a property, or nothing when absent or not plain data.
    std::optional<Bytes> data(uint16_t pid) const;
    const Object* strong(uint16_t pid) const;
    std::vector<const Object*> collection(uint16_t pid) const;
    // The key of a single weak reference (an AUID or a MobID), or nothing.
    std::optional<Bytes> weak_key(uint16_t pid) const;
};

// Reads the object tree of an AAF file. Throws convert::FileSystemError when the
// file cannot be opened and convert::AafError for anything damaged.
std::unique_ptr<Object> load_file(const std::string& path);
std::unique_ptr<Object> load_memory(const uint8_t* data, std::size_t size);

// The object tree with the objects of the embedded-essence set too, and the
// container kept open to read their streams.
struct OpenFile {
    std::unique_ptr<CompoundFile> container;
    std::unique_ptr<Object> root;
};
OpenFile load_file_with_essence(const std::string& path);

} // namespace aaf
