#pragma once
// Host import post-fix: rewrites the writer's raw FCPXML document into the
// form the host importer accepts (media URLs it can open, names after the
// media files, still images without duration, projects inside a library
// event) and counts what it changed.
#include <pugixml.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace steps {

// What one post-fix changed, in reporting order.
struct PostfixResult {
    int fixed_src = 0;          // asset URLs rewritten
    int fixed_name = 0;         // asset names set from their media file name
    int fixed_clip_name = 0;    // asset-clip and clip names set from their asset's file name
    int fixed_image_dur = 0;    // still-image assets given a zero duration
    int fixed_image_start = 0;  // clip, asset-clip and video starts zeroed for still images
    int wrapped_projects = 0;   // projects moved from the root into the new event
};

// Reads the raw document `in_path`, rewrites it and writes it to `out_path`
// (whole or not at all). A clip or browser clip renamed after its media file
// keeps the name it had as its note, unless it has a note already.
// `event_name` names the new event; when empty, the first project's name,
// else "Timeline". Failures to read, parse or write are passed on; nothing is
// written when parsing fails.
PostfixResult postfix(const std::string& in_path, const std::string& out_path, const std::string& event_name);

// The same on the raw document's tree, rewritten in place: the output is the
// one postfix() writes from the tree's text when xml::reads_back_unchanged(doc).
PostfixResult postfix_document(pugi::xml_document& doc, const std::string& out_path, const std::string& event_name);

// The media URL in the form the host importer opens: percent-decoded, with
// "file://" directly before a drive letter and "file:///" before an absolute
// POSIX path. Anything not starting with "file://" (and empty text) is
// returned unchanged. An absent attribute is passed as empty text.
std::string normalize_src(std::string_view src);

// The file name a URL or path ends in ("" for "", "file:///" or a bare slash).
std::string basename_from_src(std::string_view src);

// Whether the (normalized) URL names a still image by its file suffix.
bool is_image_src(std::string_view src);

// Whether `path` begins with a drive letter, a colon and a slash or backslash.
bool is_windows_drive_path(std::string_view path);

// Seconds of an FCPXML time text ("1883/15s", "3600s", "0s"); a zero
// denominator gives 0.0; empty or unreadable text gives nullopt.
std::optional<double> parse_fcpxml_time(std::string_view text);

// The asset id of the element's own media: the `ref` of the first `video` or
// `audio` with a non-empty `ref` found among its children and, depth first,
// inside children other than `clip` and `asset-clip` (whose media is their
// own). nullopt when there is none.
std::optional<std::string> own_media_ref(const pugi::xml_node& element);

} // namespace steps
