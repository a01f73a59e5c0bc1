/*
 * Extracts sound embedded in an AAF file as standalone WAV or AIFF files. The constructor pairs
 * each essence stream with the descriptor of its mob, and the descriptor's class chooses
 * plan_wave, plan_aifc or plan_pcm, which fills a SoundFile or returns the reason it cannot. Both
 * outcomes go into _plans under the mob's id text, where plan reports them. write then builds the
 * header from the SoundFile and copies the samples in pieces from the container, which therefore
 * stays open. Planning reads at most the head of a stream, so long sound is never held in memory.
 */
#include "aaf/embedded_essence.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "aaf/document.h"
#include "aaf/model.h"
#include "aaf/object.h"
#include "aaf/sound_chunks.h"
#include "base/errors.h"

namespace aaf {

namespace {

constexpr uint16_t pid_essence_stream = 0x2702;
constexpr uint16_t pid_quantization_bits = 0x3D01;
constexpr uint16_t pid_sampling_rate = 0x3D03;
constexpr uint16_t pid_sound_compression = 0x3D06;
constexpr uint16_t pid_block_align = 0x3D0A;
constexpr uint16_t cls_aifc_descriptor = 0x2600;
constexpr uint16_t cls_wave_descriptor = 0x2C00;
constexpr uint16_t cls_aes3_pcm_descriptor = 0x4700;
constexpr uint16_t cls_pcm_descriptor = 0x4800;

// Sizes of a RIFF or FORM file are 32-bit; this leaves room for the header.
constexpr uint64_t max_sound_bytes = 0xFFFFFFFFull - 4096;

using Buffer = std::vector<uint8_t>;

// Writes the low 32 bits only; bound_data keeps sample sizes small enough for the headers.
// 0x01020304 comes out as 01 02 03 04 when big, else as 04 03 02 01.
void put32(Buffer& out, uint64_t v, bool big) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (big ? 24 - 8 * i : 8 * i)));
}
void put16(Buffer& out, unsigned v, bool big) {
    out.push_back(static_cast<uint8_t>(big ? v >> 8 : v));
    out.push_back(static_cast<uint8_t>(big ? v : v >> 8));
}
// Adds no terminator, so two tags that follow each other can be passed as one string, such as
// "WAVEfmt ".
void put_tag(Buffer& out, std::string_view tag) {
    for (char c : tag) out.push_back(static_cast<uint8_t>(c));
}
} // namespace

// Everything needed to write one sound file without looking at the descriptor again. It is filled
// while planning and constant afterwards.
struct EmbeddedEssence::SoundFile {
    enum class Kind { wav, aiff, aifc } kind = Kind::wav;
    Buffer format;  // the body of "fmt " (WAV) or "COMM" (AIFF)
    uint32_t stream = 0;
    uint64_t data_offset = 0;
    uint64_t data_size = 0;
    unsigned swap_bytes = 0;  // reverse samples of this many bytes; 0 copies them as stored

    // The header up to the first sample byte.
    Buffer header() const {
        // RIFF numbers are little-endian, those of FORM big-endian. The sizes are written ahead of
        // the samples, so data_size must be final by now.
        const bool big = kind != Kind::wav;
        Buffer out;
        // 48 is the largest fixed part, that of AIFF-C: 12 bytes for FORM, 12 for FVER, 8 for the
        // start of COMM and 16 for that of SSND.
        out.reserve(48 + format.size());
        // A chunk of odd length is followed by a pad byte, which counts in the size of the
        // enclosing file but not in the chunk's own.
        const uint64_t format_size = format.size() + (format.size() & 1);
        const uint64_t pad = data_size & 1;
        if (kind == Kind::wav) {
            put_tag(out, "RIFF");
            // Counts all that follows this field: a 16-byte format and 1000 bytes of samples give
            // 4 + 8 + 16 + 8 + 1000 = 1036, in a file of 1044 bytes.
            put32(out, 4 + 8 + format_size + 8 + data_size + pad, big);
            put_tag(out, "WAVEfmt ");
        } else {
            const uint64_t version = kind == Kind::aifc ? 12 : 0;
            put_tag(out, "FORM");
            // The 16 covers the SSND tag, its size and the two fields before the samples. An
            // 18-byte COMM and 1000 bytes of samples in plain AIFF give 4 + 8 + 18 + 16 + 1000 =
            // 1046.
            put32(out, 4 + version + 8 + format_size + 16 + data_size + pad, big);
            put_tag(out, kind == Kind::aifc ? "AIFCFVER" : "AIFFCOMM");
            if (kind == Kind::aifc) {
                put32(out, 4, big);
                put32(out, 0xA2805140, big);  // the AIFF-C version
                put_tag(out, "COMM");
            }
        }
        put32(out, format.size(), big);
        out.insert(out.end(), format.begin(), format.end());
        if (format.size() & 1) out.push_back(0);
        if (kind == Kind::wav) {
            put_tag(out, "data");
            put32(out, data_size, big);
        } else {
            put_tag(out, "SSND");
            // The offset and block size fields belong to the SSND body, hence the extra 8.
            put32(out, 8 + data_size, big);
            put32(out, 0, big);  // offset and block size
            put32(out, 0, big);
        }
        return out;
    }
};

