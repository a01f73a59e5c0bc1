#include "steps/flatten_stacks.h"

#include <fmt/format.h>

#include <vector>

#include "steps/loss_sites.h"

namespace steps {

namespace {

// The clips inside the nest that the one kept clip leaves out, where the nest shows them.
void record_left_out_clips(const otio::Stack& stack, const otio::Clip* kept) {
    const std::optional<otio::TimeRange> shown = stack.source_range();
    for (const auto& clip : stack.find_children<otio::Clip>()) {
        if (clip.get() == kept) continue;
        // The nest's tracks count in the nest's own time.
        const otio::Composition* parent = clip->parent();
        if (shown && (parent == &stack || parent->parent() == &stack)) {
            const otio::TimeRange range = parent->range_of_child(clip.get());
            if (range.end_time_exclusive() <= shown->start_time() || range.start_time() >= shown->end_time_exclusive())
                continue;
        }
        record_item_loss(*clip, base::LossKind::clip, base::LossAction::dropped,
                         "it lies inside a nested sequence, and only one clip of a nest is carried over",
                         "flattened_stacks");
    }
}

void record_flattened(const otio::Stack& stack, const otio::Clip* kept) {
    record_left_out_clips(stack, kept);
    for (const auto& marker : stack.markers())
        record_marker_loss(stack, *marker, base::LossAction::dropped, "it marks a nested sequence, which is flattened");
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
