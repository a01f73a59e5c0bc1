/*
 * Decodes the raw bytes of AAF values and formats ids as text. ByteReader's reads all go through
 * take, which checks the length and then advances the position. AUIDs and the second half of
 * MobIDs also pass through read_guid, which stores their integer fields little-endian whatever the
 * input's byte order. The text functions and the bytewise comparisons depend on that single
 * layout.
 */
#include "aaf/bytes.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "base/errors.h"
#include "text/utf8.h"

namespace aaf {

namespace {

// The cast makes the top byte unsigned before the shift, so it never lands in the sign bit of an
// int.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

std::string hex(const uint8_t* p, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += fmt::format("{:02x}", p[i]);
    return s;
}

// Reads a GUID's Data1..Data3 in the given order and stores them little-endian.
void read_guid(ByteReader& r, uint8_t* out) {
    // Reading the fields as integers undoes the reader's byte order: big-endian 06 0e 2b 34
    // becomes 0x060e2b34 and is stored as 34 2b 0e 06.
    uint32_t d1 = r.u32();
    uint16_t d2 = r.u16(), d3 = r.u16();
    const uint8_t le[8] = {uint8_t(d1), uint8_t(d1 >> 8), uint8_t(d1 >> 16), uint8_t(d1 >> 24),
                           uint8_t(d2), uint8_t(d2 >> 8), uint8_t(d3), uint8_t(d3 >> 8)};
    std::memcpy(out, le, 8);
    // The last eight bytes are a plain byte array, so they are copied in order.
    Bytes d4 = r.take(8);
    std::memcpy(out + 8, d4.data(), 8);
}

} // namespace

bool Auid::is_zero() const { return std::all_of(b.begin(), b.end(), [](uint8_t x) { return x == 0; }); }

std::string Auid::text() const {
    return fmt::format("{:08x}-{:04x}-{:04x}-{}-{}", le32(b.data()), le16(b.data() + 4), le16(b.data() + 6),
                       hex(b.data() + 8, 2), hex(b.data() + 10, 6));
}

// Expects lower-case hex digits and dashes and does not validate them. Reading stops after 32
// digits, and shorter text leaves the remaining bytes zero.
Auid Auid::parse(const char* text) {
    uint8_t raw[16] = {};
    int n = 0;
    for (const char* p = text; *p && n < 32; ++p) {
        if (*p == '-') continue;
        int v = (*p >= 'a') ? *p - 'a' + 10 : *p - '0';
        raw[n / 2] = static_cast<uint8_t>(raw[n / 2] << 4 | v);
        ++n;
    }
    // raw holds Data1..Data3 big-endian as written; store them little-endian.
    Auid a;
    // Reverses each integer field: "01030202" is read as 01 03 02 02 and stored as 02 02 03 01.
    const int order[8] = {3, 2, 1, 0, 5, 4, 7, 6};
    for (int i = 0; i < 8; ++i) a.b[i] = raw[order[i]];
    std::memcpy(a.b.data() + 8, raw + 8, 8);
    return a;
}

bool MobId::is_zero() const { return std::all_of(b.begin(), b.end(), [](uint8_t x) { return x == 0; }); }

std::string MobId::text() const {
    const uint8_t* m = b.data() + 16;  // material number: Data1..3 little-endian, then Data4
    std::string d1 = fmt::format("{:08x}", le32(m));
    std::string d23 = fmt::format("{:04x}{:04x}", le16(m + 4), le16(m + 6));
    std::string tail = hex(m + 8, 4) + "." + hex(m + 12, 4);
    // An Avid material number is itself a SMPTE label: it is printed label half first.
    static const uint8_t smpte[6] = {0x06, 0x0e, 0x2b, 0x34, 0x7f, 0x7f};
    bool swapped = b[11] == 0x00 && std::memcmp(m + 8, smpte, 6) == 0;
    // The swap exchanges the two printed halves; the stored bytes stay as they are.
    std::string material = swapped ? tail + "." + d1 + "." + d23 : d1 + "." + d23 + "." + tail;
    return "urn:smpte:umid:" + hex(b.data(), 4) + "." + hex(b.data() + 4, 4) + "." + hex(b.data() + 8, 4) + "." +
           hex(b.data() + 12, 4) + "." + material;
}

Bytes ByteReader::take(std::size_t n) {
    // Compared with what remains, not as _pos + n, which could wrap for a huge n. The result is a
    // view, so the underlying bytes must outlive it.
    if (n > remaining())
        throw convert::AafError(fmt::format("value ends early: {} bytes wanted at offset {}, {} left", n, _pos,
                                            remaining()));
    Bytes out = _data.subspan(_pos, n);
    _pos += n;
    return out;
}

uint64_t ByteReader::unsigned_of(std::size_t n) {
    Bytes raw = take(n);
    uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Visits the most significant byte first in either order: little-endian 34 12 takes index
        // 1, then 0, and gives 0x1234.
        std::size_t at = _big ? i : n - 1 - i;
        v = v << 8 | raw[at];
    }
    return v;
}

uint8_t ByteReader::u8() { return static_cast<uint8_t>(unsigned_of(1)); }
uint16_t ByteReader::u16() { return static_cast<uint16_t>(unsigned_of(2)); }
uint32_t ByteReader::u32() { return static_cast<uint32_t>(unsigned_of(4)); }
uint64_t ByteReader::u64() { return unsigned_of(8); }

Auid ByteReader::auid() {
    Auid a;
    read_guid(*this, a.b.data());
    return a;
}

MobId ByteReader::mob_id() {
    MobId id;
    // The first half has no integer fields to reorder and is kept as stored.
    Bytes head = take(16);
    std::memcpy(id.b.data(), head.data(), 16);
    read_guid(*this, id.b.data() + 16);
    return id;
}

std::string utf16_to_utf8(Bytes data, bool big_endian) {
    std::string out;
    auto unit = [&](std::size_t i) -> uint32_t {
        return big_endian ? (data[2 * i] << 8 | data[2 * i + 1]) : (data[2 * i] | data[2 * i + 1] << 8);
    };
    std::size_t n = data.size() / 2;
    for (std::size_t i = 0; i < n; ++i) {
        uint32_t c = unit(i);
        if (c == 0) break;
        // A valid pair becomes one code point and the extra increment skips its second half: D83D
        // DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The i + 1 < n test keeps a high surrogate
        // at the end from reading past the data.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        text::append_utf8(out, c);
    }
    return out;
}

} // namespace aaf
