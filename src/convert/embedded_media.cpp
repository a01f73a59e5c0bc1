/*
 * Picks the clips whose source mob names no file location and writes the sound of each such source
 * once into the media folder. Clips that share a source share its file through a map keyed by
 * MobID. Files are written under the folder's staging path while the references get URLs under its
 * final path, so those URLs hold only once the folder has been committed. An AAF error on one
 * source becomes a warning and the other clips go on.
 */
#include "convert/embedded_media.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "aaf/embedded_essence.h"
#include "base/errors.h"
#include "steps/loss_sites.h"
#include "steps/postfix.h"
#include "steps/sanitize_timeline.h"

namespace convert {

namespace detail {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string media_file_name(const std::string& name, const std::string& fallback, const std::string& extension) {
    constexpr std::size_t max_stem = 100;
    std::string stem;
    for (char c : name) {
        const bool kept = std::isalnum(static_cast<unsigned char>(c)) || std::string_view(" -_.()").find(c) != std::string_view::npos;
        // The 0x80 test keeps the result ASCII even if the locale counts higher bytes as letters;
        // a two-byte UTF-8 character thus becomes "__".
        stem += kept && static_cast<unsigned char>(c) < 0x80 ? c : '_';
    }
    // With nothing but dots and blanks the search gives npos, which min turns into erasing the
    // whole stem.
    stem.erase(0, std::min(stem.find_first_not_of(". "), stem.size()));
    // A clip named after its original sound file gives up that file's suffix.
    for (const char* suffix : {".wav", ".wave", ".aif", ".aiff", ".aifc"}) {
        const std::size_t n = std::string_view(suffix).size();
        // The strict ">" leaves a stem that is nothing but a suffix alone. One suffix at most is
        // removed: "Door.WAV" becomes "Door", "a.wav.wav" becomes "a.wav".
        if (stem.size() > n && lower(stem.substr(stem.size() - n)) == suffix) {
            stem.resize(stem.size() - n);
            break;
        }
    }
    // Cutting comes before the trimming of trailing blanks and dots, because the cut itself can
    // leave one at the end.
    stem.resize(std::min(stem.size(), max_stem));
    while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) stem.pop_back();
    return (stem.empty() ? fallback : stem) + "." + extension;
}

std::string file_url(const std::string& absolute_path) {
    std::string url = "file://";
    for (char c : absolute_path) {
        // Unsigned, so that bytes from 0x80 up format as two hex digits: 0xC3 0xA9 becomes
        // "%C3%A9", and a blank "%20".
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) && byte < 0x80)
            url += c;
        else if (std::string_view("-._~/").find(c) != std::string_view::npos)
            url += c;
        else
            url += fmt::format("%{:02X}", byte);
    }
    return url;
}

} // namespace detail

namespace {

const otio::AnyDictionary* map_of(const otio::Any* value) { return value ? value->as<otio::AnyDictionary>() : nullptr; }

const std::string* text_of(const otio::AnyDictionary& map, const char* key) {
    const otio::Any* value = map.get(key);
    return value ? value->as<std::string>() : nullptr;
}

// The MobID of the file source mob whose essence the reader found no file
// for (its descriptor names no location), or nullptr.
const std::string* embedded_source_id(const otio::ExternalReference& ref) {
    const otio::AnyDictionary* aaf = map_of(ref.metadata().get("AAF"));
    if (!aaf) return nullptr;
    const std::string* class_name = text_of(*aaf, "ClassName");
    if (!class_name || *class_name != "SourceMob") return nullptr;
    const otio::AnyDictionary* descriptor = map_of(aaf->get("EssenceDescription"));
    const otio::Any* locator = descriptor ? descriptor->get("Locator") : nullptr;
    // A missing locator and an empty list both mean that no location is named; a filled list, or a
    // value that is not a list, rules the clip out.
    if (locator) {
        const auto* list = locator->as<otio::AnyVector>();
        if (!list || !list->empty()) return nullptr;
    }
    return text_of(*aaf, "MobID");
}

// Any result other than a timeline or a collection gives no clips, hence no extraction and no
// warnings.
std::vector<otio::Retainer<otio::Clip>> clips_of(const otio::SerializableObject& result) {
    if (const auto* timeline = dynamic_cast<const otio::Timeline*>(&result)) return timeline->find_children<otio::Clip>();
    if (const auto* collection = dynamic_cast<const otio::SerializableCollection*>(&result))
        return collection->find_children<otio::Clip>();
    return {};
}

} // namespace

