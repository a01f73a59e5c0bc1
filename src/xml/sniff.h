#pragma once
#include <optional>
#include <string>

namespace xml {

// The local name of the first element of the XML file at `path`. The file is
// read block by block up to the end of the root's start tag, through any
// prolog (comments, a document type declaration) of up to 16 MiB; nullopt
// when it is not well-formed up to there, or no element starts that early.
// Throws convert::FileSystemError when the file cannot be opened or read.
std::optional<std::string> read_root_tag(const std::string& path);

} // namespace xml
