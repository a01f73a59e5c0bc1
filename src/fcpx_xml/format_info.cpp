/*
 * Derives frame duration, frame size, colour space and format name from rates, metadata and media
 * URLs. For an item, the enclosing timeline's metadata is used when the item is its root stack or
 * sits directly in it, and a clip's media reference otherwise; in both cases FCP7 values come
 * first and AAF values fill what is still absent. Metadata values are reduced to a few canonical
 * colour texts and to whole-number sizes, with an empty optional meaning unknown. Only the format
 * name needs the media file itself, and it gets that through the caller's Ffprobe and its cache.
 */
#include "fcpx_xml/format_info.h"

#include <fmt/format.h>

#include <cmath>

#include "fcpx_xml/metadata_values.h"
#include "fcpx_xml/time_values.h"
#include "text/percent.h"
#include "text/regex.h"
#include "text/utf8.h"

namespace fcpx_xml {

// Some texts are deliberately unreduced fractions: 25/600 is 1/24 and 100/3000 is 1/30. Replacing
// them by reduced values would keep the duration but change the text that formats are compared by.
const std::vector<std::pair<double, std::string_view>> FRAMERATE_FRAMEDURATION = {
    {23.98, "1001/24000s"}, {24, "25/600s"},     {25, "1/25s"},         {29.97, "1001/30000s"},
    {30, "100/3000s"},      {50, "1/50s"},       {59.94, "1001/60000s"}, {60, "1/60s"},
};

const std::vector<std::pair<std::string_view, FrameSize>> AAF_SEQUENCE_FORMAT_DIMENSIONS = {
    {"10", {1920, 1080}},
};

// Fixed notation without decimals: 1920.0 becomes "1920", with neither a point nor an exponent.
std::string FrameSize::width_text() const { return fmt::format("{:.0f}", width); }
std::string FrameSize::height_text() const { return fmt::format("{:.0f}", height); }

namespace {

// Only ASCII letters change, so the bytes of multi-byte UTF-8 characters pass through intact.
std::string ascii_lowercase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Expects lowercase text, and the order of the tests matters. "rec. 2020 pq" also contains "2020",
// so PQ and HLG must be tried before plain Rec. 2020. A bare "601" decides nothing: it needs
// "ntsc" or "pal" beside it.
std::optional<std::string> color_space_of_text(const std::string& text) {
    // Word boundaries keep a "pq" inside a longer word from counting as the transfer curve.
    static const text::Regex word_pq("\\bpq\\b");
    if (text.empty()) return std::nullopt;
    if (contains(text, "9-16-9") || contains(text, "2084") || word_pq.matches(text)) return "9-16-9 (Rec. 2020 PQ)";
    if (contains(text, "9-18-9") || contains(text, "hlg")) return "9-18-9 (Rec. 2020 HLG)";
    if (contains(text, "9-1-9") || contains(text, "2020")) return "9-1-9 (Rec. 2020)";
    if (contains(text, "1-1-1") || contains(text, "709")) return "1-1-1 (Rec. 709)";
    const bool rec601 = contains(text, "601");
    if (contains(text, "6-1-6") || (rec601 && contains(text, "ntsc"))) return "6-1-6 (Rec. 601 (NTSC))";
    if (contains(text, "5-1-6") || (rec601 && contains(text, "pal"))) return "5-1-6 (Rec. 601 (PAL))";
    if (contains(text, "adobe rgb")) return "Adobe RGB (1998)";
    if (contains(text, "srgb") || contains(text, "iec61966-2.1")) return "sRGB IEC61966-2.1";
    return std::nullopt;
}

std::optional<double> positive_number(const otio::Any* value) {
    const auto n = any_number(value);
    // Written as !(n > 0) so that NaN is refused along with zero and negative numbers.
    if (!n || !(*n > 0) || std::isinf(*n)) return std::nullopt;  // an infinite size has no whole number
    // For example 1080.5 becomes 1080 and 1081.5 becomes 1082.
    return std::nearbyint(*n);  // the default rounding mode: halves to even
}

// The value of a run of Unicode decimal digits (valid UTF-8, as the regular expression matched it).
double unicode_digits_value(std::string_view digits) {
    double value = 0;
    for (std::size_t pos = 0; pos < digits.size();) {
        const auto cp = text::decode_utf8(digits, pos);
        // Each digit shifts the sum one decimal place: "1920" runs through 1, 19, 192 and 1920.
        // Digits of other scripts take several bytes, hence the step by the decoded length.
        value = value * 10 + text::unicode_digit_value(cp->value);
        pos += cp->length;
    }
    return value;
}

std::optional<FrameSize> size_from_format_string(const std::string& s) {
    static const text::Regex written_size("(\\d{3,5})\\s*[xX\\x{00d7}]\\s*(\\d{3,5})");
    static const text::Regex uhd("\\b2160[pi]?\\b", text::Regex::CASELESS);
    static const text::Regex full_hd("\\b1080[pi]?\\b", text::Regex::CASELESS);
    static const text::Regex hd("\\b720[pi]?\\b", text::Regex::CASELESS);
    // A written size wins over the shorthands, so "1920x800 1080p" gives 1920 x 800. Spaces around
    // the sign and a multiplication sign in place of the x are accepted.
    if (const auto m = written_size.search(s)) return FrameSize{unicode_digits_value(*(*m)[1]), unicode_digits_value(*(*m)[2])};
    // The shorthands must stand as words of their own, as in "1080i", and the largest is tried
    // first when a text holds several.
    if (uhd.matches(s)) return FrameSize{3840, 2160};
    if (full_hd.matches(s)) return FrameSize{1920, 1080};
    if (hd.matches(s)) return FrameSize{1280, 720};
    return std::nullopt;
}

// The clip's external reference, or nullptr for anything that is not a clip, has no reference, or
// has a missing or other kind of reference. The pointer is borrowed from the clip and must not
// outlive its reference.
const otio::ExternalReference* external_reference(const otio::Composable& item) {
    const auto* clip = dynamic_cast<const otio::Clip*>(&item);
    if (!clip || !clip->media_reference() || clip->media_reference()->is_missing_reference()) return nullptr;
    return dynamic_cast<const otio::ExternalReference*>(clip->media_reference().get());
}

std::string media_path_from_url(const std::string& url) {
    std::string path;
    for (std::size_t pos = 0;;) {
        const auto found = url.find("file://", pos);
        path.append(url, pos, found == std::string::npos ? std::string::npos : found - pos);
        if (found == std::string::npos) break;
        pos = found + 7;
    }
    return text::percent_decode(path);
}

} // namespace

std::string framerate_to_frame_duration(double rate) {
    if (!is_frame_rate(rate)) return {};
    // Rates are compared as exact fractions rather than as doubles, which lets different decimal
    // roundings of one rate meet the same table entry.
    const mpq_class exact = exact_rate(rate);
    for (const auto& [key, text] : FRAMERATE_FRAMEDURATION)
        if (exact_rate(key) == exact) return std::string(text);
    return numeric::duration_text(1 / exact);
}

std::optional<std::string> canonical_color_space(const otio::Any* value) {
    return color_space_of_text(ascii_lowercase(metadata_text(value)));
}

// All matching values are joined before the text is judged, so hints spread over several keys work
// together: "Rec. 601" under one key and "NTSC" under another give Rec. 601 (NTSC), which neither
// would alone.
std::optional<std::string> explicit_color_space(const otio::AnyDictionary& map) {
    // The text of the list of matching values, without copying them.
    std::string text;
    bool first = true;
    for (const auto& [key, value] : map)
        for (std::string_view name : {"colorspace", "colorprimaries", "codingequations", "transfercharacteristic"})
            if (key_matches(key, name)) {
                // The space keeps neighbouring values from running together into a number or word
                // that neither contains.
                if (!first) text += ' ';
                first = false;
                text += metadata_text(&value);
                // One name is enough; going on could add the same value twice.
                break;
            }
    return color_space_of_text(ascii_lowercase(std::move(text)));
}

std::optional<std::string> explicit_color_space(const otio::Any* value) {
    const auto* map = value ? value->as<otio::AnyDictionary>() : nullptr;
    return map ? explicit_color_space(*map) : std::nullopt;
}

// Width and height are looked up separately, so StoredWidth may pair with DisplayHeight. If either
// is absent or unusable there is no size at all, not half of one.
std::optional<FrameSize> positive_dimensions(const otio::AnyDictionary& map) {
    const auto width = positive_number(mapping_value(map, {"width", "DisplayWidth", "StoredWidth", "SampledWidth"}));
    const auto height =
        positive_number(mapping_value(map, {"height", "DisplayHeight", "StoredHeight", "SampledHeight"}));
    if (!width || !height) return std::nullopt;
    return FrameSize{*width, *height};
}

std::optional<FrameSize> positive_dimensions(const otio::Any* value) {
    const auto* map = value ? value->as<otio::AnyDictionary>() : nullptr;
    return map ? positive_dimensions(*map) : std::nullopt;
}

// Tries the paths from the most deeply nested to the bare one and takes the first that is a map. A
// sequence has one additional path, through its video format, and that goes first.
const otio::AnyDictionary* fcp7_sample_characteristics(const otio::AnyDictionary& metadata, bool sequence_format) {
    const otio::Any* fcp = mapping_value(metadata, {"fcp_xml"});
    const auto* f = fcp ? fcp->as<otio::AnyDictionary>() : nullptr;
    if (!f) return nullptr;
    if (sequence_format)
        if (const auto* c = nested_mapping(*f, {"media", "video", "format", "samplecharacteristics"})) return c;
    if (const auto* c = nested_mapping(*f, {"media", "video", "samplecharacteristics"})) return c;
    if (const auto* c = nested_mapping(*f, {"format", "samplecharacteristics"})) return c;
    return nested_mapping(*f, {"samplecharacteristics"});
}

// Goes from the most direct evidence to the least: numeric dimensions, then a size written in the
// format string, then the type text looked up in the table. A later source is read only when the
// earlier ones gave no size.
std::optional<FrameSize> aaf_sequence_dimensions(const otio::AnyDictionary& metadata) {
    const otio::Any* aaf = mapping_value(metadata, {"AAF"});
    const auto* a = aaf ? aaf->as<otio::AnyDictionary>() : nullptr;
    if (!a) return std::nullopt;
    const otio::Any* attrs = mapping_value(*a, {"Attributes", "MobAttributeList"});
    if (const auto size = positive_dimensions(attrs)) return size;
    const std::string format_string = metadata_text(mapping_value(attrs, {"SEQUERNCE_FORMAT_STRING"}));
    if (const auto size = size_from_format_string(format_string)) return size;
    const std::string type = metadata_text(mapping_value(attrs, {"SEQUERNCE_FORMAT_TYPE"}));
    for (const auto& [key, size] : AAF_SEQUENCE_FORMAT_DIMENSIONS)
        if (key == type) return size;
    return std::nullopt;
}

const otio::AnyDictionary* aaf_essence_description(const otio::AnyDictionary& metadata) {
    return nested_mapping(metadata, {"AAF", "EssenceDescription"});
}

// Compares addresses, not contents, and the first matching timeline wins. An item inside a track
// has that track as its parent and so does not match, while a clip placed directly in the root
// stack does.
const otio::Timeline* top_level_timeline(const std::vector<otio::Retainer<otio::Timeline>>& timelines,
                                          const otio::Composable& item) {
    for (const auto& timeline : timelines) {
        const otio::Stack* root = timeline->tracks().get();
        if (&item == root || item.parent() == root) return timeline.get();
    }
    return nullptr;
}

FormatInfo format_info_for_item(const std::vector<otio::Retainer<otio::Timeline>>& timelines,
                                 const otio::Composable& item) {
    FormatInfo info;
    if (const otio::Timeline* timeline = top_level_timeline(timelines, item)) {
        const otio::AnyDictionary& metadata = timeline->metadata();
        const otio::AnyDictionary* c = fcp7_sample_characteristics(metadata, true);
        // Size and colour space fall back independently, so one may come from FCP7 metadata and
        // the other from AAF.
        info.size = c ? positive_dimensions(*c) : std::nullopt;
        if (!info.size) info.size = aaf_sequence_dimensions(metadata);
        info.color_space = c ? explicit_color_space(*c) : std::nullopt;
        if (!info.color_space)
            info.color_space = explicit_color_space(mapping_value(mapping_value(metadata, {"AAF"}), {"Attributes", "MobAttributeList"}));
        // Returns even when nothing was found: a top-level item does not go on to the media
        // reference below.
        return info;
    }
    const auto* clip = dynamic_cast<const otio::Clip*>(&item);
    if (!clip || !clip->media_reference()) return info;
    const otio::AnyDictionary& metadata = clip->media_reference()->metadata();
    const otio::AnyDictionary* c = fcp7_sample_characteristics(metadata, false);
    const otio::AnyDictionary* d = aaf_essence_description(metadata);
    // The same precedence as for timelines, but read from the media reference's metadata, with the
    // AAF essence description as second source.
    info.size = c ? positive_dimensions(*c) : std::nullopt;
    if (!info.size && d) info.size = positive_dimensions(*d);
    info.color_space = c ? explicit_color_space(*c) : std::nullopt;
    if (!info.color_space && d) info.color_space = explicit_color_space(*d);
    return info;
}

// Yields the same path that format_name() probes, so prefetching these paths lets the later naming
// run from the cache.
std::optional<std::string> clip_media_path(const otio::Composable& item) {
    const auto* ref = external_reference(item);
    if (!ref) return std::nullopt;
    return media_path_from_url(ref->target_url());
}

std::optional<std::string> clip_media_file(const otio::Composable& item) {
    const auto* ref = external_reference(item);
    if (!ref) return std::nullopt;
    static constexpr std::string_view local_host = "file://localhost/";
    const std::string& url = ref->target_url();
    return media_path_from_url(url.starts_with(local_host) ? "file:///" + url.substr(local_host.size()) : url);
}

std::string format_name_from_probe(double rate, std::string_view probe_output) {
    if (probe_output.empty()) return {};
    std::string s(probe_output);
    // Any output containing 1920 is shortened to 1080, whatever its height, so "1920x800" is named
    // like "1920x1080". A size such as "720x576" stays whole in the name.
    if (contains(s, "1920")) s = "1080";
    if (s.ends_with("1280")) s = "720";
    return "FFVideoFormat" + s + "p" + repr_double(rate);
}

std::string format_name(double rate, const std::string& url, Ffprobe& probe) {
    return format_name_from_probe(rate, probe.probe(media_path_from_url(url)));
}

std::string clip_format_name(const otio::Composable& item, Ffprobe& probe) {
    const auto* ref = external_reference(item);
    if (!ref) return {};
    // Uses the rate of the item's own duration. Items without an external reference have already
    // left with "", so they cause no probe.
    return format_name(item.duration().rate(), ref->target_url(), probe);
}

} // namespace fcpx_xml
