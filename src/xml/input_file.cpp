/*
 * Holds one POSIX descriptor from the constructor's open to the destructor's close, with read()
 * advancing through it in between.
 */
#include "xml/input_file.h"

#include "base/errors.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace xml {

InputFile::InputFile(const std::string& path, bool nonblocking)
    : _path(path), _fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | (nonblocking ? O_NONBLOCK : 0))) {
    if (_fd < 0)
        throw convert::file_error(path, errno);
    struct stat st {};
    if (::fstat(_fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        // A failed fstat leaves the zeroed `st` no directory, so errno is taken, and before
        // close() can overwrite it. The destructor won't run after this throw, hence the explicit
        // close.
        const int error_number = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(_fd);
        throw convert::file_error(path, error_number);
    }
    _size = static_cast<std::size_t>(st.st_size);
}

InputFile::~InputFile() { ::close(_fd); }

std::size_t InputFile::read(char* data, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(_fd, data, size);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        // EAGAIN from a nonblocking descriptor is thrown, not retried.
        if (errno != EINTR)
            throw convert::file_error(_path, errno);
    }
}

} // namespace xml
