#pragma once
#include <string>

namespace convert {

// `path` made absolute without consulting the file system: a relative path is
// joined to the current directory; ".", ".." and repeated separators are
// resolved lexically (symbolic links are not followed), and no separator
// trails the result unless it is the root.
std::string absolute_path(const std::string& path);

} // namespace convert
