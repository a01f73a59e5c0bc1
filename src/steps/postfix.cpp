/*
 * Rewrites an FCPXML tree in place by a fixed series of passes, then serializes it through an
 * atomic file. One walk gathers node handles for assets, clips and videos, and the passes edit the
 * tree through those handles. The asset pass returns the file name of each id, which the clip pass
 * needs; the image pass returns the still-image ids, which select the starts to zero. Projects are
 * moved last, once the lists are no longer used. Each pass adds to the same PostfixResult,
 * counting only real changes.
 */
#include "steps/postfix.h"

#include "numeric/time_text.h"

#include "text/percent.h"
#include "text/regex.h"
#include "text/space.h"
#include "xml/atomic_file.h"
#include "xml/load.h"
#include "xml/serialize.h"

#include <fmt/format.h>
#include <gmpxx.h>

#include <array>
#include <charconv>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace steps {
namespace {

// Lower case and without the dot, because is_image_src lower-cases a suffix before comparing it
// whole with these.
constexpr std::array<std::string_view, 22> IMAGE_SUFFIXES = {
    "arw", "avif", "bmp", "cr2", "cr3", "dng", "heic", "heif", "hif", "ico", "jfif",
    "jpeg", "jpg", "jxl", "nef", "png", "psd", "raf", "rw2", "tif", "tiff", "webp"};

// substr cuts the length to what is there, so a text shorter than the prefix compares unequal
// instead of throwing.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// A number text as a double ("12", "-1.5e3", "+2", " 7 ", "inf"); nullopt otherwise.
std::optional<double> parse_number(std::string_view s) {
    s = text::trim_ascii_space(s);
    // from_chars takes no leading plus, so one is dropped here. "+-3" keeps its plus and is
    // refused, where dropping it would read as -3.
    if (starts_with(s, "+") && !starts_with(s, "+-")) s.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The end must be reached: "12x" stops at the x and gives nullopt. A number too large for a
    // double sets ec and gives nullopt too.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// An absent attribute reads as empty text, the same as an empty one; has_attr tells them apart.
// The view points into the document, so text that must outlive a change to the attribute has to be
// copied first.
std::string_view attr(const pugi::xml_node& node, const char* name) { return node.attribute(name).value(); }

// Sets `name` to `value`, keeping an existing attribute's place; a new one comes last.
void set_attr(pugi::xml_node& node, const char* name, std::string_view value) {
    auto a = node.attribute(name);
    if (!a) a = node.append_attribute(name);
    a.set_value(std::string(value).c_str());
}

bool has_attr(const pugi::xml_node& node, const char* name) { return !node.attribute(name).empty(); }

// An unreadable time is not zero, so fix_image_durations overwrites it with "0s".
bool is_zero_time(const std::optional<double>& t) { return t && *t == 0.0; }

// The elements the passes visit, each list in document order, from one walk.
struct Elements {
    std::vector<pugi::xml_node> asset, asset_clip, clip, video;
};

Elements collect(pugi::xml_node root) {
    Elements found;
    struct Walker : pugi::xml_tree_walker {
        Elements* out;
        bool for_each(pugi::xml_node& node) override {
            if (node.type() != pugi::node_element) return true;
            const char* name = node.name();
            if (std::strcmp(name, "asset") == 0) out->asset.push_back(node);
            else if (std::strcmp(name, "asset-clip") == 0) out->asset_clip.push_back(node);
            else if (std::strcmp(name, "clip") == 0) out->clip.push_back(node);
            else if (std::strcmp(name, "video") == 0) out->video.push_back(node);
            // Returning false would end the whole walk, not just skip this node's children.
            return true;
        }
    } walker;
    walker.out = &found;
    root.traverse(walker);
    return found;
}

// Gives empty text when there is no reference. That finds nothing in the name map or the image
// ids, since neither takes in an empty id.
std::string media_ref_of(const pugi::xml_node& node, bool is_clip) {
    if (is_clip) return own_media_ref(node).value_or("");
    return std::string(attr(node, "ref"));
}

// Names every asset after its media file and normalizes its URL; returns the
// file name of each asset id.
std::unordered_map<std::string, std::string> fix_assets(const Elements& els, PostfixResult& r) {
    std::unordered_map<std::string, std::string> names;
    for (auto asset : els.asset) {
        if (!has_attr(asset, "src")) continue;
        std::string old = std::string(attr(asset, "src"));
        std::string now = normalize_src(old);
        if (now != old) {
            set_attr(asset, "src", now);
            ++r.fixed_src;
        }
        std::string name = basename_from_src(now);
        if (name.empty()) continue;
        // Recorded even when the asset's own name is already right, because clips using it may
        // still be named otherwise. If two assets share an id, the later one's name stands.
        if (!attr(asset, "id").empty()) names[std::string(attr(asset, "id"))] = name;
        if (!has_attr(asset, "name") || attr(asset, "name") != name) {
            set_attr(asset, "name", name);
            ++r.fixed_name;
        }
    }
    return names;
}

// The editor's name of a renamed clip stays findable as its note, where the
// element has none.
void keep_as_note(pugi::xml_node element, std::string_view old_name) {
    if (old_name.empty() || element.child("note")) return;
    element.prepend_child("note").text().set(std::string(old_name).c_str());
}

void fix_clip_names(const Elements& els, const std::unordered_map<std::string, std::string>& names,
                    PostfixResult& r) {
    auto fix = [&](pugi::xml_node element, bool is_clip) {
        auto found = names.find(media_ref_of(element, is_clip));
        if (found == names.end()) return;
        if (!has_attr(element, "name") || attr(element, "name") != found->second) {
            // The note has to be made before the name is set, as the old name is read straight
            // from the attribute.
            keep_as_note(element, attr(element, "name"));
            set_attr(element, "name", found->second);
            ++r.fixed_clip_name;
        }
    };
    for (auto e : els.asset_clip) fix(e, false);
    for (auto e : els.clip) fix(e, true);
}

// Gives still-image assets, and the `video` elements using them, a zero
// duration; returns the ids of all still-image assets.
std::unordered_set<std::string> fix_image_durations(const Elements& els, PostfixResult& r) {
    std::unordered_set<std::string> image_ids;
    // The keys are views of the `ref` attributes, which stay valid because this pass writes only
    // `duration`. The index is built when the first asset needs it, and one asset may have many
    // videos.
    std::unordered_multimap<std::string_view, pugi::xml_node> videos_by_ref;
    bool indexed = false;
    for (auto asset : els.asset) {
        if (attr(asset, "hasVideo") != "1" || attr(asset, "hasAudio") == "1") continue;
        if (!is_image_src(attr(asset, "src"))) continue;
        std::string id(attr(asset, "id"));
        // Entered before the duration test, so that starts are also zeroed for images whose asset
        // already lasts zero seconds.
        if (!id.empty()) image_ids.insert(id);
        if (is_zero_time(parse_fcpxml_time(attr(asset, "duration")))) continue;
        set_attr(asset, "duration", "0s");
        ++r.fixed_image_dur;
        if (id.empty()) continue;
        if (!indexed) {
            for (auto video : els.video)
                if (has_attr(video, "ref")) videos_by_ref.emplace(attr(video, "ref"), video);
            indexed = true;
        }
        auto [first, last] = videos_by_ref.equal_range(id);
        for (auto it = first; it != last; ++it) set_attr(it->second, "duration", "0s");
    }
    return image_ids;
}

// Subtracts as exact fractions, so no rounding moves a time off its frame. A text that gives no
// time is left as it is.
void shift_time(pugi::xml_node node, const char* name, const mpq_class& by) {
    if (auto t = numeric::parse_time_text(attr(node, name))) set_attr(node, name, numeric::time_text(*t - by));
}

// Keyframes and speed key points at any depth.
void shift_keyframes(pugi::xml_node node, const mpq_class& by) {
    for (auto child : node.children()) {
        if (child.type() != pugi::node_element) continue;
        const std::string_view tag = child.name();
        if (tag == "keyframe" || tag == "timept") shift_time(child, "time", by);
        shift_keyframes(child, by);
    }
}

// The items of a clip that mark a range of it: markers, chapter markers,
// ratings, keywords and analysis markers.
bool is_marker_item(std::string_view tag) {
    return tag == "marker" || tag == "chapter-marker" || tag == "rating" || tag == "keyword" ||
           tag == "analysis-marker";
}

// Connected clips, marked ranges, keyframes and speed key points of a clip
// are placed in the clip's own time, which begins at its `start`: when that
// start moves to zero they move with it, so that they stay where they were on
// the timeline.
void shift_clip_local_times(pugi::xml_node clip, const mpq_class& by) {
    // With a clip start of 3600s, a connected clip at offset 3605s moves to 5 seconds, still five
    // seconds in. The lane is tested first, so a connected clip moves as a whole by its offset and
    // its contents, timed from its own start, stay untouched. A nested clip without a lane is left
    // alone for the same reason.
    for (auto child : clip.children()) {
        if (child.type() != pugi::node_element) continue;
        std::string_view tag = child.name();
        if (has_attr(child, "lane")) shift_time(child, "offset", by);
        else if (is_marker_item(tag)) shift_time(child, "start", by);
        else if (tag != "clip" && tag != "asset-clip") shift_keyframes(child, by);
    }
}

void fix_image_starts(const Elements& els, const std::unordered_set<std::string>& image_ids, PostfixResult& r) {
    auto fix = [&](pugi::xml_node element, bool is_clip) {
        if (!image_ids.count(media_ref_of(element, is_clip))) return;
        if (!has_attr(element, "start")) return;
        // The double only decides whether the start is zero already; the shift below uses the
        // exact fraction.
        auto start = parse_fcpxml_time(attr(element, "start"));
        if (!start || *start == 0.0) return;
        // A video's keyframes have moved with its clip's.
        auto old = numeric::parse_time_text(attr(element, "start"));
        if (old && std::string_view(element.name()) != "video") shift_clip_local_times(element, *old);
        set_attr(element, "start", "0s");
        ++r.fixed_image_start;
    };
    // Clips go before videos: the shift of a clip reads its own start and reaches the keyframes
    // inside its video, whose start is then only zeroed.
    for (auto e : els.clip) fix(e, true);
    for (auto e : els.asset_clip) fix(e, false);
    for (auto e : els.video) fix(e, false);
}

// Moves the root's own projects into library/event, the importer's three levels.
void wrap_projects(pugi::xml_node root, const std::string& event_name, PostfixResult& r) {
    // Collected first, because moving a project while walking the root's children would change the
    // sibling links the loop follows.
    std::vector<pugi::xml_node> projects;
    for (auto child : root.children("project")) projects.push_back(child);
    if (projects.empty()) return;
    std::string name = event_name;
    if (name.empty()) name = attr(projects.front(), "name");
    if (name.empty()) name = "Timeline";
    auto library = root.append_child("library");
    auto event = library.append_child("event");
    event.append_attribute("name").set_value(name.c_str());
    for (auto project : projects) {
        event.append_move(project);
        ++r.wrapped_projects;
    }
}

} // namespace

bool is_windows_drive_path(std::string_view path) {
    static const text::Regex drive(R"(^[A-Za-z]:[/\\])");
    return drive.matches(path);
}

std::string normalize_src(std::string_view src) {
    struct Prefix {
        std::string_view text;
        bool absolute;
    };
    // The absolute prefixes include the path's first slash, so the body lacks it and the return
    // below puts it back.
    static constexpr std::array<Prefix, 3> fixed = {
        Prefix{"file://?/", false}, Prefix{"file://localhost/", true}, Prefix{"file:///", true}};
    std::string_view body;
    bool absolute = false;
    bool matched = false;
    for (const auto& p : fixed) {
        if (starts_with(src, p.text)) {
            body = src.substr(p.text.size());
            absolute = p.absolute;
            matched = true;
            break;
        }
    }
    if (!matched) {
        if (!starts_with(src, "file://")) return std::string(src);
        body = src.substr(7);
        absolute = starts_with(body, "/");
    }
    std::string decoded = text::percent_decode(body);
    if (is_windows_drive_path(decoded)) return "file://" + decoded;
    if (absolute) return "file:///" + decoded.substr(std::min(decoded.find_first_not_of('/'), decoded.size()));
    return "file://" + decoded;
}

std::string basename_from_src(std::string_view src) {
    if (starts_with(src, "file://")) src.remove_prefix(7);
    std::string path(src);
    for (char& c : path)
        if (c == '\\') c = '/';
    path.erase(path.find_last_not_of('/') + 1);  // npos + 1 == 0 clears an all-slash path
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool is_image_src(std::string_view src) {
    std::string name = basename_from_src(normalize_src(src));
    // Only the text after the last dot counts: "shot.v2.PNG" gives "png".
    auto dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string suffix = name.substr(dot + 1);
    for (char& c : suffix)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (auto s : IMAGE_SUFFIXES)
        if (suffix == s) return true;
    return false;
}

std::optional<double> parse_fcpxml_time(std::string_view text) {
    std::string_view t = text::trim_ascii_space(text);
    if (t.empty()) return std::nullopt;
    // The unit is optional, so "12" reads like "12s". A lone "s" becomes empty, which parse_number
    // refuses.
    if (t.back() == 's') t.remove_suffix(1);
    auto slash = t.find('/');
    if (slash == std::string_view::npos) return parse_number(t);
    auto num = parse_number(t.substr(0, slash));
    auto den = parse_number(t.substr(slash + 1));
    if (!num || !den) return std::nullopt;
    return *den == 0.0 ? 0.0 : *num / *den;
}

std::optional<std::string> own_media_ref(const pugi::xml_node& element) {
    for (auto child : element.children()) {
        if (child.type() != pugi::node_element) continue;
        std::string_view tag = child.name();
        if (tag == "video" || tag == "audio") {
            if (!attr(child, "ref").empty()) return std::string(attr(child, "ref"));
            // A `video` or `audio` without a reference is passed over whole; nothing inside it is
            // searched.
            continue;
        }
        if (tag == "clip" || tag == "asset-clip") continue;
        if (auto inner = own_media_ref(child)) return inner;
    }
    return std::nullopt;
}

PostfixResult postfix(const std::string& in_path, const std::string& out_path, const std::string& event_name) {
    pugi::xml_document doc;
    xml::parse_file(in_path, doc);
    return postfix_document(doc, out_path, event_name);
}

PostfixResult postfix_document(pugi::xml_document& doc, const std::string& out_path, const std::string& event_name) {
    PostfixResult r;
    Elements els = collect(doc);
    auto names = fix_assets(els, r);
    fix_clip_names(els, names, r);
    auto image_ids = fix_image_durations(els, r);
    // Needs the ids from the pass before; without still images no start is touched.
    if (!image_ids.empty()) fix_image_starts(els, image_ids, r);
    // A document without a root element gives a null handle, which has no children, so nothing is
    // wrapped.
    wrap_projects(doc.document_element(), event_name, r);
    xml::AtomicFile out(out_path);  // whole or not at all
    xml::write_reindented(doc, [&out](std::string_view piece) { out.write(piece); });
    // Reached only when every piece was written; an exception on the way skips it.
    out.commit();
    return r;
}

} // namespace steps
