#pragma once
// The one wording of an operating-system failure on a file in the XML layer.
#include "convert/errors.h"

#include <fmt/format.h>

#include <cstring>
#include <string>

namespace xml::detail {

// "[Errno 2] No such file or directory: 'path'"
inline convert::FileSystemError file_error(const std::string& path, int error_number) {
    return convert::FileSystemError(
        fmt::format("[Errno {}] {}: '{}'", error_number, std::strerror(error_number), path), error_number);
}

} // namespace xml::detail
