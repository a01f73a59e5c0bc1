#include "steps/flatten_stacks.h"

#include <vector>

namespace steps {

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
            if (const auto clip = _first_clip_in_stack(*stack)) {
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
