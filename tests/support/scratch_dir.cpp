/*
 * Creates a uniquely named directory under the system's temporary directory and removes it on
 * destruction, with plain binary reads and writes of whole files beside it.
 */
#include "support/scratch_dir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace support {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "convert-test-XXXXXX").string();
    // mkdtemp overwrites the trailing X characters in place, so pattern holds the real name only
    // after this call.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    _path = pattern;
}

ScratchDir::~ScratchDir() {
    // A test may have taken its own permissions away to see a failure.
    std::error_code ignored;
    // Without these rights remove_all could not empty the directory. Errors are ignored because a
    // destructor must not throw.
    fs::permissions(_path, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(_path, ignored);
}

std::string ScratchDir::write(const std::string& name, const std::string& bytes) const {
    const std::string p = path(name);
    write_text(p, bytes);
    return p;
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

} // namespace support
