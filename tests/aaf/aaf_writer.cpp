/*
 * Builds an AAF object tree in memory and then writes it out through libgsf. The free functions
 * encode values as bytes and attach them to a node together with the child storages and index
 * streams they refer to, and the builder methods combine these into mobs, slots and segments. The
 * builder collects finished mobs and definitions in lists, each with a parallel list of keys, and
 * root() joins them under one root node, which write() walks depth first. Whatever belongs in the
 * file has to be added before root() is called, since it takes the lists as they stand.
 */
#include "aaf_writer.h"

#include <fmt/format.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

namespace aaftest {

namespace {

// The form tells how a property's value is to be read: data holds the value itself, strong, vector
// and set hold the UTF-16 name of a storage or collection, and weak holds a tag and a key.
constexpr uint16_t form_data = 0x82, form_strong = 0x22, form_vector = 0x32, form_set = 0x3A, form_weak = 0x02;

// Lowest byte first, so le(0x1234, 2) gives 34 12. Signed callers cast to unsigned first, which
// keeps the two's complement bits: i64(-1) becomes eight FF bytes.
Bytes le(uint64_t v, int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return b;
}

// Gives the 16 bytes as stored, with the leading fields already in little-endian order: code
// 0x1100 puts 01 01 00 11 in the middle. A non-zero `meta` takes that place instead, followed by
// two zero bytes, and `code` is then ignored.
Bytes class_auid(uint16_t code, uint16_t meta = 0) {
    Bytes b = {0x01, 0x01, 0x01, 0x0d};
    if (meta) {
        b = b + u16(meta) + u16(0);
    } else {
        b = b + u16(0x0101) + u16(code);
    }
    return b + Bytes{0x06, 0x0e, 0x2b, 0x34, 0x02, 0x06, 0x01, 0x01};
}

// A 4-byte header, then 6 bytes for each property, then all values in the same order. No offsets
// are stored, so a value is found by adding up the sizes before it: with values of 2 and 8 bytes
// they start at 16 and 18. Count and sizes are 16-bit fields, so a value must stay under 65536
// bytes; bulk data goes into a stream.
Bytes encode_properties(const Node& n) {
    Bytes out = {'L', 0x20};
    out = out + u16(static_cast<uint16_t>(n.props.size()));
    Bytes values;
    for (const auto& p : n.props) {
        out = out + u16(p.pid) + u16(p.form) + u16(static_cast<uint16_t>(p.value.size()));
        values = values + p.value;
    }
    return out + values;
}

bool write_stream(GsfOutfile* dir, const std::string& name, const Bytes& data) {
    GsfOutput* s = gsf_outfile_new_child(dir, name.c_str(), FALSE);
    if (!s) return false;
    // Empty data skips the write but still leaves a stream of length zero under that name.
    bool ok = data.empty() || gsf_output_write(s, data.size(), data.data());
    // The close comes first in the expression so that it runs even after a failed write.
    ok = gsf_output_close(s) && ok;
    g_object_unref(s);
    return ok;
}

// Recurses through the storages, so the nodes must not form a cycle; a node shared by two parents
// is written twice. The caller closes `dir`, after its children have been closed here.
bool write_node(GsfOutfile* dir, const Node& n) {
    if (n.class_id.size() == 16) gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(dir), n.class_id.data());
    // Raw properties replace the whole encoded stream, header included, which lets a test supply
    // bytes that encode_properties would not produce.
    bool ok = write_stream(dir, "properties", n.raw_properties.empty() ? encode_properties(n) : n.raw_properties);
    for (const auto& [name, data] : n.streams) ok = ok && write_stream(dir, name, data);
    for (const auto& [name, child] : n.storages) {
        GsfOutput* c = gsf_outfile_new_child(dir, name.c_str(), TRUE);
        if (!c) return false;
        // After an earlier failure the child's content is skipped, but the child is still closed
        // and released.
        ok = ok && write_node(GSF_OUTFILE(c), *child);
        ok = gsf_output_close(c) && ok;
        g_object_unref(c);
    }
    return ok;
}

} // namespace