struct EmbeddedEssence::Opened {
    std::unique_ptr<CompoundFile> container;
    std::unique_ptr<Document> doc;
};

namespace {

using SoundFile = EmbeddedEssence::SoundFile;

Buffer stream_head(const CompoundFile& file, uint32_t stream) {
    Buffer head;
    // The limit keeps a large stream from being loaded just to find its chunks.
    file.copy_stream(stream, 0, EmbeddedEssence::max_header_bytes,
                     [&](Bytes piece) { head.insert(head.end(), piece.begin(), piece.end()); });
    return head;
}

// Keeps the samples inside the stream and whole blocks of them.
std::string bound_data(SoundFile& s, uint64_t stream_size, uint64_t block) {
    // Tested first so that the subtraction below cannot wrap around.
    if (s.data_offset > stream_size) return "its sample data lies beyond the end of its stream";
    // A chunk may claim more than the stream holds. With an offset of 44, a stream of 1000 bytes
    // and blocks of 6, a claim of 2000 is cut to 956 and then to 954. The block must not be zero,
    // which the callers check beforehand.
    s.data_size = std::min(s.data_size, stream_size - s.data_offset);
    s.data_size -= s.data_size % block;
    if (s.data_size > max_sound_bytes) return "it holds more than a 4 GiB sound file can";
    return "";
}

// A WAVE format chunk of PCM or floating-point samples; the reason otherwise.
std::string wav_format_problem(const Buffer& fmt) {
    if (fmt.size() < 16) return "its WAVE format chunk is truncated";
    unsigned tag = read16(fmt.data(), false);
    // 0xFFFE marks the extensible format, whose real tag is the first two bytes of the subformat
    // id at offset 24. A chunk too short for it keeps 0xFFFE and is refused below.
    if (tag == 0xFFFE && fmt.size() >= 26) tag = read16(fmt.data() + 24, false);
    // 1 is integer PCM and 3 floating point.
    if (tag != 1 && tag != 3) return fmt::format("its WAVE samples are compressed (format 0x{:04x})", tag);
    // Bytes 12 and 13 hold the block size, by which bound_data divides.
    if (read16(fmt.data() + 2, false) == 0 || read16(fmt.data() + 12, false) == 0)
        return "its WAVE format names no channels";
    return "";
}

// WAVE essence: a whole WAV file in the stream, or bare samples described by the descriptor's Summary.
std::string plan_wave(SoundFile& s, Bytes head, uint64_t stream_size, std::optional<Bytes> summary) {
    s.kind = SoundFile::Kind::wav;
    auto in_stream = chunks_of(head, false, "RIFF", {"WAVE"}, "data");
    auto described = summary ? chunks_of(*summary, false, "RIFF", {"WAVE"}, "data") : std::nullopt;
    const Chunk* data = in_stream ? find(*in_stream, "data") : nullptr;
    auto fmt = in_stream ? body_in(head, find(*in_stream, "fmt ")) : std::nullopt;
    // The Summary counts only when the stream is not a WAV file itself. A WAV file in the stream
    // without a format chunk is refused, not patched up from the Summary.
    if (!in_stream && described) fmt = body_in(*summary, find(*described, "fmt "));
    if (!fmt) return "no WAVE format chunk describes its samples";
    if (std::string problem = wav_format_problem(*fmt); !problem.empty()) return problem;
    s.format = *fmt;
    if (in_stream && !data) return "its WAV data has no sample chunk";
    // Bare samples fill the whole stream from its first byte.
    s.data_offset = data ? data->body : 0;
    s.data_size = data ? data->size : stream_size;
    return bound_data(s, stream_size, read16(fmt->data() + 12, false));
}

// AIFC essence: a whole AIFF or AIFF-C file in the stream, or bare samples described by the Summary.
std::string plan_aifc(SoundFile& s, Bytes head, uint64_t stream_size, std::optional<Bytes> summary) {
    auto in_stream = chunks_of(head, true, "FORM", {"AIFC", "AIFF"}, "SSND");
    auto described = summary ? chunks_of(*summary, true, "FORM", {"AIFC", "AIFF"}, "SSND") : std::nullopt;
    const auto& chunks = in_stream ? in_stream : described;
    // Must be chosen together with the chunks, whose positions refer to the buffer they were found
    // in.
    const Bytes source = in_stream ? head : summary.value_or(Bytes());
    auto comm = chunks ? body_in(source, find(*chunks, "COMM")) : std::nullopt;
    // 18 bytes hold the channels (2), frame count (4), sample size (2) and the 80-bit sample rate
    // (10).
    if (!comm || comm->size() < 18) return "no AIFF common chunk describes its samples";
    const bool aifc = tag_is(source, 8, "AIFC");
    s.kind = aifc ? SoundFile::Kind::aifc : SoundFile::Kind::aiff;
    if (aifc) {
        // These types store samples uncompressed. The COMM body is kept with its type, so samples
        // of either byte order can be copied as they are.
        static const char* plain[] = {"NONE", "twos", "sowt", "fl32", "FL32", "fl64", "FL64", "raw "};
        if (comm->size() < 22 || std::none_of(std::begin(plain), std::end(plain),
                                               [&](const char* t) { return tag_is(*comm, 18, t); }))
            return "its AIFC samples are compressed";
    }
    const unsigned channels = read16(comm->data(), true);
    const unsigned bits = read16(comm->data() + 6, true);
    if (channels == 0 || bits == 0 || bits > 64) return "its AIFF common chunk names no channels or sample size";
    // A sample takes whole bytes: 20 bits need 3, so a stereo block is 6 bytes.
    const uint64_t block = uint64_t{channels} * ((bits + 7) / 8);
    if (in_stream) {
        const Chunk* ssnd = find(*in_stream, "SSND");
        // The 8 bytes of offset and block size must lie within the head, as the offset is read
        // from there.
        if (!ssnd || ssnd->body + 8 > head.size()) return "its AIFF data has no sound chunk";
        const uint32_t skip = read32(head.data() + ssnd->body, true);
        s.data_offset = ssnd->body + 8 + skip;
        // The chunk size includes the two fields and the skipped bytes: 1008 with no skip leaves
        // 1000. A chunk too small for them holds no samples instead of a wrapped, huge count.
        s.data_size = ssnd->size >= 8 + uint64_t{skip} ? ssnd->size - 8 - skip : 0;
    } else {
        s.data_offset = 0;
        s.data_size = stream_size;
    }
    s.format = *comm;
    std::string problem = bound_data(s, stream_size, block);
    const uint64_t frames = s.data_size / block;
    // The frame count at bytes 2 to 5 is replaced so that it matches the samples left after
    // trimming: 1000 bytes in blocks of 4 are 250 frames, written 00 00 00 FA. bound_data must
    // therefore run before this.
    for (int i = 0; i < 4; ++i) s.format[2 + static_cast<std::size_t>(i)] = static_cast<uint8_t>(frames >> (24 - 8 * i));
    return problem;
}

// Plain PCM essence: bare samples in the stream's byte order, described by the descriptor.
std::string plan_pcm(SoundFile& s, const Document& doc, const Object& desc, uint64_t stream_size, bool big_endian) {
    if (auto compression = doc.auid(desc, pid_sound_compression); compression && !compression->is_zero())
        return fmt::format("its PCM samples are compressed ({})", compression->text());
    const int64_t channels = doc.integer(desc, pid_channels).value_or(0);
    const int64_t bits = doc.integer(desc, pid_quantization_bits).value_or(0);
    const auto rate = doc.rational(desc, pid_sampling_rate);
    // With these limits a block is at most 1024 * 8 = 8192 bytes, which fits its 16-bit field, and
    // never zero.
    if (channels < 1 || channels > 1024 || bits < 1 || bits > 64)
        return fmt::format("its descriptor names {} channels of {} bits", channels, bits);
    if (!rate || rate->first <= 0 || rate->second <= 0) return "its descriptor names no sample rate";
    const int64_t bytes = (bits + 7) / 8;
    // Without a stated block size, tightly packed samples are assumed: two channels of 24 bits
    // make 6. A stated size that differs is refused.
    const int64_t block = doc.integer(desc, pid_block_align).value_or(channels * bytes);
    if (block != channels * bytes)
        return fmt::format("its blocks of {} bytes do not hold {} samples of {} bits", block, channels, bits);
    // Adding half the denominator rounds to the nearest whole rate: 95999/2 becomes 48000.
    const uint64_t hz = static_cast<uint64_t>((rate->first + rate->second / 2) / rate->second);
    s.kind = SoundFile::Kind::wav;
    s.format.clear();
    // Builds the 16-byte PCM format: tag, channels, rate, bytes per second, block, bits. Stereo at
    // 16 bits and 48000 Hz gives 1, 2, 48000, 192000, 4, 16.
    put16(s.format, 1, false);
    put16(s.format, static_cast<unsigned>(channels), false);
    put32(s.format, hz, false);
    put32(s.format, hz * static_cast<uint64_t>(block), false);
    put16(s.format, static_cast<unsigned>(block), false);
    put16(s.format, static_cast<unsigned>(bits), false);
    // WAV samples are little-endian, so larger big-endian ones must be reversed; a single byte has
    // no order.
    s.swap_bytes = big_endian && bytes > 1 ? static_cast<unsigned>(bytes) : 0;
    s.data_offset = 0;
    s.data_size = stream_size;
    return bound_data(s, stream_size, static_cast<uint64_t>(block));
}

// A new file written in pieces; removed again unless finished.
class NewFile {
public:
    explicit NewFile(std::string path) : _path(std::move(path)) {
        // O_EXCL makes the call fail on an existing path. The constructor then throws, so the
        // destructor does not run and that file is not removed.
        _fd = ::open(_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (_fd < 0) throw convert::file_error(_path, errno);
    }
    ~NewFile() {
        // A descriptor still held means finish was not reached, for instance because the copying
        // threw, so the partial file goes.
        if (_fd >= 0) {
            ::close(_fd);
            ::unlink(_path.c_str());
        }
    }
    // A copy would close the same descriptor and remove the same path a second time.
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    void write(Bytes data) {
        while (!data.empty()) {
            // The system may take only part of the data, so the loop goes on with the rest. An
            // interrupted call is repeated, and a result of 0 becomes EIO so that the loop cannot
            // run forever.
            const ssize_t n = ::write(_fd, data.data(), data.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw convert::file_error(_path, n < 0 ? errno : EIO);
            data = data.subspan(static_cast<std::size_t>(n));
        }
    }
    void finish() {
        const int fd = _fd;
        // Cleared first so that the destructor leaves the file alone; from here on a failure is
        // cleaned up below.
        _fd = -1;
        if (::fsync(fd) != 0 || ::close(fd) != 0) {
            // Saved before unlink can overwrite it.
            const int error_number = errno;
            ::unlink(_path.c_str());
            throw convert::file_error(_path, error_number);
        }
    }

private:
    std::string _path;
    int _fd = -1;
};

} // namespace

EmbeddedEssence::EmbeddedEssence(const std::string& aaf_path) : _file(std::make_unique<Opened>()) {
    OpenFile opened = load_file_with_essence(aaf_path);
    _file->container = std::move(opened.container);
    const Object* header = opened.root->strong(pid_root_header);
    const Object* content = header ? header->strong(pid_header_content) : nullptr;
    // Collected before the tree moves into the Document. The pointers stay valid because only the
    // ownership moves, not the objects.
    const std::vector<const Object*> essence = content ? content->collection(pid_essence_data) : std::vector<const Object*>{};
    _file->doc = std::make_unique<Document>(std::move(opened.root));
    const Document& doc = *_file->doc;
    for (const Object* data : essence) {
        const auto id = doc.mob_id(*data, pid_essence_data_mob_id);
        // Without a MobID nothing could ask for this essence, so it gets no plan.
        if (!id) continue;
        auto sound = std::make_shared<SoundFile>();
        std::string problem;
        // Damage in one essence becomes the reason for that one alone, and the others are still
        // planned.
        try {
            const Object* mob = doc.mob(*id);
            const Object* desc = mob ? mob->strong(pid_essence_description) : nullptr;
            auto stream = data->streams.find(pid_essence_stream);
            const Property* stream_property = data->find(pid_essence_stream);
            if (!desc) {
                problem = "no source mob describes it";
            } else if (stream == data->streams.end() || !stream_property) {
                problem = "its data stream is missing";
            } else {
                sound->stream = stream->second;
                const uint64_t size = _file->container->entry(stream->second).size;
                // Resolves to the baseline ancestor, so a descriptor class the file derives from
                // one of these is handled like it.
                const uint16_t code = doc.class_code(*desc);
                if (code == cls_wave_descriptor) {
                    problem = plan_wave(*sound, stream_head(*_file->container, stream->second), size,
                                        desc->data(pid_wave_summary));
                } else if (code == cls_aifc_descriptor) {
                    problem = plan_aifc(*sound, stream_head(*_file->container, stream->second), size,
                                        desc->data(pid_aifc_summary));
                } else if (code == cls_pcm_descriptor || code == cls_aes3_pcm_descriptor) {
                    // The value of the stream property begins with its byte order mark; the length
                    // test keeps an empty value from being indexed.
                    const bool big = stream_property->length > 0 && data->value(*stream_property)[0] == 'B';
                    problem = plan_pcm(*sound, doc, *desc, size, big);
                } else {
                    problem = fmt::format("its {} essence is not plain sound", doc.class_name(*desc));
                }
            }
        } catch (const convert::AafError& e) {
            problem = e.what();
        }
        // Each entry holds either a SoundFile or a reason, never both. If two essences share a
        // MobID, the later one replaces the earlier.
        if (problem.empty())
            _plans[id->text()] = std::shared_ptr<const SoundFile>(std::move(sound));
        else
            _plans[id->text()] = problem;
    }
}

// Defaulted here, where Opened is complete, so that destroying _file sees the whole type.
EmbeddedEssence::~EmbeddedEssence() = default;

EmbeddedEssence::Plan EmbeddedEssence::plan(const std::string& mob_urn) const {
    auto it = _plans.find(mob_urn);
    // An unknown mob gives a default Plan, distinct from a known one that carries a reason.
    if (it == _plans.end()) return {};
    if (const auto* problem = std::get_if<std::string>(&it->second)) return {true, "", *problem};
    // AIFF and AIFF-C share the extension "aif".
    return {true, std::get<std::shared_ptr<const SoundFile>>(it->second)->kind == SoundFile::Kind::wav ? "wav" : "aif", ""};
}

void EmbeddedEssence::write(const std::string& mob_urn, const std::string& path) const {
    auto it = _plans.find(mob_urn);
    const auto* planned = it == _plans.end() ? nullptr : std::get_if<std::shared_ptr<const SoundFile>>(&it->second);
    // Thrown before the output is created, so a refused request leaves no file behind.
    if (!planned) throw convert::ValueError(fmt::format("no extractable essence for '{}'", mob_urn));
    const SoundFile& s = **planned;
    NewFile out(path);
    out.write(s.header());
    Buffer carry;  // a sample split between two pieces
    _file->container->copy_stream(s.stream, s.data_offset, s.data_size, [&](Bytes piece) {
        if (s.swap_bytes == 0) return out.write(piece);
        carry.insert(carry.end(), piece.begin(), piece.end());
        // Reverses only complete samples. A piece of 1048576 bytes with 3-byte samples gives
        // 1048575 and carries one byte over to the next piece. Nothing is left after the last,
        // since data_size is a multiple of the block.
        const std::size_t whole = carry.size() - carry.size() % s.swap_bytes;
        for (std::size_t at = 0; at < whole; at += s.swap_bytes)
            std::reverse(carry.begin() + static_cast<std::ptrdiff_t>(at),
                         carry.begin() + static_cast<std::ptrdiff_t>(at + s.swap_bytes));
        out.write(Bytes(carry).first(whole));
        carry.erase(carry.begin(), carry.begin() + static_cast<std::ptrdiff_t>(whole));
    });
    // The pad byte that the header has already counted.
    if (s.data_size & 1) out.write(Bytes(Buffer{0}));
    // Without this call the destructor of NewFile would remove the file.
    out.finish();
}

} // namespace aaf
