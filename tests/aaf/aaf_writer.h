#pragma once
// A minimal AAF writer for tests and benchmarks: objects as compound-file
// storages with "properties" streams, collections with index streams, written
// through libgsf. It writes only what the reader's tests need.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace aaftest {

using Bytes = std::vector<uint8_t>;

struct Node;
using NodePtr = std::shared_ptr<Node>;

struct Node {
    Bytes class_id;  // 16 bytes as stored
    struct Prop {
        uint16_t pid;
        uint16_t form;
        Bytes value;
    };
    std::vector<Prop> props;
    std::vector<std::pair<std::string, NodePtr>> storages;
    std::vector<std::pair<std::string, Bytes>> streams;
    Bytes raw_properties;  // when set, written instead of the encoded property index
    bool big_endian = false;
};

// Value encodings (little-endian).
Bytes u8(uint8_t v);
Bytes u16(uint16_t v);
Bytes u32(uint32_t v);
Bytes i64(int64_t v);
Bytes rational(int32_t n, int32_t d);
Bytes utf16(const std::string& ascii);  // with the terminating NUL
Bytes auid(const char* text);           // "01030202-0100-0000-060e-2b3404010101"
Bytes indirect(const char* type, const Bytes& value);
Bytes operator+(Bytes a, const Bytes& b);

// Type ids of indirect values.
inline constexpr const char* type_int32 = "01010700-0000-0000-060e-2b3401040101";
inline constexpr const char* type_rational = "03010100-0000-0000-060e-2b3401040101";
inline constexpr const char* type_string = "01100200-0000-0000-060e-2b3401040101";

// Data definitions.
inline constexpr const char* dd_picture = "01030202-0100-0000-060e-2b3404010101";
inline constexpr const char* dd_sound = "01030202-0200-0000-060e-2b3404010101";
inline constexpr const char* dd_timecode = "01030201-0100-0000-060e-2b3404010101";
inline constexpr const char* dd_marker = "01030201-1000-0000-060e-2b3404010101";

// A baseline object of class code HHLL (0x1100 SourceClip).
NodePtr object(uint16_t class_code);
void data(Node& n, uint16_t pid, Bytes value);
void strong(Node& n, uint16_t pid, const std::string& name, NodePtr child);
void vector(Node& n, uint16_t pid, const std::string& name, const std::vector<NodePtr>& children);
// A set keyed by 16-byte AUIDs or 32-byte MobIDs.
void set(Node& n, uint16_t pid, const std::string& name, const std::vector<NodePtr>& children, uint16_t key_pid,
         const std::vector<Bytes>& keys);
void weak(Node& n, uint16_t pid, uint16_t key_pid, const Bytes& key);

// Writes the tree with the root at the top; false when libgsf refuses.
bool write(const Node& root, const std::string& path, int sector_size = 4096);

// A file under construction: dictionary, mobs and the pieces of a timeline.
class AafBuilder {
public:
    AafBuilder();
    Bytes new_mob_id();
    static Bytes zero_mob_id() { return Bytes(32, 0); }

    void add_mob(NodePtr mob);
    void add_operation(const char* id, const std::string& name);
    void add_parameter(const char* id, const std::string& name);
    // Essence of a file source mob kept in the file: `data` as its stream.
    void embed_essence(const Bytes& mob_id, Bytes data = Bytes(100, 0xAB));
    // Declares a dynamic property of the file.
    void add_dynamic_property(uint16_t pid, const std::string& name);

    NodePtr composition(const std::string& name, const Bytes& id, std::vector<NodePtr> slots, bool top_level = true);
    NodePtr master_mob(const std::string& name, const Bytes& id, std::vector<NodePtr> slots);
    NodePtr source_mob(const std::string& name, const Bytes& id, NodePtr descriptor, std::vector<NodePtr> slots);
    NodePtr slot(uint32_t id, int32_t rate_num, int32_t rate_den, NodePtr segment, int physical = 0,
                 const std::string& name = "");
    NodePtr event_slot(uint32_t id, int32_t rate_num, int32_t rate_den, NodePtr segment, int physical = 0);
    NodePtr sequence(const char* kind, std::vector<NodePtr> components);
    NodePtr source_clip(const char* kind, int64_t length, int64_t start, const Bytes& mob_id, uint32_t slot_id);
    NodePtr filler(const char* kind, int64_t length);
    NodePtr timecode(int64_t start, uint16_t fps);
    NodePtr transition(const char* kind, int64_t length, int64_t cut, NodePtr operation_group);
    NodePtr operation_group(const char* kind, int64_t length, const char* operation, std::vector<NodePtr> inputs,
                            std::vector<NodePtr> parameters);
    NodePtr constant(const char* definition, const Bytes& indirect_value);
    NodePtr varying(const char* definition, const std::vector<std::pair<std::pair<int32_t, int32_t>, Bytes>>& points);
    NodePtr selector(NodePtr selected, std::vector<NodePtr> alternates);
    NodePtr marker(int64_t position, const std::string& comment, uint32_t described_slot);
    NodePtr network_locator(const std::string& url);
    NodePtr tagged_value(const std::string& name, const Bytes& indirect_value);

    NodePtr root();
    bool write(const std::string& path, int sector_size = 4096) { return aaftest::write(*root(), path, sector_size); }

private:
    NodePtr definition(uint16_t class_code, const char* id, const std::string& name);

    std::vector<NodePtr> _mobs;
    std::vector<Bytes> _mob_keys;
    std::vector<NodePtr> _data_defs, _op_defs, _param_defs;
    std::vector<Bytes> _data_keys, _op_keys, _param_keys;
    std::vector<Bytes> _essence;
    std::vector<Bytes> _essence_data;
    std::vector<std::pair<uint16_t, std::string>> _dynamic;
    uint32_t _next_mob = 1;
};

} // namespace aaftest
