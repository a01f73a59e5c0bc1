#pragma once
// A read-only compound file (structured storage), the container of AAF: a
// directory of storages and streams over a chain-linked sector table. Only
// the streams asked for are read, so embedded essence is never touched.
// Every damaged structure throws convert::AafError.
#include <cstdint>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "aaf/bytes.h"

namespace aaf {

class CompoundFile {
public:
    struct Entry {
        std::string name;  // UTF-8
        uint8_t type = 0;  // 1 storage, 2 stream, 5 root
        uint32_t left = 0, right = 0, child = 0;
        std::array<uint8_t, 16> class_id{};
        uint32_t start = 0;
        uint64_t size = 0;
    };
    static constexpr uint32_t none = 0xFFFFFFFF;

    // Reads a file by path (throws convert::FileSystemError when it cannot be opened) or from memory.
    static std::unique_ptr<CompoundFile> open_file(const std::string& path);
    static std::unique_ptr<CompoundFile> open_memory(const uint8_t* data, std::size_t size);
    ~CompoundFile();

    uint64_t file_size() const { return _size; }
    const Entry& entry(uint32_t id) const { return _entries.at(id); }
    // The children of a storage by name, found in one walk of its directory tree
    // (once per storage: a second call finds its entries taken and fails).
    std::unordered_map<std::string, uint32_t> children(uint32_t storage) const;
    std::vector<uint8_t> read_stream(uint32_t id) const;
    // Passes the bytes of a stream from `offset` on, at most `length` of them,
    // to `sink` in pieces of at most 1 MiB: for streams too large to hold (essence).
    void copy_stream(uint32_t id, uint64_t offset, uint64_t length, const std::function<void(Bytes)>& sink) const;

private:
    CompoundFile(int fd, const uint8_t* data, uint64_t size);
    void read_at(uint64_t offset, void* out, std::size_t n) const;
    void read_sectors(const std::vector<uint32_t>& sectors, uint8_t* out, std::size_t n) const;
    std::vector<uint32_t> read_table(const std::vector<uint32_t>& sectors) const;
    void load();
    std::vector<uint32_t> chain(uint32_t start, const std::vector<uint32_t>& table, uint64_t limit) const;
    const std::vector<uint8_t>& mini_stream() const;

    std::string _path;  // for failure texts; empty for memory
    int _fd = -1;
    const uint8_t* _data = nullptr;
    uint64_t _size = 0;
    uint32_t _sector = 512;
    uint32_t _mini_cutoff = 4096;
    std::vector<uint32_t> _fat, _mini_fat, _mini_stream;
    std::vector<Entry> _entries;
    mutable std::vector<uint32_t> _owner;
    mutable std::vector<uint8_t> _mini_data;
    mutable bool _mini_loaded = false;  // the storage whose tree holds each entry
};

} // namespace aaf