// Bytes is an alias of a standard type, so argument-dependent lookup does not find this operator
// from outside the namespace.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes u8(uint8_t v) { return {v}; }
Bytes u16(uint16_t v) { return le(v, 2); }
Bytes u32(uint32_t v) { return le(v, 4); }
Bytes i64(int64_t v) { return le(static_cast<uint64_t>(v), 8); }
Bytes rational(int32_t n, int32_t d) { return le(static_cast<uint32_t>(n), 4) + le(static_cast<uint32_t>(d), 4); }

// Widens each char to one 16-bit unit, so only ASCII comes out right. "Mob" gives 4D 00 6F 00 62
// 00 00 00.
Bytes utf16(const std::string& ascii) {
    Bytes b;
    for (char c : ascii) b = b + u16(static_cast<uint8_t>(c));
    return b + u16(0);
}

// Expects 32 hex digits with lowercase letters; dashes are skipped wherever they stand, and
// nothing is validated.
Bytes auid(const char* text) {
    Bytes raw;
    int n = 0, v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p == '-') continue;
        v = v << 4 | (*p >= 'a' ? *p - 'a' + 10 : *p - '0');
        // Every second digit completes a byte.
        if (++n % 2 == 0) {
            raw.push_back(static_cast<uint8_t>(v));
            v = 0;
        }
    }
    // The first three fields (4, 2 and 2 bytes) are stored little-endian and the last eight bytes
    // as written: "01030202-0100-0000-060e-..." becomes 02 02 03 01 00 01 00 00 06 0e and so on.
    return Bytes{raw[3], raw[2], raw[1], raw[0], raw[5], raw[4], raw[7], raw[6]} + Bytes(raw.begin() + 8, raw.end());
}

// The type id takes 17 bytes with its lead byte, so an indirect 4-byte integer is 21 bytes long.
Bytes indirect(const char* type, const Bytes& value) { return Bytes{'L'} + auid(type) + value; }

NodePtr object(uint16_t class_code) {
    auto n = std::make_shared<Node>();
    n->class_id = class_auid(class_code);
    return n;
}

// Appends without looking for an existing `pid`. The order of calls is the order in the file, and
// operation_group relies on it.
void data(Node& n, uint16_t pid, Bytes value) { n.props.push_back({pid, form_data, std::move(value)}); }

// The property holds only the name; the child is found through the storage of the same name.
void strong(Node& n, uint16_t pid, const std::string& name, NodePtr child) {
    n.props.push_back({pid, form_strong, utf16(name)});
    n.storages.emplace_back(name, std::move(child));
}

void vector(Node& n, uint16_t pid, const std::string& name, const std::vector<NodePtr>& children) {
    n.props.push_back({pid, form_vector, utf16(name)});
    uint32_t count = static_cast<uint32_t>(children.size());
    // The header holds the count, the next unused local key and a fixed last word. Keys run from 0
    // without gaps, so the next unused one equals the count. An empty vector still gets this
    // 12-byte index.
    Bytes index = u32(count) + u32(count) + u32(0xFFFFFFFF);
    for (uint32_t i = 0; i < count; ++i) {
        index = index + u32(i);
        // The local key is in hex between braces, so element 10 of "Mobs-1901" would be
        // "Mobs-1901{a}". It must match the key put in the index.
        n.storages.emplace_back(fmt::format("{}{{{:x}}}", name, i), children[i]);
    }
    n.streams.emplace_back(name + " index", index);
}

// Needs one key for each child at the same position, all of the same length, because the index
// records a single key size.
void set(Node& n, uint16_t pid, const std::string& name, const std::vector<NodePtr>& children, uint16_t key_pid,
         const std::vector<Bytes>& keys) {
    n.props.push_back({pid, form_set, utf16(name)});
    uint32_t count = static_cast<uint32_t>(children.size());
    // An empty set has no key to measure and states the size of an AUID.
    uint8_t key_size = keys.empty() ? 16 : static_cast<uint8_t>(keys.front().size());
    Bytes index = u32(count) + u32(count) + u32(0xFFFFFFFF) + u16(key_pid) + u8(key_size);
    for (uint32_t i = 0; i < count; ++i) {
        // Each entry is the local key, a reference count of 1 and the unique key. Two mobs with
        // 32-byte ids give 15 + 2 * 40 = 95 bytes.
        index = index + u32(i) + u32(1) + keys[i];
        n.storages.emplace_back(fmt::format("{}{{{:x}}}", name, i), children[i]);
    }
    n.streams.emplace_back(name + " index", index);
}

