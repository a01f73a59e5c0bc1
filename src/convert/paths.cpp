#include "convert/paths.h"

#include <filesystem>

namespace convert {

std::string absolute_path(const std::string& path) {
    // std::filesystem::absolute only prefixes the current directory on POSIX;
    // lexically_normal keeps a trailing separator left by "dir/." or "dir/".
    std::string normal = std::filesystem::absolute(path).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
}

} // namespace convert
