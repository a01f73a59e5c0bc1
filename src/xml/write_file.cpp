#include "xml/atomic_file.h"

#include "base/errors.h"
#include "xml/serialize.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace xml {

namespace {

// A symbolic link at the path is written through, as a plain write would:
// the file it names is replaced, the link stays.
std::string link_target(std::string path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return path;
    std::string target(resolved);
    std::free(resolved);
    return target;
}

const char* special_file_kind(mode_t mode) {
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    return "not a regular file";
}

const std::string& checked(const std::string& path) {
    check_output_path(path);
    return path;
}

} // namespace

// rename() replaces whatever has the name: as root, `-o /dev/null` would
// replace the system's device node.
void check_output_path(const std::string& path) {
    if (path.empty())
        throw convert::FileSystemError("output path is empty", ENOENT);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return; // missing, or a failure the write itself reports
    if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            throw convert::FileSystemError(
                fmt::format("output path is a symbolic link to nothing: '{}'", path), ENOENT);
        throw convert::file_error(path, errno);
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        throw convert::FileSystemError(
            fmt::format("output path is {}, not a regular file: '{}'", special_file_kind(st.st_mode), path),
            EEXIST);
}

AtomicFile::AtomicFile(std::string path)
    : _path(link_target(checked(path))), _temp(_path + ".tmpXXXXXX") {
    // rename() would happily replace an empty directory: refuse it first.
    struct stat st {};
    const bool existed = ::stat(_path.c_str(), &st) == 0;
    if (existed && S_ISDIR(st.st_mode))
        fail(EISDIR);
    _fd = ::mkstemp(_temp.data());
    if (_fd < 0)
        fail(errno);
    // mkstemp makes the file private; give it the mode of the file it
    // replaces, or the one a newly created file would get.
    mode_t mode = st.st_mode & 07777;
    if (!existed) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(_fd, mode) != 0) {
        const int error_number = errno;
        ::close(_fd);
        ::unlink(_temp.c_str());
        fail(error_number);
    }
}

AtomicFile::~AtomicFile() {
    if (_fd >= 0)
        ::close(_fd);
    if (!_committed)
        ::unlink(_temp.c_str());
}

void AtomicFile::write(std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(_fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail(n < 0 ? errno : EIO);
        data.remove_prefix(static_cast<size_t>(n));
    }
}

void AtomicFile::close() {
    if (_fd < 0)
        return;
    const int fd = _fd;
    _fd = -1;
    if (::fsync(fd) != 0) {
        const int error_number = errno;
        ::close(fd);
        fail(error_number);
    }
    if (::close(fd) != 0)
        fail(errno);
}

void AtomicFile::commit() {
    close();
    if (::rename(_temp.c_str(), _path.c_str()) != 0)
        fail(errno);
    _committed = true;
}

void AtomicFile::fail(int error_number) {
    throw convert::file_error(_path, error_number);
}

void write_file_atomically(const std::string& path, const std::string& text) {
    AtomicFile file(path);
    file.write(text);
    file.commit();
}

} // namespace xml
