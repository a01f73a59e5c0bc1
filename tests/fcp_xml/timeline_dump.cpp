/*
 * Walks an object tree depth first and appends its text to one string that is passed down through
 * the recursion. Each object writes its own line, then its effects and markers, then its children
 * one level deeper. The order of the type checks fixes the order of the fields, so expected values
 * in tests depend on it.
 */
#include "timeline_dump.h"

#include <fmt/format.h>

namespace test_support {

namespace {

// Neither number is rounded to a fixed precision, so close rates such as 30 and 30000/1001 give
// different text.
std::string time(opentime::RationalTime t) { return fmt::format("{}@{}", t.value(), t.rate()); }
std::string range(const opentime::TimeRange& r) { return time(r.start_time()) + "+" + time(r.duration()); }

std::string reference(const otio::MediaReference* ref) {
    // A clip without media prints "ref=none".
    if (!ref) return "none";
    std::string s;
    if (auto* e = dynamic_cast<const otio::ExternalReference*>(ref)) s = fmt::format("External({})", e->target_url());
    else if (auto* g = dynamic_cast<const otio::GeneratorReference*>(ref)) s = fmt::format("Generator({})", g->generator_kind());
    else s = ref->schema_name();
    if (!ref->name().empty()) s += fmt::format(" \"{}\"", ref->name());
    if (ref->available_range()) s += " avail=" + range(*ref->available_range());
    return s;
}

void write(const otio::SerializableObject& object, int depth, std::string& out) {
    const std::string indent(std::size_t(depth) * 2, ' ');
    const auto* named = dynamic_cast<const otio::SerializableObjectWithMetadata*>(&object);
    out += fmt::format("{}{} \"{}\"", indent, object.schema_name(), named ? named->name() : "");
    // A timeline holds its tracks in a separate stack, so it ends its line, writes that stack as
    // its one child and returns before the checks below.
    if (auto* timeline = dynamic_cast<const otio::Timeline*>(&object)) {
        if (timeline->global_start_time()) out += " start=" + time(*timeline->global_start_time());
        out += "\n";
        write(*timeline->tracks(), depth + 1, out);
        return;
    }
    if (auto* track = dynamic_cast<const otio::Track*>(&object)) out += " " + track->kind();
    if (auto* transition = dynamic_cast<const otio::Transition*>(&object))
        out += fmt::format(" in={} out={}", time(transition->in_offset()), time(transition->out_offset()));
    // Items end their line here because effects and markers go on lines of their own, two spaces
    // deeper than the item. Other objects, such as transitions, end theirs in the else branch.
    if (auto* item = dynamic_cast<const otio::Item*>(&object)) {
        if (item->source_range()) out += " src=" + range(*item->source_range());
        if (auto* clip = dynamic_cast<const otio::Clip*>(item)) out += " ref=" + reference(clip->media_reference().get());
        out += "\n";
        for (const auto& effect : item->effects()) out += fmt::format("{}  Effect \"{}\"\n", indent, effect->name());
        for (const auto& marker : item->markers())
            out += fmt::format("{}  Marker \"{}\" {}\n", indent, marker->name(), range(marker->marked_range()));
    } else {
        out += "\n";
    }
    if (auto* composition = dynamic_cast<const otio::Composition*>(&object))
        for (const auto& child : composition->children()) write(*child, depth + 1, out);
    if (auto* collection = dynamic_cast<const otio::SerializableCollection*>(&object))
        for (const auto& child : collection->children()) write(*child, depth + 1, out);
}

} // namespace

std::string dump(const otio::SerializableObject& object) {
    std::string out;
    write(object, 0, out);
    return out;
}

} // namespace test_support
