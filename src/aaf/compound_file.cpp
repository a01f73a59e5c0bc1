/*
 * Reads the directory and streams of a compound file, from a descriptor or from bytes in memory.
 * The open functions run load first, which builds the sector tables and directory that everything
 * else depends on. A stream's start sector is expanded into a list by chain, and the data is then
 * fetched through read_at, where bounds are checked. Streams below the header's cutoff are instead
 * cut from the mini stream, cached on first use. Listing a storage's children also records who
 * owns each entry, so it changes state although the method is const.
 */
#include "aaf/compound_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/errors.h"

namespace aaf {

namespace {

constexpr uint32_t end_of_chain = 0xFFFFFFFE;
constexpr uint32_t max_regular = 0xFFFFFFFA;  // larger values are markers, not sectors

convert::AafError damaged(const std::string& what) { return convert::AafError("damaged compound file: " + what); }

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

} // namespace

CompoundFile::CompoundFile(int fd, const uint8_t* data, uint64_t size) : _fd(fd), _data(data), _size(size) {}

CompoundFile::~CompoundFile() {
    // An object over memory has descriptor -1 and nothing to close.
    if (_fd >= 0) ::close(_fd);
}

std::unique_ptr<CompoundFile> CompoundFile::open_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw convert::file_error(path, errno);
    struct stat st {};
    // Opening a directory read-only succeeds, so it has to be turned away here.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        // The error number is saved before close, which may overwrite it.
        int e = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        throw convert::file_error(path, e);
    }
    // From here the object owns the descriptor, so an exception from load still closes it.
    std::unique_ptr<CompoundFile> f(new CompoundFile(fd, nullptr, static_cast<uint64_t>(st.st_size)));
    f->_path = path;
    f->load();
    return f;
}

std::unique_ptr<CompoundFile> CompoundFile::open_memory(const uint8_t* data, std::size_t size) {
    // The bytes are borrowed, not copied, so the caller must keep them alive as long as this
    // object.
    std::unique_ptr<CompoundFile> f(new CompoundFile(-1, data, size));
    f->load();
    return f;
}

