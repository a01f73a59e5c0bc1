/*
 * Turns a model item or marker into a loss record with a track label and a timeline position.
 * place_of climbs from the item to the outermost composition, converting the start at each level,
 * and track_label names the child of that composition the climb ended under. Both record functions
 * begin with place_of; the marker one then shifts the holder's position by the marker's offset
 * into it.
 */
#include "steps/loss_sites.h"

#include <stdexcept>

#include "otio/overlap_layers.h"

namespace steps {

namespace {

// "V2" for the second video track of the stack, "A1" for its first audio track, as the
// source numbers them: an overlap layer takes the number of the track it extends.
std::string track_label(const otio::Composition& tracks, const otio::Composable& top) {
    const auto* track = dynamic_cast<const otio::Track*>(&top);
    if (!track) return top.name();
    int number = 0;
    for (const auto& child : tracks.children()) {
        const auto* other = dynamic_cast<const otio::Track*>(child.get());
        // Overlap layers are not counted, so children V, overlap V, A, V are labelled V1, V1, A1,
        // V2.
        if (other && other->kind() == track->kind() && !otio::is_overlap_layer(*other)) ++number;
        if (child.get() == &top) break;
    }
    std::string label(1, track->kind() == otio::Track::Kind::audio ? 'A' : 'V');
    return label += std::to_string(number);
}

// The point in the composition's own time that lines up with its start in the parent; zero without
// a source range.
otio::RationalTime own_start(const otio::Composition& composition, double rate) {
    const auto& range = composition.source_range();
    return range ? range->start_time() : otio::RationalTime(0, rate);
}

} // namespace

Place place_of(const otio::Composable& item) {
    Place place;
    const otio::Composable* child = &item;
    const otio::Composition* parent = item.parent();
    if (!parent) return place;
    try {
        // The start in the parent's time, carried up through each nesting level.
        const otio::TimeRange range = parent->range_of_child(child);
        place.length = base::SourceTime{range.duration().value(), range.duration().rate()};
        otio::RationalTime start = range.start_time();
        while (const otio::Composition* grandparent = parent->parent()) {
            // A start of 30 in a nest whose source range begins at 10, itself placed at 100,
            // becomes 100 + (30 - 10) = 120. child and parent move up only after this succeeds, so
            // the handler below resumes from a matching pair.
            start = grandparent->range_of_child(parent).start_time() + (start - own_start(*parent, start.rate()));
            child = parent;
            parent = grandparent;
        }
        place.at = base::SourceTime{start.value(), start.rate()};
    } catch (const std::exception&) {
        // A duration the model cannot tell leaves the item without a place.
        while (parent->parent()) child = parent, parent = parent->parent();
    }
    // Set after the try block, so an item whose time could not be computed still gets its track.
    place.track = track_label(*parent, *child);
    return place;
}

void record_item_loss(const otio::Composable& item, base::LossKind kind, base::LossAction action, std::string why,
                      std::string counter) {
    Place place = place_of(item);
    base::record_loss({.kind = kind,
                       .name = item.name(),
                       .track = std::move(place.track),
                       .at = place.at,
                       .action = action,
                       .why = std::move(why),
                       .counter = std::move(counter),
                       .length = place.length});
}

void record_marker_loss(const otio::Item& holder, const otio::Marker& marker, base::LossAction action,
                        std::string why) {
    Place place = place_of(holder);
    if (!holder.parent()) place.at = base::SourceTime{0, marker.marked_range().start_time().rate()};  // the timeline's own stack
    if (place.at) {
        const otio::RationalTime at(place.at->value, place.at->rate);
        const otio::RationalTime mark = marker.marked_range().start_time();
        const auto& range = holder.source_range();
        // With the holder at 100 and its source range starting at 10, a marker at 25 lands on 115.
        const otio::RationalTime shifted = at + (range ? mark - range->start_time() : mark);
        place.at = base::SourceTime{shifted.value(), shifted.rate()};
        const otio::RationalTime length = marker.marked_range().duration();
        place.length = base::SourceTime{length.value(), length.rate()};
    }
    base::record_loss({.kind = base::LossKind::marker,
                       .name = marker.name(),
                       .track = std::move(place.track),
                       .at = place.at,
                       .action = action,
                       .why = std::move(why),
                       .length = place.length});
}

} // namespace steps
