#pragma once
// The chunks at the head of a RIFF (WAV) or FORM (AIFF) sound file, as AAF
// keeps them in essence streams and in the Summary of WAVE and AIFC
// descriptors.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aaf/bytes.h"

namespace aaf {

uint32_t read32(const uint8_t* p, bool big);
uint16_t read16(const uint8_t* p, bool big);
bool tag_is(Bytes b, std::size_t at, std::string_view tag);

struct Chunk {
    std::string id;
    uint64_t body = 0;  // offset of its body
    uint64_t size = 0;  // as declared
};

// The chunks of a RIFF (little-endian) or FORM (big-endian) file's head whose
// header lies inside it, up to the first chunk named `last`, whose body may
// run past the head. Nothing when the head is not of that `form`.
std::optional<std::vector<Chunk>> chunks_of(Bytes head, bool big, std::string_view container,
                                             std::initializer_list<std::string_view> forms, std::string_view last);

const Chunk* find(const std::vector<Chunk>& chunks, std::string_view id);

// The body of a chunk that lies wholly inside the head.
std::optional<std::vector<uint8_t>> body_in(Bytes head, const Chunk* c);

// The channels a WAV or AIFF head declares ("fmt " or "COMM"); nothing when it declares none.
std::optional<unsigned> declared_channels(Bytes head);

} // namespace aaf
