#include "fcpx_xml/format_choice.h"

#include "fcpx_xml/time_values.h"
#include "fcpx_xml/writer_util.h"

namespace fcpx_xml {

namespace {

// The four attribute texts a format is shared by; an absent attribute differs
// from every text, the empty one included.
std::string format_key(const std::string& frame_duration, const FormatInfo& info) {
    std::string key = frame_duration;
    const auto add = [&key](const std::optional<std::string>& text) {
        key += text ? '\x1f' + *text : std::string("\x1e");
    };
    add(info.size ? std::optional(info.size->width_text()) : std::nullopt);
    add(info.size ? std::optional(info.size->height_text()) : std::nullopt);
    add(info.color_space);
    return key;
}

} // namespace

double sequence_rate_of(const otio::Stack& stack, const otio::Timeline* timeline, double outer_rate) {
    // The source sequence's own rate, which the readers give the timeline's start.
    if (timeline)
        if (const auto& start = timeline->global_start_time(); start && is_frame_rate(start->rate()))
            return start->rate();
    if (const double rate = duration_of(stack).rate(); is_frame_rate(rate)) return rate;
    // Audio alone counts in samples: the first item counted in frames decides.
    for (const auto& item : stack.find_children<otio::Item>())
        if (const auto& range = item->source_range(); range && is_frame_rate(range->duration().rate()))
            return range->duration().rate();
    return is_frame_rate(outer_rate) ? outer_rate : 25;
}

double format_rate(const otio::Composable& item, double sequence_rate) {
    if (dynamic_cast<const otio::Stack*>(&item)) return sequence_rate;
    const double rate = duration_of(item).rate();
    return is_frame_rate(rate) ? rate : sequence_rate;
}

FormatChoice::Choice FormatChoice::choose(const std::string& frame_duration, const FormatInfo& info) {
    if (!info.size && !info.color_space) {
        if (const auto found = _by_frame_duration.find(frame_duration); found != _by_frame_duration.end())
            return {found->second, false};
    } else if (const auto [entry, is_new] = _by_key.try_emplace(format_key(frame_duration, info), _count); !is_new) {
        return {entry->second, false};
    }
    _by_frame_duration.try_emplace(frame_duration, _count);
    return {_count++, true};
}

} // namespace fcpx_xml
