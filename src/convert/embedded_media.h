#pragma once
// Sound that an AAF file holds inside itself, written out as files the host
// can import.
#include <string>
#include <vector>

#include "convert/media_folder.h"
#include "otio/otio.h"

namespace convert {

// Writes the embedded sound essence that clips of the AAF reader's result use
// into `folder` (one file per source, named after the file it was imported
// from when the AAF file still names one, else after its first clip) and points
// their references at those files. Essence that cannot be extracted
// (compressed, damaged, missing stream) leaves its references as they are and
// gets a warning naming the clip; the returned warnings are those. Throws
// convert::FileSystemError when a file cannot be written.
std::vector<std::string> extract_embedded_media(const std::string& aaf_path, const otio::SerializableObject& result,
                                                MediaFolder& folder);

namespace detail {
std::string lower(std::string s);
// A file name made of the ASCII letters, digits, blanks and "-_.()" of `name`
// (any other byte becomes "_"), without leading dots or blanks, without a
// sound-file suffix (".wav", ".aif" …), at most 100 bytes, then "." and
// `extension`; `fallback` stands for `name` when nothing of it is left.
std::string media_file_name(const std::string& name, const std::string& fallback, const std::string& extension);
// "file://" and the absolute path, percent-encoded but for letters, digits, "-._~/".
std::string file_url(const std::string& absolute_path);
} // namespace detail

} // namespace convert