namespace {
// The sets weak references point into, as paths from the root; a reference's tag is its path's index.
const std::vector<std::vector<uint16_t>> referenced_paths = {
    {0x0002, 0x3B04, 0x2605},  // Header, Dictionary, DataDefinitions
    {0x0002, 0x3B04, 0x2603},  // OperationDefinitions
    {0x0002, 0x3B04, 0x2609},  // InterpolationDefinitions
};

// The results are positions in referenced_paths, so the two must be changed together.
uint16_t reference_tag(uint16_t pid) {
    switch (pid) {
    case 0x0B01: return 1;  // OperationGroup::Operation
    case 0x4E01: return 2;  // VaryingValue::Interpolation
    default: return 0;      // Component::DataDefinition
    }
}

// The total counts the zero that ends each path: three paths of three pids give 12, and the stream
// is 1 + 2 + 4 + 24 = 31 bytes long.
Bytes referenced_properties() {
    Bytes paths;
    uint32_t pids = 0;
    for (const auto& path : referenced_paths) {
        for (uint16_t pid : path) paths = paths + u16(pid);
        paths = paths + u16(0);
        pids += static_cast<uint32_t>(path.size()) + 1;
    }
    return Bytes{0x4C} + u16(static_cast<uint16_t>(referenced_paths.size())) + u32(pids) + paths;
}
} // namespace

// The target is named by its key, not by its storage, so it may be added before or after the
// reference is made. With a 16-byte key the value takes 21 bytes.
void weak(Node& n, uint16_t pid, uint16_t key_pid, const Bytes& key) {
    n.props.push_back(
        {pid, form_weak, u16(reference_tag(pid)) + u16(key_pid) + u8(static_cast<uint8_t>(key.size())) + key});
}

bool write(const Node& root, const std::string& path, int sector_size) {
    gsf_init();
    GError* err = nullptr;
    GsfOutput* sink = gsf_output_stdio_new(path.c_str(), &err);
    if (!sink) {
        if (err) g_error_free(err);
        return false;
    }
    GsfOutfile* ole = gsf_outfile_msole_new_full(sink, static_cast<guint>(sector_size), 64);
    bool ok = ole && write_node(ole, root);
    if (ole) {
        // Closing is part of writing the compound file, so its failure counts, and it runs even
        // when a node failed.
        ok = gsf_output_close(GSF_OUTPUT(ole)) && ok;
        g_object_unref(ole);
    }
    g_object_unref(sink);  // closed with the compound file
    return ok;
}

// Registers the data definitions up front, so that the `dd_` kinds given to components have an
// entry in the dictionary.
AafBuilder::AafBuilder() {
    for (auto [id, name] : {std::pair{dd_picture, "Picture"}, std::pair{dd_sound, "Sound"},
                            std::pair{dd_timecode, "Timecode"}, std::pair{dd_marker, "DescriptiveMetadata"}}) {
        _data_defs.push_back(definition(0x1B00, id, name));
        _data_keys.push_back(auid(id));
    }
}

// The id in 0x1B01 is the key by which weak references find the definition; callers store the same
// bytes in their key list.
NodePtr AafBuilder::definition(uint16_t class_code, const char* id, const std::string& name) {
    auto d = object(class_code);
    data(*d, 0x1B01, auid(id));
    data(*d, 0x1B02, utf16(name));
    return d;
}

// 16 label bytes and 16 more, of which only the counter changes. Ids are unique within one builder
// and repeat from one builder to the next, so output is reproducible.
Bytes AafBuilder::new_mob_id() {
    Bytes label = {0x06, 0x0a, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0d, 0x11, 0x13, 0x00, 0x00, 0x00};
    return label + u32(_next_mob++) + u16(0x1234) + u16(0x5678) + Bytes{1, 2, 3, 4, 5, 6, 7, 8};
}

