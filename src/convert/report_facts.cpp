/*
 * Collects what the loss report needs: the counts and timecode start of the chosen timeline, the
 * losses that concern it, and the frame duration of the written sequence. note_chosen_timeline()
 * has to run before the clean-up steps change the timeline, as its counts stand for the source. It
 * also sets the name by which about_chosen() filters; until then every loss passes.
 */
#include "convert/report_facts.h"

#include <pugixml.hpp>

#include "otio/overlap_layers.h"
#include "otio/time_effect.h"

namespace convert {

namespace {

// A clip with a null media reference counts as a plain clip, since casting a null pointer gives
// null.
base::LossKind clip_kind(const otio::Clip& clip) {
    return dynamic_cast<const otio::GeneratorReference*>(clip.media_reference().get()) ? base::LossKind::generator
                                                                                      : base::LossKind::clip;
}

void count_item(std::map<base::LossKind, int>& counts, const otio::Item& item) {
    counts[base::LossKind::marker] += static_cast<int>(item.markers().size());
    for (const auto& effect : item.effects())
        ++counts[dynamic_cast<const otio::TimeEffect*>(effect.get()) ? base::LossKind::speed_change
                                                                       : base::LossKind::effect];
}

// The rate the source counts its timeline in: that of its start, else that of its first item.
std::optional<double> source_rate(const otio::Timeline& timeline) {
    if (timeline.global_start_time()) return timeline.global_start_time()->rate();
    for (const auto& item : timeline.find_children<otio::Item>())
        if (item->source_range()) return item->source_range()->duration().rate();
    return std::nullopt;
}

// A layer holding a track's overlapping items is part of that source track.
bool is_overlap_layer(const otio::Composable& child) {
    const auto* track = dynamic_cast<const otio::Track*>(&child);
    return track && otio::is_overlap_layer(*track);
}

} // namespace

void note_chosen_timeline(ReportFacts& facts, const otio::Timeline& timeline, int skipped) {
    facts.timeline = timeline.name();
    // Without a start of its own the timeline counts from 0 at the rate found; with no rate
    // either, `timeline_start` is left alone and no timecodes can be formed from it.
    if (const auto rate = source_rate(timeline))
        facts.timeline_start = timeline.global_start_time() ? *timeline.global_start_time() : otio::RationalTime(0, *rate);
    auto& counts = facts.in_timeline;
    // Assigned, while the other counts add up, so a second call on the same facts would inflate
    // those.
    counts[base::LossKind::timeline] = 1 + skipped;
    count_item(counts, *timeline.tracks());
    for (const auto& child : timeline.find_children<otio::Composable>()) {
        // A track counts only directly under the root stack: tracks inside a nested sequence add
        // nothing, and a source track accompanied by one overlap layer counts once.
        if (const auto* clip = dynamic_cast<const otio::Clip*>(child.get())) ++counts[clip_kind(*clip)];
        else if (dynamic_cast<const otio::Transition*>(child.get())) ++counts[base::LossKind::transition];
        else if (dynamic_cast<const otio::Stack*>(child.get())) ++counts[base::LossKind::nested_sequence];
        else if (child->parent() == timeline.tracks().get() && !is_overlap_layer(*child))
            ++counts[base::LossKind::track];
        if (const auto* item = dynamic_cast<const otio::Item*>(child.get())) count_item(counts, *item);
    }
}

bool about_chosen(const ReportFacts& facts, const base::Loss& loss) {
    return !facts.timeline || loss.timeline.empty() || loss.timeline == *facts.timeline;
}

std::vector<base::Loss> chosen_losses(const ReportFacts& facts) {
    std::vector<base::Loss> out;
    for (const base::Loss& loss : facts.log.losses())
        if (about_chosen(facts, loss)) out.push_back(loss);
    return out;
}

std::optional<std::string> sequence_frame_duration(const std::string& fcpxml_path) {
    pugi::xml_document doc;
    if (!doc.load_file(fcpxml_path.c_str())) return std::nullopt;
    return sequence_frame_duration(doc);
}

// The first project sequence decides: its format "r1" picks the resource format with id "r1",
// whose frameDuration, such as 1001/30000s, is returned as written. The result is nullopt when no
// format matches.
std::optional<std::string> sequence_frame_duration(const pugi::xml_document& fcpxml) {
    const pugi::xml_node sequence = fcpxml.select_node("//project/sequence").node();
    const std::string format_id = sequence.attribute("format").value();
    for (const pugi::xpath_node& found : fcpxml.select_nodes("//resources/format"))
        if (format_id == found.node().attribute("id").value())
            return std::string(found.node().attribute("frameDuration").value());
    return std::nullopt;
}

} // namespace convert
