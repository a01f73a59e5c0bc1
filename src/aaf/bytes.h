#pragma once
// Bounds-checked reading of AAF values: integers in either byte order,
// AUIDs, MobIDs, UTF-16 strings. Every overrun throws convert::AafError.
#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace aaf {

using Bytes = std::span<const uint8_t>;

// A 16-byte AUID in GUID field layout, always held little-endian here.
struct Auid {
    std::array<uint8_t, 16> b{};
    friend auto operator<=>(const Auid&, const Auid&) = default;
    bool is_zero() const;
    // "01030202-0100-0000-060e-2b3404010101"
    std::string text() const;
    // Parses the text form; for built-in tables.
    static Auid parse(const char* text);
};

// A 32-byte SMPTE UMID as stored (material number normalised to little-endian).
struct MobId {
    std::array<uint8_t, 32> b{};
    friend auto operator<=>(const MobId&, const MobId&) = default;
    bool is_zero() const;
    // "urn:smpte:umid:060a2b34.01010101.…"
    std::string text() const;
};

class ByteReader {
public:
    ByteReader(Bytes data, bool big_endian) : _data(data), _big(big_endian) {}

    std::size_t remaining() const { return _data.size() - _pos; }
    std::size_t position() const { return _pos; }
    bool big_endian() const { return _big; }
    Bytes take(std::size_t n);
    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    uint64_t u64();
    int8_t i8() { return static_cast<int8_t>(u8()); }
    int16_t i16() { return static_cast<int16_t>(u16()); }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    int64_t i64() { return static_cast<int64_t>(u64()); }
    Auid auid();
    MobId mob_id();

private:
    uint64_t unsigned_of(std::size_t n);
    Bytes _data;
    std::size_t _pos = 0;
    bool _big;
};

// UTF-16 code units to UTF-8, cut at the first NUL; an unterminated string
// runs to the end, an odd trailing byte is ignored, lone surrogates become U+FFFD.
std::string utf16_to_utf8(Bytes data, bool big_endian);

} // namespace aaf
