#pragma once
// Classified failures of the convert subcommand: error codes, exit statuses,
// and the "<kind>: <message>" text of any failure.
#include "base/errors.h"

#include <stdexcept>
#include <string>

namespace convert {

// "<kind>: <message>".
std::string describe(const std::exception& e);

// Error codes of the convert result contract.
inline constexpr const char* READ_FAILED = "READ_FAILED";
inline constexpr const char* CONVERT_FAILED = "CONVERT_FAILED";
inline constexpr const char* WRITE_FAILED = "WRITE_FAILED";
inline constexpr const char* UNSUPPORTED_FORMAT = "UNSUPPORTED_FORMAT";
inline constexpr const char* INTERNAL = "INTERNAL";

// A classified failure of the convert subcommand; its text is its message.
class ConvertError : public std::runtime_error {
public:
    ConvertError(std::string code, const std::string& message) : std::runtime_error(message), _code(std::move(code)) {}
    const std::string& code() const noexcept { return _code; }
    std::string message() const { return what(); }

private:
    std::string _code;
};

// 1 for a business failure, 2 for INTERNAL and any other text.
int exit_code_for(const std::string& code);

} // namespace convert
