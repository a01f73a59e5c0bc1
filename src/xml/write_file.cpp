#include "xml/serialize.h"

#include "convert/errors.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace xml {
namespace {

[[noreturn]] void fail(const std::string& path, int error_number) {
    throw convert::FileSystemError(
        fmt::format("[Errno {}] {}: '{}'", error_number, std::strerror(error_number), path), error_number);
}

bool write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

void write_file_atomically(const std::string& path, const std::string& text) {
    // rename() would happily replace an empty directory: refuse it first.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        fail(path, EISDIR);
    const bool existed = ::stat(path.c_str(), &st) == 0;

    std::string temp = path + ".tmpXXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        fail(path, errno);
    // mkstemp creates 0600; give the file the mode a new file would get (or
    // the replaced file's mode).
    mode_t mode = st.st_mode & 07777;
    if (!existed) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    bool ok = ::fchmod(fd, mode) == 0 && write_all(fd, text) && ::fsync(fd) == 0;
    int error_number = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error_number = errno;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        error_number = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        fail(path, error_number);
    }
}

} // namespace xml
