#include "steps/flatten_stacks.h"

#include <fmt/format.h>

#include <vector>

#include "steps/loss_sites.h"

namespace steps {

namespace {

std::string media_url(const otio::Clip& clip) {
    const auto* reference = dynamic_cast<const otio::ExternalReference*>(clip.media_reference().get());
    return reference ? reference->target_url() : std::string();
}

constexpr const char* INSIDE_THE_NEST = "it lies inside a nested sequence, and only one clip of a nest is carried over";

// Whether the nest shows the item: its tracks count in the nest's own time.
// Items nested deeper are taken as shown.
bool shown_by(const otio::Stack& stack, const otio::Composable& item) {
    const std::optional<otio::TimeRange> shown = stack.source_range();
    const otio::Composition* parent = item.parent();
    if (!shown || (parent != &stack && parent->parent() != &stack)) return true;
    const otio::TimeRange range = parent->range_of_child(&item);
    return range.end_time_exclusive() > shown->start_time() && range.start_time() < shown->end_time_exclusive();
}

void record_item_extras(const otio::Item& item, const char* why) {
    for (const auto& marker : item.markers()) record_marker_loss(item, *marker, base::LossAction::dropped, why);
    for (const auto& effect : item.effects())
        record_item_loss(item, base::LossKind::effect, base::LossAction::dropped,
                         fmt::format("the effect '{}' belongs to what is dropped: {}", effect->name(), why));
}

// What of the nest the one kept clip leaves out, where the nest shows it:
// other clips with their markers and effects, and transitions. Other
// channels of the kept clip's own media file are not lost.
void record_left_out(const otio::Stack& stack, const otio::Clip* kept) {
    const std::string kept_url = kept ? media_url(*kept) : std::string();
    for (const auto& child : stack.find_children<otio::Composable>()) {
        if (!shown_by(stack, *child)) continue;
        if (dynamic_cast<const otio::Transition*>(child.get())) {
            record_item_loss(*child, base::LossKind::transition, base::LossAction::dropped, INSIDE_THE_NEST,
                             "flattened_stacks");
            continue;
        }
        const auto* clip = dynamic_cast<const otio::Clip*>(child.get());
        if (!clip || clip == kept || (!kept_url.empty() && media_url(*clip) == kept_url)) continue;
        record_item_loss(*clip, base::LossKind::clip, base::LossAction::dropped, INSIDE_THE_NEST, "flattened_stacks");
        record_item_extras(*clip, INSIDE_THE_NEST);
    }
}

void record_flattened(const otio::Stack& stack, const otio::Clip* kept) {
    record_left_out(stack, kept);
    record_item_extras(stack, "it belongs to a nested sequence, which is flattened");
    if (kept)
        record_item_loss(stack, base::LossKind::nested_sequence, base::LossAction::replaced,
                         fmt::format("the nest is replaced by its first clip '{}'", kept->name()), "flattened_stacks");
    else
        record_item_loss(stack, base::LossKind::nested_sequence, base::LossAction::replaced_by_gap,
                         "the nest holds no clip that could stand for it", "flattened_stacks");
}

} // namespace

otio::Retainer<otio::Clip> _first_clip_in_stack(const otio::Stack& stack) {
    for (const auto& child : stack.children()) {
        if (auto clip = std::dynamic_pointer_cast<otio::Clip>(child)) return clip;
        if (const auto* track = dynamic_cast<const otio::Track*>(child.get()))
            for (const auto& item : track->children())
                if (auto clip = std::dynamic_pointer_cast<otio::Clip>(item)) return clip;
    }
    return nullptr;
}

int flatten_stacks(otio::Timeline& timeline) {
    int count = 0;
    for (const auto& top : timeline.tracks()->children()) {
        auto* track = dynamic_cast<otio::Composition*>(top.get());
        if (!track) continue;
        // Rebuilt in one pass: replacing children one by one would be quadratic.
        std::vector<otio::Retainer<otio::Composable>> children = track->children();
        for (auto& child : children) {
            const auto* stack = dynamic_cast<const otio::Stack*>(child.get());
            if (!stack) continue;
            const auto clip = _first_clip_in_stack(*stack);
            record_flattened(*stack, clip.get());
            if (clip) {
                auto copy = otio::deep_copy(*clip);
                if (stack->source_range()) copy->set_source_range(stack->source_range());
                if (copy->name().empty()) copy->set_name(stack->name());
                child = copy;
                ++count;
            } else {
                // The gap takes the stack's whole length, so that nothing after it moves.
                child = std::make_shared<otio::Gap>(stack->trimmed_range());
            }
        }
        track->set_children(std::move(children));
    }
    return count;
}

} // namespace steps
