/*
 * Sorts a path by cheap tests first: it must be a regular file, then the extension decides, and
 * only XML extensions cause the content to be read. An ".aaf" file is therefore accepted without
 * being opened.
 */
#include "convert/detect.h"

#include "xml/sniff.h"

#include <algorithm>
#include <filesystem>

namespace convert {

bool is_regular_file(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

namespace detail {

std::string path_extension(const std::string& path) {
    // Without a "/" find_last_of gives npos, and npos + 1 wraps to 0: the whole path is the name.
    std::string name = path.substr(path.find_last_of('/') + 1);
    size_t dot = name.find_last_of('.');
    // For "..xml" the last dot is at 1 and the first other character at 2, so there is no
    // extension; for "a.xml" it is 0 against 1.
    if (dot == std::string::npos || name.find_first_not_of('.') >= dot) return "";
    std::string ext = name.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    return ext;
}

} // namespace detail

std::string read_input_type(const std::string& path) {
    if (!is_regular_file(path)) return INPUT_UNKNOWN;
    std::string ext = detail::path_extension(path);
    if (ext == ".aaf") return INPUT_AAF;
    if (ext != ".xml" && ext != ".fcpxml") return INPUT_UNKNOWN;
    // An absent root equals neither name and ends as unknown.
    std::optional<std::string> root = xml::read_root_tag(path);
    if (root == INPUT_XMEML) return INPUT_XMEML;
    if (root == INPUT_FCPXML) return INPUT_FCPXML;
    return INPUT_UNKNOWN;
}

std::string detect_input_type(const std::string& path) {
    try {
        return read_input_type(path);
    } catch (const std::exception&) {
        return INPUT_UNKNOWN;  // detection never fails
    }
}

} // namespace convert
