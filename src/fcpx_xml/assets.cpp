// Assets (the media files clips use) and browser clips (the media items the
// host lists), with the notes, keywords and metadata a media reference carries.
#include <fmt/format.h>

#include "base/errors.h"
#include "fcpx_xml/assets.h"
#include "fcpx_xml/fcpx_otio.h"
#include "fcpx_xml/metadata_values.h"
#include "fcpx_xml/time_values.h"
#include "fcpx_xml/writer_util.h"

namespace fcpx_xml {

namespace {

// A string is returned as stored, without a pass through metadata_text, which handles every other
// type.
std::string text_of(const otio::Any& value) {
    if (const auto* text = value.as<std::string>()) return *text;
    return metadata_text(&value);
}

// Null, false and an empty string, list or map count as empty. Numbers do not, so a note holding 0
// is written while one holding false is left out.
bool is_empty_value(const otio::Any& value) {
    if (value.is_null()) return true;
    if (const auto* b = value.as<bool>()) return !*b;
    if (const auto* text = value.as<std::string>()) return text->empty();
    if (const auto* list = value.as<otio::AnyVector>()) return list->empty();
    if (const auto* map = value.as<otio::AnyDictionary>()) return map->empty();
    return false;
}

// The "fcpx" map of a clip's present media reference, or none.
const otio::AnyDictionary* fcpx_map_of(const otio::Clip& clip) {
    const auto& ref = clip.media_reference();
    // Null is kept for absent or missing media. Present media without a usable "fcpx" map gives
    // the shared empty map instead, so callers can look up keys in it and find nothing.
    if (!ref || ref->is_missing_reference()) return nullptr;
    const otio::Any* fcpx = ref->metadata().get("fcpx");
    // Static, because its address is handed out and must outlive the call.
    static const otio::AnyDictionary empty;
    if (!fcpx) return &empty;
    const auto* map = fcpx->as<otio::AnyDictionary>();
    return map ? map : &empty;
}

// Only ever writes "1", so the flags add up over the clips sharing an asset: one file used on a
// video and an audio track ends with both. A clip without a parent sets both flags; a parent that
// is not a track sets neither.
void set_usage_flags(pugi::xml_node asset, const otio::Clip& clip) {
    const auto* track = dynamic_cast<const otio::Track*>(clip.parent());
    const bool no_parent = clip.parent() == nullptr;
    if (no_parent || (track && track->kind() == otio::Track::Kind::audio)) set_attribute(asset, "hasAudio", "1");
    if (no_parent || (track && track->kind() == otio::Track::Kind::video)) set_attribute(asset, "hasVideo", "1");
}

} // namespace

std::string target_url_from_clip(const otio::Clip& clip) {
    const auto& ref = clip.media_reference();
    if (!ref || ref->is_missing_reference()) return "file:///tmp/" + clip.name();
    if (const auto* external = dynamic_cast<const otio::ExternalReference*>(ref.get())) return external->target_url();
    throw convert::UnsupportedItemError(
        fmt::format("clip '{}' shows generated media ({}), which an FCPXML asset cannot name", clip.name(),
                    ref->schema_name()));
}

void create_note_element(pugi::xml_node parent, const otio::Any* note) {
    if (!note || is_empty_value(*note)) return;
    parent.append_child("note").text().set(text_of(*note).c_str());
}

// Each key of a map becomes an attribute of its keyword, so a map with "start" and "value" gives
// one element with those two attributes. Anything but a list writes nothing, and entries that are
// not maps are skipped.
void create_keyword_elements(pugi::xml_node parent, const otio::Any* keywords) {
    const auto* list = keywords ? keywords->as<otio::AnyVector>() : nullptr;
    if (!list) return;
    for (const auto& entry : *list) {
        const auto* map = entry.as<otio::AnyDictionary>();
        if (!map) continue;
        pugi::xml_node keyword = parent.append_child("keyword");
        for (const auto& [name, value] : *map) keyword.append_attribute(name.c_str()).set_value(text_of(value).c_str());
    }
}

void create_metadata_elements(pugi::xml_node parent, const otio::Any* metadata) {
    if (!metadata) return;
    // Added before the type is checked, so a value that is present but not a list still leaves an
    // empty element.
    pugi::xml_node element = parent.append_child("metadata");
    const auto* list = metadata->as<otio::AnyVector>();
    if (!list) return;
    for (const auto& entry : *list) {
        const auto* map = entry.as<otio::AnyDictionary>();
        // An empty map has to be skipped here, since its begin() must not be dereferenced below.
        if (!map || map->empty()) continue;
        // Only the first entry of each map is a key and its value.
        const auto& [key, value] = *map->begin();
        pugi::xml_node md = element.append_child("md");
        md.append_attribute("key").set_value(key.c_str());
        md.append_attribute("value").set_value(text_of(value).c_str());
    }
}

// With compound_only the slot for the browser clip is not touched, so a later call without it can
// still create that clip for the same asset.
std::string FcpxOtio::add_asset(const otio::Clip& clip, bool compound_only) {
    // Looked up even when the asset already exists; such an asset keeps the format attribute of
    // its first clip.
    const pugi::xml_node format = find_or_create_format_from(clip);
    pugi::xml_node asset = create_asset_element(clip, format);
    const std::string asset_id = asset.attribute("id").value();
    if (!compound_only) {
        // One browser clip per asset, the first clip's: clips of one file share
        // it, and files that share a clip name each get their own.
        auto [slot, is_new] = _asset_clips_by_asset.try_emplace(asset_id);
        if (is_new) slot->second = create_asset_clip_element(clip, format, asset_id);
    }
    // Runs for reused assets too, since this clip may sit on another kind of track than the
    // earlier ones.
    set_usage_flags(asset, clip);
    return asset_id;
}

// The URL is computed before the map is touched, so generated media throws without leaving an
// entry behind. A new slot starts as an empty node and is filled by the last statement.
pugi::xml_node FcpxOtio::create_asset_element(const otio::Clip& clip, const pugi::xml_node& format) {
    // The first asset of a media URL serves every clip of it, unchanged.
    auto [slot, is_new] = _assets_by_src.try_emplace(target_url_from_clip(clip));
    if (!is_new) return slot->second;
    const std::string& url = slot->first;
    pugi::xml_node asset = append_resource("asset");
    const std::string id = resource_id_generator();
    set_attribute(asset, "name", clip.name());
    set_attribute(asset, "src", url);
    set_attribute(asset, "format", format.attribute("id").value());
    set_attribute(asset, "id", id);
    set_attribute(asset, "duration", find_asset_duration(clip));
    set_attribute(asset, "start", find_asset_start(clip));
    // Both flags start at "0"; add_asset raises them through set_usage_flags once the node is
    // returned.
    set_attribute(asset, "hasAudio", "0");
    set_attribute(asset, "hasVideo", "0");
    _assets_by_id.emplace(id, asset);
    // An xml_node is a light handle, so both maps and the caller refer to the same element, and
    // later attribute changes show through each of them.
    return slot->second = asset;
}

pugi::xml_node FcpxOtio::create_asset_clip_element(const otio::Clip& clip, const pugi::xml_node& format,
                                                    const std::string& asset_id) {
    pugi::xml_node asset_clip = _event_resource.append_child("asset-clip");
    set_attribute(asset_clip, "name", clip.name());
    set_attribute(asset_clip, "format", format.attribute("id").value());
    set_attribute(asset_clip, "ref", asset_id);
    set_attribute(asset_clip, "duration", find_asset_duration(clip));
    // Missing media gets no children. The helpers accept a null pointer, so absent keys need no
    // test here.
    if (const otio::AnyDictionary* fcpx = fcpx_map_of(clip)) {
        create_note_element(asset_clip, fcpx->get("note"));
        create_keyword_elements(asset_clip, fcpx->get("keywords"));
        create_metadata_elements(asset_clip, fcpx->get("metadata"));
    }
    return asset_clip;
}

} // namespace fcpx_xml