// The mob must carry exactly one 0x4401 property, as those made by mob() do; otherwise mobs and
// keys no longer line up in root().
void AafBuilder::add_mob(NodePtr mob) {
    for (const auto& p : mob->props)
        if (p.pid == 0x4401) _mob_keys.push_back(p.value);
    _mobs.push_back(std::move(mob));
}

void AafBuilder::add_operation(const char* id, const std::string& name) {
    _op_defs.push_back(definition(0x1C00, id, name));
    _op_keys.push_back(auid(id));
}

void AafBuilder::add_parameter(const char* id, const std::string& name) {
    _param_defs.push_back(definition(0x1D00, id, name));
    _param_keys.push_back(auid(id));
}

// `mob_id` is both a property of the essence object and its key in the set, so it should be used
// once.
void AafBuilder::embed_essence(const Bytes& mob_id, Bytes data) {
    _essence.push_back(mob_id);
    _essence_data.push_back(std::move(data));
}
void AafBuilder::add_dynamic_property(uint16_t pid, const std::string& name) { _dynamic.emplace_back(pid, name); }

namespace {
NodePtr mob(uint16_t code, const std::string& name, const Bytes& id, std::vector<NodePtr> slots) {
    auto m = object(code);
    data(*m, 0x4401, id);
    data(*m, 0x4402, utf16(name));
    vector(*m, 0x4403, "Slots-4403", slots);
    return m;
}
// A negative length leaves the length property out, while zero is written.
NodePtr component(uint16_t code, const char* kind, int64_t length) {
    auto c = object(code);
    weak(*c, 0x0201, 0x1B01, auid(kind));
    if (length >= 0) data(*c, 0x0202, i64(length));
    return c;
}
} // namespace

NodePtr AafBuilder::composition(const std::string& name, const Bytes& id, std::vector<NodePtr> slots, bool top) {
    auto m = mob(0x3500, name, id, std::move(slots));
    if (top) data(*m, 0x4408, auid("0d010102-0101-0700-060e-2b3404010101"));
    return m;
}

NodePtr AafBuilder::master_mob(const std::string& name, const Bytes& id, std::vector<NodePtr> slots) {
    return mob(0x3600, name, id, std::move(slots));
}

NodePtr AafBuilder::source_mob(const std::string& name, const Bytes& id, NodePtr descriptor, std::vector<NodePtr> slots) {
    auto m = mob(0x3700, name, id, std::move(slots));
    strong(*m, 0x4701, "EssenceDescription-4701", std::move(descriptor));
    return m;
}

// A zero `physical` and an empty name are left out of the file instead of being written as empty
// values.
NodePtr AafBuilder::slot(uint32_t id, int32_t num, int32_t den, NodePtr segment, int physical, const std::string& name) {
    auto s = object(0x3B00);
    data(*s, 0x4801, u32(id));
    if (!name.empty()) data(*s, 0x4802, utf16(name));
    strong(*s, 0x4803, "Segment-4803", std::move(segment));
    if (physical) data(*s, 0x4804, u32(static_cast<uint32_t>(physical)));
    data(*s, 0x4B01, rational(num, den));
    data(*s, 0x4B02, i64(0));
    return s;
}

// The rate goes under 0x4901 here, not under slot()'s 0x4B01.
NodePtr AafBuilder::event_slot(uint32_t id, int32_t num, int32_t den, NodePtr segment, int physical) {
    auto s = object(0x3900);
    data(*s, 0x4801, u32(id));
    strong(*s, 0x4803, "Segment-4803", std::move(segment));
    if (physical) data(*s, 0x4804, u32(static_cast<uint32_t>(physical)));
    data(*s, 0x4901, rational(num, den));
    return s;
}