std::vector<std::string> extract_embedded_media(const std::string& aaf_path, const otio::SerializableObject& result,
                                                MediaFolder& folder) {
    // The Retainer keeps the clip alive, and with it the media reference that the raw pointer
    // beside it points to.
    std::vector<std::pair<otio::Retainer<otio::Clip>, otio::ExternalReference*>> candidates;
    for (const auto& clip : clips_of(result))
        if (auto* ref = dynamic_cast<otio::ExternalReference*>(clip->media_reference().get());
            ref && embedded_source_id(*ref))
            candidates.emplace_back(clip, ref);
    std::vector<std::string> warnings;
    if (candidates.empty()) return warnings;

    std::unique_ptr<aaf::EmbeddedEssence> essence;
    try {
        essence = std::make_unique<aaf::EmbeddedEssence>(aaf_path);
    } catch (const Error& e) {  // the timeline is read already: its clips keep their references
        warnings.push_back(fmt::format("cannot read the embedded media of the AAF file: {}", e.what()));
        return warnings;
    }
    std::map<std::string, std::string> urls;  // by MobID; "" when it cannot be extracted
    std::set<std::string> taken;              // file names in lower case: host file systems may ignore case
    for (const auto& [clip, ref] : candidates) {
        const std::string id = *embedded_source_id(*ref);
        // The slot starts as "". A source that fails keeps that value, so later clips of the same
        // source neither try again nor repeat the warning.
        auto [slot, is_new] = urls.try_emplace(id);
        if (is_new) {
            const aaf::EmbeddedEssence::Plan plan = essence->plan(id);
            // A source that turns out not to be embedded is no loss: it gets no warning and its
            // references stay.
            if (!plan.embedded) continue;
            if (!plan.problem.empty()) {
                warnings.push_back(
                    fmt::format("cannot extract the embedded media of clip '{}': {}", clip->name(), plan.problem));
                continue;
            }
            // The part of the MobID after its last dot, or the whole of it without a dot: "1.2.ab"
            // gives "ab".
            const std::string fallback = id.substr(id.rfind('.') == std::string::npos ? 0 : id.rfind('.') + 1);
            // The file the editor imported, when the chain still names it; else the clip.
            const std::string original = steps::is_unresolved_aaf_reference(ref)
                                             ? std::string()
                                             : steps::basename_from_src(steps::normalize_src(ref->target_url()));
            // This uses the old target URL, so it has to happen before set_target_url below
            // replaces it. The order of choice is original file, clip name, reference name.
            std::string name = detail::media_file_name(
                !original.empty() ? original : clip->name().empty() ? ref->name() : clip->name(), fallback,
                plan.extension);
            // The name without its extension and the dot, so that the counter goes before them. If
            // "Door.wav" is taken, "door.wav" becomes "door (2).wav", then "door (3).wav".
            const std::string stem = name.substr(0, name.size() - plan.extension.size() - 1);
            for (int n = 2; !taken.insert(detail::lower(name)).second; ++n)
                name = fmt::format("{} ({}).{}", stem, n, plan.extension);
            // Only AafError is turned into a warning here; a failure of another type leaves the
            // function and ends the extraction.
            try {
                essence->write(id, folder.staging() + "/" + name);
            } catch (const AafError& e) {
                warnings.push_back(fmt::format("cannot extract the embedded media of clip '{}': {}", clip->name(), e.what()));
                continue;
            }
            slot->second = detail::file_url(folder.path() + "/" + name);
        }
        // Reached for each clip of a source, not just the first, so every clip that now plays from
        // the file is redirected and gets its own loss entry.
        if (slot->second.empty()) continue;
        ref->set_target_url(slot->second);
        steps::record_item_loss(*clip, base::LossKind::clip, base::LossAction::extracted,
                                fmt::format("its sound was embedded in the AAF file; it plays from the extracted file "
                                            "'{}'",
                                            steps::basename_from_src(steps::normalize_src(slot->second))));
    }
    return warnings;
}

} // namespace convert
