/*
 * Creates a uniquely named directory under the system's temporary one and hands out paths inside
 * it; slurp reads a file back as raw bytes.
 */
#pragma once
// A fresh directory for a test's files, removed with everything in it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace testing_support {

class ScratchDir {
public:
    ScratchDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "convert-test-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs a writable buffer, and tmpl holds the
        // real name afterwards.
        if (!::mkdtemp(tmpl.data()))
            throw std::runtime_error("mkdtemp failed");
        _path = tmpl;
    }
    ~ScratchDir() {
        std::error_code ignored;
        // A test may have taken away its own rights to the directory, and without them remove_all
        // could not empty it.
        std::filesystem::permissions(_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(_path, ignored);
    }
    // A copy would delete the directory while the other object still uses it.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string path(const std::string& name) const { return (_path / name).string(); }
    const std::filesystem::path& dir() const { return _path; }

    std::string write(const std::string& name, const std::string& bytes) const {
        const std::string p = path(name);
        // The temporary stream closes at the end of this statement, so the bytes are written out
        // before the path is returned.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

private:
    std::filesystem::path _path;
};

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace testing_support
