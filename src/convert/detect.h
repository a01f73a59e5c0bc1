#pragma once
// Which project format a file holds, judged by its extension and, for XML
// extensions, by the name of its root element alone.
#include <optional>
#include <string>

namespace convert {

inline constexpr const char* INPUT_AAF = "aaf";
inline constexpr const char* INPUT_XMEML = "xmeml";
inline constexpr const char* INPUT_FCPXML = "fcpxml";
inline constexpr const char* INPUT_UNKNOWN = "unknown";

// "aaf", "xmeml", "fcpxml" or "unknown" (also for a missing or unreadable
// file). Never fails.
std::string detect_input_type(const std::string& path);

// As detect_input_type, except that an XML file that cannot be opened or read
// fails with convert::FileSystemError, which gives the system's reason.
std::string read_input_type(const std::string& path);

namespace detail {
// The extension of the path's last component, lower-cased, with its dot; empty
// when the characters before the last dot are all dots (".aaf", "..xml").
std::string path_extension(const std::string& path);
} // namespace detail

// Whether `path` names an existing regular file (symbolic links followed).
bool is_regular_file(const std::string& path);

} // namespace convert
