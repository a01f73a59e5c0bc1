#include "convert/media_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "base/errors.h"

namespace convert {

namespace {

void remove_tree(const std::string& path) {
    std::error_code ignored;  // what cannot be deleted stays; the result is complete without it
    std::filesystem::remove_all(path, ignored);
}

void refuse_non_folder(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
        throw FileSystemError(fmt::format("media folder path exists and is not a folder: '{}'", path), EEXIST);
}

} // namespace

MediaFolder::~MediaFolder() {
    if (!_staging.empty()) remove_tree(_staging);
}

const std::string& MediaFolder::staging() {
    if (!_staging.empty()) return _staging;
    refuse_non_folder(_path);
    std::string name = _path + ".partXXXXXX";
    if (!::mkdtemp(name.data())) throw file_error(name, errno);
    _staging = name;
    // mkdtemp makes the folder private; give it the mode a new folder gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::chmod(_staging.c_str(), 0777 & ~mask) != 0) throw file_error(_staging, errno);
    return _staging;
}

void MediaFolder::commit() {
    if (_staging.empty()) return;
    refuse_non_folder(_path);
    int renamed = ::renameat2(AT_FDCWD, _staging.c_str(), AT_FDCWD, _path.c_str(), RENAME_NOREPLACE);
    if (renamed != 0 && errno == EEXIST)  // an earlier run's folder: swap, then delete the old one
        renamed = ::renameat2(AT_FDCWD, _staging.c_str(), AT_FDCWD, _path.c_str(), RENAME_EXCHANGE);
    if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without these flags: move the old folder aside first.
        const std::string old = _staging + ".old";
        if (::rename(_path.c_str(), old.c_str()) == 0) {
            if (::rename(_staging.c_str(), _path.c_str()) != 0) {
                const int error_number = errno;
                ::rename(old.c_str(), _path.c_str());
                throw file_error(_path, error_number);
            }
            remove_tree(old);
            _staging.clear();
            return;
        }
        renamed = errno == ENOENT ? ::rename(_staging.c_str(), _path.c_str()) : -1;
    }
    if (renamed != 0) throw file_error(_path, errno);
    remove_tree(_staging);  // now the old folder, or nothing
    _staging.clear();
}

} // namespace convert
