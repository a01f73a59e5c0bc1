#pragma once
// A file written in pieces that appears at its path only when complete: the
// pieces go to a temporary file in the same directory, renamed into place by
// commit(). Until then the path keeps its old file (or none).
#include <string>
#include <string_view>

namespace xml {

// Refuses an output path that must not be replaced by a renamed file: an empty
// path, a dangling symbolic link, or anything but a regular file or a
// directory (a device, FIFO or socket, also behind a symbolic link). A missing
// path passes. Throws convert::FileSystemError saying which it is.
void check_output_path(const std::string& path);

class AtomicFile {
public:
    // Throws convert::FileSystemError (EISDIR for a directory at `path`, and
    // what check_output_path refuses).
    explicit AtomicFile(std::string path);
    // Removes the temporary file unless commit() succeeded.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void write(std::string_view data);
    // Completes the temporary file without giving it its name, so that it can
    // be read back privately (temp_path()) before commit() or the destructor.
    void close();
    // Renames the complete file into place (closing it first if needed).
    void commit();
    const std::string& temp_path() const { return _temp; }

private:
    [[noreturn]] void fail(int error_number);

    std::string _path;
    std::string _temp;
    int _fd = -1;
    bool _committed = false;
};

} // namespace xml
