#pragma once
// Failure kinds of the program, shared by every layer. Every failure reported
// as text is written "<kind>: <message>"; the kind names below are stable.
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

// The one wording of an operating-system failure on a file, whoever reads or
// writes it: "[Errno 2] No such file or directory: 'path'".
FileSystemError file_error(const std::string& path, int error_number);

// A document that is not well-formed XML (or that the XML layer refuses).
class XmlSyntaxError : public Error {
public:
    using Error::Error;
    const char* kind() const noexcept override { return "XMLSyntaxError"; }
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

} // namespace convert
