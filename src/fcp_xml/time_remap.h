#pragma once
// FCP7's Time Remap filter (effect id "timeremap": constant speed, reverse,
// freeze and variable speed) as the timeline model's time effects.
#include <optional>

#include "fcp_xml/element.h"
#include "otio/otio.h"

namespace fcp_xml {

// Where a clip item lies in its media. A retimed clip item counts `in` and
// `duration` in retimed time, not in media frames; all values are frames of
// the clip's rate.
struct RetimedItem {
    double first;                    // retimed time at the item's first frame: `in`, moved by a head transition
    double length;                   // the item's length on its track
    std::optional<double> duration;  // the clip item's `duration`: the retimed media's length
    std::optional<double> media_length;  // the file's own `duration`
    double rate;
    opentime::RationalTime media_start;  // the media's first frame (its timecode)
};

struct Retiming {
    otio::Retainer<otio::TimeEffect> effect;
    opentime::RationalTime first_frame;  // the source frame shown at the item's first frame
};

// The speed change of an enabled Time Remap filter; none for any other filter
// and for one that plays forward at normal speed. The filter's key frames
// (`graphdict`: a retimed time `when` and the media frame that plays then) are
// the most exact account of what plays where; the `speed` percentage, which
// editors see rounded, is only the fallback.
std::optional<Retiming> retiming_for_filter(Element filter, const RetimedItem& item);

} // namespace fcp_xml
