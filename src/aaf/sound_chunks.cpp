/*
 * Lists the chunks at the head of a RIFF or FORM sound file and extracts single bodies. chunks_of
 * records where each body lies without reading it, find picks one by id, and body_in copies it if
 * the head holds it whole; declared_channels chains the three. Absence is reported as null or
 * nullopt.
 */
#include "aaf/sound_chunks.h"

#include <algorithm>
#include <cstring>

namespace aaf {

namespace {

// Chunk walks stop here: real headers hold a handful of chunks.
constexpr std::size_t max_chunks = 256;

} // namespace

// The caller must guarantee four readable bytes. Widening first keeps a top byte of 0x80 or more
// from overflowing a signed int.
uint32_t read32(const uint8_t* p, bool big) {
    return big ? uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]
               : uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

uint16_t read16(const uint8_t* p, bool big) {
    return static_cast<uint16_t>(big ? p[0] << 8 | p[1] : p[1] << 8 | p[0]);
}

bool tag_is(Bytes b, std::size_t at, std::string_view tag) {
    return b.size() >= at + 4 && std::memcmp(b.data() + at, tag.data(), 4) == 0;
}

std::optional<std::vector<Chunk>> chunks_of(Bytes head, bool big, std::string_view container,
                                             std::initializer_list<std::string_view> forms, std::string_view last) {
    if (!tag_is(head, 0, container) ||
        std::none_of(forms.begin(), forms.end(), [&](std::string_view f) { return tag_is(head, 8, f); }))
        return std::nullopt;
    std::vector<Chunk> out;
    // Chunks start after the container tag, its size and the form, 4 bytes each.
    uint64_t at = 12;
    while (at + 8 <= head.size() && out.size() < max_chunks) {
        Chunk c{std::string(reinterpret_cast<const char*>(head.data() + at), 4), at + 8,
                read32(head.data() + at + 4, big)};
        out.push_back(c);
        if (c.id == last) break;
        // Bodies are padded to even length: a 5-byte body at 20 puts the next header at 26. The
        // 64-bit sum can't wrap on a huge declared size.
        at = c.body + c.size + (c.size & 1);
    }
    return out;
}

const Chunk* find(const std::vector<Chunk>& chunks, std::string_view id) {
    for (const Chunk& c : chunks)
        if (c.id == id) return &c;
    return nullptr;
}

std::optional<std::vector<uint8_t>> body_in(Bytes head, const Chunk* c) {
    // The offset is tested first so that the subtraction can't wrap below zero.
    if (!c || c->body > head.size() || c->size > head.size() - c->body) return std::nullopt;
    return std::vector<uint8_t>(head.begin() + static_cast<std::ptrdiff_t>(c->body),
                                head.begin() + static_cast<std::ptrdiff_t>(c->body + c->size));
}

std::optional<unsigned> declared_channels(Bytes head) {
    // WAV: "fmt " holds the format tag, then the channel count; AIFF: "COMM" starts with it.
    std::optional<std::vector<uint8_t>> body;
    bool big = false;
    if (auto wav = chunks_of(head, false, "RIFF", {"WAVE"}, "data")) {
        body = body_in(head, find(*wav, "fmt "));
    } else if (auto aiff = chunks_of(head, true, "FORM", {"AIFC", "AIFF"}, "SSND")) {
        body = body_in(head, find(*aiff, "COMM"));
        big = true;
    }
    const std::size_t at = big ? 0 : 2;
    if (!body || body->size() < at + 2) return std::nullopt;
    const unsigned channels = read16(body->data() + at, big);
    if (channels == 0) return std::nullopt;
    return channels;
}

} // namespace aaf
