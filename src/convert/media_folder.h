#pragma once
// A folder beside the output that appears complete or not at all: its files
// are written into a private temporary folder next to it, which commit()
// moves into place. A folder of that name from an earlier run is replaced in
// one step (its old contents are deleted afterwards); without commit() the
// temporary folder and everything in it is removed.
#include <string>

namespace convert {

class MediaFolder {
public:
    explicit MediaFolder(std::string path) : _path(std::move(path)) {}
    ~MediaFolder();
    MediaFolder(const MediaFolder&) = delete;
    MediaFolder& operator=(const MediaFolder&) = delete;

    // Where the folder appears.
    const std::string& path() const { return _path; }
    // The temporary folder to write into, created on first use. Throws
    // convert::FileSystemError when it cannot be created, or when something
    // other than a folder (a file, a link) has the folder's name.
    const std::string& staging();
    // Moves the temporary folder into place; does nothing when none was made.
    void commit();

private:
    std::string _path;
    std::string _staging;
};

} // namespace convert
