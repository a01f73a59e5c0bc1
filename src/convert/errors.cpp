/*
 * Turns exceptions into a kind name for messages, and result codes into exit statuses. Both are
 * ordered lookups with a default, so an unfamiliar exception or code still gets an answer.
 */
#include "convert/errors.h"

#include <fmt/format.h>

#include <array>
#include <new>
#include <system_error>
#include <string_view>

namespace convert {

namespace {

// The kind name of any failure: ours, the standard library's, or "Error".
std::string kind_name(const std::exception& e) {
    // The project's own errors name their kind themselves, so they are asked before the standard
    // types.
    if (auto* own = dynamic_cast<const Error*>(&e)) return own->kind();
    if (dynamic_cast<const ConvertError*>(&e)) return "ConvertError";
    if (dynamic_cast<const std::bad_alloc*>(&e)) return "MemoryError";
    // invalid_argument and out_of_range derive from logic_error; tested after it, they would both
    // be reported as "LogicError".
    if (dynamic_cast<const std::invalid_argument*>(&e)) return "ValueError";
    if (dynamic_cast<const std::out_of_range*>(&e)) return "IndexError";
    if (dynamic_cast<const std::logic_error*>(&e)) return "LogicError";
    if (dynamic_cast<const std::system_error*>(&e)) return "FileSystemError";
    return "RuntimeError";
}

} // namespace

std::string describe(const std::exception& e) { return fmt::format("{}: {}", kind_name(e), e.what()); }

int exit_code_for(const std::string& code) {
    static constexpr std::array<std::string_view, 4> business = {READ_FAILED, CONVERT_FAILED, WRITE_FAILED,
                                                                 UNSUPPORTED_FORMAT};
    // The comparison is by text, not by pointer, and is case-sensitive.
    for (auto b : business)
        if (code == b) return 1;
    return 2;
}

} // namespace convert
