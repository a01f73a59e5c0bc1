/*
 * Builds the error with strerror's text for the given number; throwing it is left to the caller.
 */
#include "base/errors.h"

#include <fmt/format.h>

#include <cstring>

namespace convert {

FileSystemError file_error(const std::string& path, int error_number) {
    return FileSystemError(fmt::format("[Errno {}] {}: '{}'", error_number, std::strerror(error_number), path),
                           error_number);
}

} // namespace convert