// The length is summed from the components' encoded 0x0202 values, so lengths of 100 and 50 give
// 150. Those without the property, such as markers, add nothing. Changing a component afterwards
// does not update the total.
NodePtr AafBuilder::sequence(const char* kind, std::vector<NodePtr> components) {
    int64_t total = 0;
    for (const auto& c : components)
        for (const auto& p : c->props)
            if (p.pid == 0x0202)
                for (int i = 7; i >= 0; --i) total += static_cast<int64_t>(p.value[i]) << (8 * i);
    auto s = component(0x0F00, kind, total);
    vector(*s, 0x1001, "Components-1001", components);
    return s;
}

NodePtr AafBuilder::source_clip(const char* kind, int64_t length, int64_t start, const Bytes& mob_id, uint32_t slot_id) {
    auto c = component(0x1100, kind, length);
    data(*c, 0x1101, mob_id);
    data(*c, 0x1102, u32(slot_id));
    data(*c, 0x1201, i64(start));
    return c;
}

NodePtr AafBuilder::filler(const char* kind, int64_t length) { return component(0x0900, kind, length); }

NodePtr AafBuilder::timecode(int64_t start, uint16_t fps) {
    // The length is fixed, whatever the length of the other tracks.
    auto t = component(0x1400, dd_timecode, 1000000);
    data(*t, 0x1501, i64(start));
    data(*t, 0x1502, u16(fps));
    data(*t, 0x1503, u8(0));
    return t;
}

NodePtr AafBuilder::transition(const char* kind, int64_t length, int64_t cut, NodePtr og) {
    auto t = component(0x1700, kind, length);
    strong(*t, 0x1801, "OperationGroup-1801", std::move(og));
    data(*t, 0x1802, i64(cut));
    return t;
}

NodePtr AafBuilder::operation_group(const char* kind, int64_t length, const char* operation,
                                    std::vector<NodePtr> inputs, std::vector<NodePtr> parameters) {
    auto g = component(0x0A00, kind, length);
    weak(*g, 0x0B01, 0x1B01, auid(operation));
    // Without inputs the property is missing altogether, not an empty vector.
    if (!inputs.empty()) vector(*g, 0x0B02, "InputSegments-0b02", inputs);
    if (!parameters.empty()) {
        std::vector<Bytes> keys;
        // The key is the parameter's first property, so constant() and varying() must keep setting
        // 0x4C01 before anything else.
        for (const auto& p : parameters) keys.push_back(p->props.front().value);
        set(*g, 0x0B03, "Parameters-0b03", parameters, 0x4C01, keys);
    }
    return g;
}

NodePtr AafBuilder::constant(const char* definition, const Bytes& value) {
    auto p = object(0x3D00);
    data(*p, 0x4C01, auid(definition));
    data(*p, 0x4D01, value);
    return p;
}

NodePtr AafBuilder::varying(const char* definition,
                            const std::vector<std::pair<std::pair<int32_t, int32_t>, Bytes>>& points) {
    auto p = object(0x3E00);
    data(*p, 0x4C01, auid(definition));
    weak(*p, 0x4E01, 0x1B01, auid("5b6c85a4-0ede-11d3-80a9-006008143e6f"));
    std::vector<NodePtr> cps;
    // Points are written in the order given, without sorting. A time of {1, 2} is stored as the
    // fraction 1/2.
    for (const auto& [time, value] : points) {
        auto cp = object(0x1900);
        data(*cp, 0x1A02, value);
        data(*cp, 0x1A03, rational(time.first, time.second));
        cps.push_back(cp);
    }
    vector(*p, 0x4E02, "PointList-4e02", cps);
    return p;
}

NodePtr AafBuilder::selector(NodePtr selected, std::vector<NodePtr> alternates) {
    auto s = component(0x0E00, dd_sound, -1);
    strong(*s, 0x0F01, "Selected-0f01", std::move(selected));
    vector(*s, 0x0F02, "Alternates-0f02", alternates);
    return s;
}

NodePtr AafBuilder::marker(int64_t position, const std::string& comment, uint32_t described_slot) {
    auto m = component(0x4100, dd_marker, -1);
    data(*m, 0x0601, i64(position));
    data(*m, 0x0602, utf16(comment));
    data(*m, 0x6102, u32(described_slot));
    return m;
}