void CompoundFile::read_at(uint64_t offset, void* out, std::size_t n) const {
    // Written as a subtraction because offset + n could wrap around and pass the test.
    if (offset > _size || n > _size - offset)
        throw damaged(fmt::format("a sector at offset {} lies beyond the end of the file ({} bytes)", offset, _size));
    if (_data) {
        std::memcpy(out, _data + offset, n);
        return;
    }
    auto* p = static_cast<uint8_t*>(out);
    // pread may return fewer bytes than asked, so the loop advances until all have arrived. An
    // interrupted call is repeated, and a return of 0 means the file is now shorter than the size
    // taken at opening.
    while (n > 0) {
        ssize_t got = ::pread(_fd, p, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw convert::file_error(_path, errno);
        if (got == 0) throw damaged(fmt::format("the file ends before offset {}", offset + n));
        p += got;
        offset += static_cast<uint64_t>(got);
        n -= static_cast<std::size_t>(got);
    }
}

// The first `n` bytes of the sectors, in order, with one read per run of
// neighbouring sectors: a directory or a stream of thousands of sectors, which
// writers lay out mostly in runs, costs a few large reads instead of one each.
void CompoundFile::read_sectors(const std::vector<uint32_t>& sectors, uint8_t* out, std::size_t n) const {
    constexpr std::size_t max_read = std::size_t{1} << 22;
    std::size_t at = 0;
    for (std::size_t i = 0; i < sectors.size() && at < n;) {
        // Extends j while sectors are neighbours and the run is below 4 MiB. With 512-byte
        // sectors, the list 7, 8, 9, 20 costs two reads: 1536 bytes at offset 4096 and 512 bytes
        // at 10752.
        std::size_t j = i + 1;
        while (j < sectors.size() && sectors[j] == sectors[j - 1] + 1 && (j - i) * _sector < max_read) ++j;
        // The last run is trimmed to the bytes still wanted, so the output needs room for n bytes,
        // not for whole sectors.
        const std::size_t bytes = std::min<std::size_t>((j - i) * _sector, n - at);
        // The header takes the place of the first sector, hence the + 1. Widening to 64 bits first
        // keeps a large sector number from wrapping.
        read_at((uint64_t{sectors[i]} + 1) * _sector, out + at, bytes);
        at += bytes;
        i = j;
    }
}

// The 32-bit entries of a sector table held in these sectors.
std::vector<uint32_t> CompoundFile::read_table(const std::vector<uint32_t>& sectors) const {
    std::vector<uint8_t> bytes(sectors.size() * _sector);
    read_sectors(sectors, bytes.data(), bytes.size());
    std::vector<uint32_t> table(bytes.size() / 4);
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = le32(bytes.data() + 4 * i);
    return table;
}

// The sectors of a chain; a loop or a chain longer than the limit is damage.
std::vector<uint32_t> CompoundFile::chain(uint32_t start, const std::vector<uint32_t>& table, uint64_t limit) const {
    std::vector<uint32_t> out;
    for (uint32_t s = start; s != end_of_chain; s = table[s]) {
        // Must come before the loop step, which indexes the table with s. A start equal to the end
        // marker skips the loop and yields an empty chain.
        if (s >= table.size()) throw damaged(fmt::format("sector chain points at sector {} of {}", s, table.size()));
        // The limit is also what ends a cyclic chain, without having to remember visited sectors.
        if (out.size() >= limit) throw damaged("a sector chain is longer than its stream or loops");
        out.push_back(s);
    }
    return out;
}

void CompoundFile::load() {
    uint8_t h[512];
    static const uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    if (_size < 512) throw convert::AafError("not an AAF file: too short for a compound-file header");
    read_at(0, h, 512);
    if (std::memcmp(h, signature, 8) != 0) throw convert::AafError("not an AAF file: no compound-file signature");
    if (h[0x1C] != 0xFE || h[0x1D] != 0xFF) throw damaged("unknown byte-order mark in the header");
    // The size is stored as a power of two: 9 means 512 bytes and 12 means 4096.
    unsigned shift = h[0x1E] | h[0x1F] << 8;
    if (shift != 9 && shift != 12) throw damaged(fmt::format("unsupported sector size 2^{}", shift));
    if ((h[0x20] | h[0x21] << 8) != 6) throw damaged("unsupported mini-sector size");
    _sector = 1u << shift;
    _mini_cutoff = le32(h + 0x38);
    uint64_t sectors = _size / _sector;  // sector n starts at (n + 1) × size
    uint32_t per_sector = _sector / 4;

    // The sector table, through the header's 109 entries and the chain of DIFAT sectors.
    uint32_t fat_sectors = le32(h + 0x2C);
    // Checked before any table is allocated, so a damaged count can't request more sectors than
    // the file could hold.
    if (fat_sectors > sectors) throw damaged(fmt::format("{} table sectors in a file of {} sectors", fat_sectors, sectors));
    std::vector<uint32_t> fat_list;
    // The 109 entries start at 0x4C and end at byte 76 + 436 = 512, exactly the end of the header
    // buffer.
    for (uint32_t i = 0; i < 109 && fat_list.size() < fat_sectors; ++i) fat_list.push_back(le32(h + 0x4C + 4 * i));
    std::vector<uint8_t> buf(_sector);
    uint32_t difat = le32(h + 0x44);
    for (uint64_t hops = 0; fat_list.size() < fat_sectors && difat < max_regular; ++hops) {
        if (hops > sectors) throw damaged("the DIFAT chain loops");
        read_at((uint64_t{difat} + 1) * _sector, buf.data(), _sector);
        // The last slot of a DIFAT sector is the number of the next one, so a 512-byte sector
        // supplies 127 entries, not 128.
        for (uint32_t i = 0; i + 1 < per_sector && fat_list.size() < fat_sectors; ++i)
            fat_list.push_back(le32(buf.data() + 4 * i));
        difat = le32(buf.data() + _sector - 4);
    }
    if (fat_list.size() < fat_sectors) throw damaged("the sector table is incomplete");
    // The directory and mini table below are found by following chains through this table, so it
    // has to be complete first.
    _fat = read_table(fat_list);

    // The directory: 128-byte entries.
    const std::vector<uint32_t> dir_sectors = chain(le32(h + 0x30), _fat, sectors);
    std::vector<uint8_t> dir(dir_sectors.size() * _sector);
    read_sectors(dir_sectors, dir.data(), dir.size());
    for (std::size_t at = 0; at + 128 <= dir.size(); at += 128) {
        const uint8_t* d = dir.data() + at;
        Entry e;
        // Capped at the 64 bytes of the name field, so a damaged length can't pull in the fields
        // after it.
        std::size_t name_bytes = std::min<std::size_t>(d[0x40] | d[0x41] << 8, 64);
        e.name = utf16_to_utf8(Bytes(d, name_bytes), false);
        e.type = d[0x42];
        e.left = le32(d + 0x44);
        e.right = le32(d + 0x48);
        e.child = le32(d + 0x4C);
        std::memcpy(e.class_id.data(), d + 0x50, 16);
        e.start = le32(d + 0x74);
        // The upper half of the size counts only with 4096-byte sectors; with 512-byte sectors it
        // is ignored.
        e.size = le32(d + 0x78) | (shift == 12 ? uint64_t{le32(d + 0x7C)} << 32 : 0);
        _entries.push_back(std::move(e));
    }
    if (_entries.empty() || _entries[0].type != 5) throw damaged("the directory has no root entry");
    // Marks each entry as not yet claimed by a storage, as children requires.
    _owner.assign(_entries.size(), none);

    // Small streams live in the mini stream, addressed through the mini sector table.
    uint32_t mini_fat_sectors = le32(h + 0x40);
    _mini_fat = read_table(chain(le32(h + 0x3C), _fat, std::min<uint64_t>(mini_fat_sectors, sectors)));
    const Entry& root = _entries[0];
    // The root entry's start and size describe the mini stream. The + 1 allows for a partly filled
    // last sector: 1000 bytes in 512-byte sectors need 1 + 1 = 2.
    if (root.size > 0) _mini_stream = chain(root.start, _fat, root.size / _sector + 1);
}

std::unordered_map<std::string, uint32_t> CompoundFile::children(uint32_t storage) const {
    std::unordered_map<std::string, uint32_t> out;
    // An explicit list replaces recursion, so a very lopsided sibling tree can't exhaust the call
    // stack.
    std::vector<uint32_t> todo = {entry(storage).child};
    while (!todo.empty()) {
        uint32_t id = todo.back();
        todo.pop_back();
        if (id == none) continue;
        // Each entry belongs to one storage's tree, once: anything else is a loop or a shared subtree.
        if (id >= _entries.size() || _owner[id] != none)
            throw damaged(fmt::format("the directory tree under '{}' is broken", entry(storage).name));
        // The mark outlasts the call, so each storage's children can be listed once; a second call
        // on a storage that has any would be reported as a broken tree.
        _owner[id] = storage;
        const Entry& e = _entries[id];
        // If two entries share a name, the one reached first is kept.
        out.emplace(e.name, id);
        todo.push_back(e.left);
        todo.push_back(e.right);
    }
    return out;
}

// The mini stream holds only small streams (metadata, never essence), so it is read whole, once.
const std::vector<uint8_t>& CompoundFile::mini_stream() const {
    if (!_mini_loaded) {
        _mini_data.resize(_mini_stream.size() * _sector);
        read_sectors(_mini_stream, _mini_data.data(), _mini_data.size());
        _mini_loaded = true;
    }
    return _mini_data;
}

std::vector<uint8_t> CompoundFile::read_stream(uint32_t id) const {
    const Entry& e = entry(id);
    // Tested before the allocation below, which a damaged size could otherwise make enormous.
    if (e.size > _size) throw damaged(fmt::format("stream '{}' claims {} bytes in a file of {}", e.name, e.size, _size));
    std::vector<uint8_t> out(static_cast<std::size_t>(e.size));
    if (e.size == 0) return out;
    if (e.size < _mini_cutoff) {
        constexpr uint32_t mini = 64;
        const std::vector<uint8_t>& pool = mini_stream();
        std::size_t at = 0;
        // The limit rounds up to whole mini sectors: 100 bytes allow (100 + 63) / 64 = 2, of which
        // the second supplies 36 bytes.
        for (uint32_t m : chain(e.start, _mini_fat, (e.size + mini - 1) / mini)) {
            uint64_t offset = uint64_t{m} * mini;
            std::size_t n = std::min<std::size_t>(mini, out.size() - at);
            // Mini sector numbers come from the file, so each is checked against the loaded pool
            // before copying.
            if (offset + n > pool.size()) throw damaged(fmt::format("stream '{}' lies outside the mini stream", e.name));
            std::memcpy(out.data() + at, pool.data() + offset, n);
            at += n;
        }
        if (at < out.size()) throw damaged(fmt::format("stream '{}' ends early", e.name));
        return out;
    }
    const std::vector<uint32_t> sectors = chain(e.start, _fat, (e.size + _sector - 1) / _sector);
    // chain rejects a list that is too long; this catches one that ends too soon, which would
    // leave the tail of the output as zeros.
    if (sectors.size() * _sector < out.size()) throw damaged(fmt::format("stream '{}' ends early", e.name));
    read_sectors(sectors, out.data(), out.size());
    return out;
}

void CompoundFile::copy_stream(uint32_t id, uint64_t offset, uint64_t length,
                               const std::function<void(Bytes)>& sink) const {
    const Entry& e = entry(id);
    if (e.size > _size) throw damaged(fmt::format("stream '{}' claims {} bytes in a file of {}", e.name, e.size, _size));
    // An offset at or past the end is an empty range, so the sink is not called.
    if (offset >= e.size || length == 0) return;
    // Clamping against e.size - offset avoids overflow, so a caller may pass a huge length to mean
    // the rest of the stream.
    length = std::min(length, e.size - offset);
    if (e.size < _mini_cutoff) {
        std::vector<uint8_t> whole = read_stream(id);
        sink(Bytes(whole).subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length)));
        return;
    }
    const std::vector<uint32_t> sectors = chain(e.start, _fat, (e.size + _sector - 1) / _sector);
    if (uint64_t{sectors.size()} * _sector < e.size) throw damaged(fmt::format("stream '{}' ends early", e.name));
    // Runs of consecutive sectors are read at once, up to the piece size.
    constexpr std::size_t piece = std::size_t{1} << 20;
    std::vector<uint8_t> buffer;
    // Splits the offset into a sector index and a remainder: 1300 with 512-byte sectors gives
    // index 2 and skip 276.
    std::size_t index = static_cast<std::size_t>(offset / _sector);
    uint64_t skip = offset % _sector;
    while (length > 0) {
        std::size_t run = 1;
        while (index + run < sectors.size() && sectors[index + run] == sectors[index] + run &&
               (run + 1) * _sector <= piece)
            ++run;
        // The skipped bytes belong to the first run, so they shorten that piece alone; length
        // trims the last one.
        const uint64_t n = std::min<uint64_t>(uint64_t{run} * _sector - skip, length);
        buffer.resize(static_cast<std::size_t>(n));
        read_at((uint64_t{sectors[index]} + 1) * _sector + skip, buffer.data(), buffer.size());
        // The buffer is reused on the next round, so the sink must consume or copy the bytes
        // before it returns.
        sink(Bytes(buffer));
        length -= n;
        index += run;
        skip = 0;
    }
}

} // namespace aaf
