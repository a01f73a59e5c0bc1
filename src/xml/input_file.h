#pragma once
// A file read from start to end by the XML layer; every failure is the
// common file error naming its path.
#include <cstddef>
#include <string>

namespace xml {

class InputFile {
public:
    // Opens `path` for reading; a directory is refused. `nonblocking` keeps a
    // FIFO without a writer from holding up the open.
    explicit InputFile(const std::string& path, bool nonblocking = false);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // The size the file had when opened.
    std::size_t size_hint() const { return _size; }

    // Up to `size` bytes; 0 at the end of the file. An interrupted read is retried.
    std::size_t read(char* data, std::size_t size);

private:
    std::string _path;
    int _fd;
    std::size_t _size = 0;
};

} // namespace xml