NodePtr AafBuilder::network_locator(const std::string& url) {
    auto l = object(0x3200);
    data(*l, 0x4001, utf16(url));
    return l;
}

NodePtr AafBuilder::tagged_value(const std::string& name, const Bytes& value) {
    auto t = object(0x3F00);
    data(*t, 0x5001, utf16(name));
    data(*t, 0x5003, value);
    return t;
}

// Builds new container objects at each call and leaves the lists alone, so it can be called again
// after more is added; mobs and definitions are shared between the trees.
NodePtr AafBuilder::root() {
    auto dictionary = object(0x2200);
    set(*dictionary, 0x2603, "OperationDefinitions-2603", _op_defs, 0x1B01, _op_keys);
    set(*dictionary, 0x2604, "ParameterDefinitions-2604", _param_defs, 0x1B01, _param_keys);
    set(*dictionary, 0x2605, "DataDefinitions-2605", _data_defs, 0x1B01, _data_keys);

    auto content = object(0x1800);
    set(*content, 0x1901, "Mobs-1901", _mobs, 0x4401, _mob_keys);
    if (!_essence.empty()) {
        std::vector<NodePtr> essence;
        for (std::size_t i = 0; i < _essence.size(); ++i) {
            auto e = object(0x2300);
            data(*e, 0x2701, _essence[i]);
            // The value names a stream on the same node instead of holding the data, so the name
            // must equal the one given to `streams` below.
            e->props.push_back({0x2702, 0x42, Bytes{0x55} + utf16("Data-2702")});
            e->streams.emplace_back("Data-2702", _essence_data[i]);
            essence.push_back(e);
        }
        set(*content, 0x1902, "EssenceData-1902", essence, 0x2701, _essence);
    }

    auto header = object(0x2F00);
    // Both bytes are the same, so the value reads alike in either byte order.
    data(*header, 0x3B01, u16(0x4949));
    strong(*header, 0x3B03, "Content-3b03", content);
    strong(*header, 0x3B04, "Dictionary-3b04", dictionary);

    auto meta = std::make_shared<Node>();
    meta->class_id = class_auid(0, 0x0225);
    if (!_dynamic.empty()) {
        auto cls = std::make_shared<Node>();
        cls->class_id = class_auid(0, 0x0201);
        data(*cls, 0x0005, auid("aaaaaaaa-0000-0000-0000-000000000001"));
        data(*cls, 0x0006, utf16("Mob"));
        std::vector<NodePtr> props;
        std::vector<Bytes> keys;
        for (const auto& [pid, name] : _dynamic) {
            auto p = std::make_shared<Node>();
            p->class_id = class_auid(0, 0x0202);
            Bytes id = auid("bbbbbbbb-0000-0000-0000-000000000000");
            // Only the low byte of the pid enters the id, so two dynamic properties need different
            // low bytes to get different keys.
            id[15] = static_cast<uint8_t>(pid);
            data(*p, 0x0005, id);
            data(*p, 0x0006, utf16(name));
            data(*p, 0x000B, auid("cccccccc-0000-0000-0000-000000000000"));
            data(*p, 0x000D, u16(pid));
            props.push_back(p);
            keys.push_back(id);
        }
        set(*cls, 0x0009, "Properties-9", props, 0x0005, keys);
        set(*meta, 0x0003, "ClassDefinitions-3", {cls}, 0x0005, {auid("aaaaaaaa-0000-0000-0000-000000000001")});
    } else {
        set(*meta, 0x0003, "ClassDefinitions-3", {}, 0x0005, {});
    }
    set(*meta, 0x0004, "TypeDefinitions-4", {}, 0x0005, {});

    auto root = std::make_shared<Node>();
    root->class_id = auid("b3b398a5-1c90-11d4-8053-080036210804");
    strong(*root, 0x0001, "MetaDictionary-1", meta);
    strong(*root, 0x0002, "Header-2", header);
    // Weak reference tags are looked up in this stream. Its paths start at this root with pid
    // 0x0002 and go on through 0x3B04, so those pids must stay as they are above.
    root->streams.emplace_back("referenced properties", referenced_properties());
    return root;
}

} // namespace aaftest
