#pragma once
#include <optional>
#include <string>

namespace xml {

// The local name of the first element of the XML file at `path`, read from the
// first block of the file only; nullopt when the file cannot be opened or is
// not well-formed up to the end of the root's start tag.
std::optional<std::string> read_root_tag(const std::string& path);

} // namespace xml
