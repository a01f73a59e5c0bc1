#pragma once
// Files for tests: a fresh directory removed with everything in it, and
// whole-file reading and writing.
#include <filesystem>
#include <string>

namespace support {

class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string path(const std::string& name) const { return (_path / name).string(); }
    const std::filesystem::path& dir() const { return _path; }

    // Writes `bytes` to the file `name` in the directory; returns its path.
    std::string write(const std::string& name, const std::string& bytes) const;

private:
    std::filesystem::path _path;
};

// The bytes of a file; empty when it cannot be read.
std::string slurp(const std::filesystem::path& path);

void write_text(const std::filesystem::path& path, const std::string& text);

} // namespace support
