#pragma once
// Failure kinds of the program. Every failure reported as text is written
// "<kind>: <message>"; the kind names below are stable.
#include <stdexcept>
#include <string>

namespace convert {

// A failure of the program's own code with a kind name.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    virtual const char* kind() const noexcept = 0;
};

// A rejected value or shape.
class ValueError : public Error {
public:
    using Error::Error;
    const char* kind() const noexcept override { return "ValueError"; }
};

// An item the program does not support.
class UnsupportedItemError : public Error {
public:
    using Error::Error;
    const char* kind() const noexcept override { return "UnsupportedItemError"; }
};

// A file or directory operation the operating system refused.
class FileSystemError : public Error {
public:
    FileSystemError(const std::string& message, int error_number)
        : Error(message), _errno(error_number) {}
    const char* kind() const noexcept override { return "FileSystemError"; }
    int error_number() const noexcept { return _errno; }

private:
    int _errno;
};

// A document that is not well-formed XML (or that the XML layer refuses).
class XmlSyntaxError : public Error {
public:
    using Error::Error;
    const char* kind() const noexcept override { return "XMLSyntaxError"; }
};

// Text that cannot be decoded or encoded.
class EncodingError : public Error {
public:
    using Error::Error;
    const char* kind() const noexcept override { return "EncodingError"; }
};

// A division by zero in exact arithmetic (a time text such as "1/0s").
class ZeroDivisionError : public Error {
public:
    using Error::Error;
    const char* kind() const noexcept override { return "ZeroDivisionError"; }
};

// A failure inside a library or an external program.
class LibraryError : public Error {
public:
    using Error::Error;
    const char* kind() const noexcept override { return "LibraryError"; }
};

// A damaged or unreadable AAF file.
class AafError : public Error {
public:
    using Error::Error;
    const char* kind() const noexcept override { return "AAFError"; }
};

// The kind name of any failure: ours, the standard library's, or "Error".
std::string kind_name(const std::exception& e);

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
