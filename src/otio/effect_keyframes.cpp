/*
 * Rewrites key point times, fractions of an item's range, in place in its effects' metadata;
 * effects without the expected nested maps stay untouched.
 */
#include "otio/effect_keyframes.h"

#include "otio/time_effect.h"

namespace otio {

void rescale_keyframes(Effect& effect, double span, double head, double length) {
    // Written negated so that a NaN length is turned away along with zero.
    if (!(length > 0) || (head == 0 && length == span)) return;
    Any* aaf = effect.metadata().get("AAF");
    AnyDictionary* map = aaf ? aaf->as<AnyDictionary>() : nullptr;
    Any* parameters_value = map ? map->get("Parameters") : nullptr;
    AnyDictionary* parameters = parameters_value ? parameters_value->as<AnyDictionary>() : nullptr;
    if (!parameters) return;
    for (auto& [name, value] : *parameters) {
        AnyDictionary* parameter = value.as<AnyDictionary>();
        Any* values = parameter ? parameter->get("keyframe_values") : nullptr;
        AnyVector* points = values ? values->as<AnyVector>() : nullptr;
        if (!points) continue;
        // With span 100, head 25 and length 50, time 0.75 becomes (75 - 25) / 50 = 1; points
        // outside the part are kept, below 0 or above 1.
        for (Any& point : *points)
            if (AnyVector* pair = point.as<AnyVector>(); pair && !pair->empty())
                if (double* t = pair->front().as<double>()) *t = (*t * span - head) / length;
    }
}

void keep_keyframes_at_their_frames(Item& item, double head, double length) {
    // This is the range before the change, so call this before setting the new one.
    const double span = item.trimmed_range().duration().value();
    for (auto& effect : item.effects())
        if (effect && !dynamic_cast<const TimeEffect*>(effect.get())) rescale_keyframes(*effect, span, head, length);
}

} // namespace otio
