#pragma once
// What the clean-up tests share beside the timeline builder: AAF metadata,
// a timeline's layout as text and a step's messages.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "otio/otio.h"
#include "otio/time_effect.h"
#include "support/timeline_builder.h"

namespace steps_test {

using namespace support;

using otio::Retainer;
using otio::RationalTime;
using otio::TimeRange;

inline otio::AnyDictionary aaf(otio::AnyDictionary properties) { return {{"AAF", std::move(properties)}}; }

// Each track on a line: "V:" or "A:", then its items in order; a clip as
// name@start+duration<source start, a gap as _@start+duration, a transition as
// X(in,out), all in frames at `rate`; "!" marks a disabled clip.
inline std::string layout(const otio::Timeline& t, double rate = 24) {
    const auto frames_of = [rate](RationalTime time) { return time.value_rescaled_to(rate); };
    std::string out;
    for (const auto& child : t.tracks()->children()) {
        const auto* track = dynamic_cast<const otio::Track*>(child.get());
        out += track->kind() == otio::Track::Kind::video ? "V:" : "A:";
        RationalTime at;
        for (const auto& item : track->children()) {
            if (const auto* transition = dynamic_cast<const otio::Transition*>(item.get())) {
                out += fmt::format(" X({},{})", frames_of(transition->in_offset()), frames_of(transition->out_offset()));
                continue;
            }
            const auto* it = dynamic_cast<const otio::Item*>(item.get());
            const TimeRange range = it->trimmed_range();
            if (dynamic_cast<const otio::Gap*>(it))
                out += fmt::format(" _@{}+{}", frames_of(at), frames_of(range.duration()));
            else
                out += fmt::format(" {}{}@{}+{}<{}", it->enabled() ? "" : "!", it->name(), frames_of(at),
                                   frames_of(range.duration()), frames_of(range.start_time()));
            at += range.duration();
        }
        out += "\n";
    }
    return out;
}

// The speed of each retimed clip, in track order: name:scalar, name:freeze or
// name:map(t>v,...) with times and source times in frames at `rate` (to ten
// digits, past arithmetic noise).
inline std::string speeds(const otio::Timeline& t, double rate = 24) {
    std::string out;
    for (const auto& clip : t.find_children<otio::Clip>())
        for (const auto& effect : clip->effects()) {
            if (dynamic_cast<const otio::FreezeFrame*>(effect.get())) {
                out += fmt::format(" {}:freeze", clip->name());
            } else if (const auto* warp = dynamic_cast<const otio::LinearTimeWarp*>(effect.get())) {
                out += fmt::format(" {}:{}", clip->name(), warp->time_scalar());
            } else if (const auto* map = dynamic_cast<const otio::TimeMap*>(effect.get())) {
                out += fmt::format(" {}:map(", clip->name());
                for (const auto& p : map->points())
                    out += fmt::format("{}{:.10g}>{:.10g}", &p == &map->points().front() ? "" : ",",
                                       p.time.value_rescaled_to(rate), p.value.value_rescaled_to(rate));
                out += ")";
            }
        }
    return out;
}

// Runs a step and returns what it wrote to standard error.
template <class F> std::string stderr_of(F&& step) {
    testing::internal::CaptureStderr();
    step();
    return testing::internal::GetCapturedStderr();
}

} // namespace steps_test
