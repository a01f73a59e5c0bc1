#pragma once
// Loss records for items of the timeline model: the item's name, its
// top-level track and its place on the timeline are read from the model.
#include <string>

#include "base/loss_log.h"
#include "otio/otio.h"

namespace steps {

// Where an item sits: its top-level track ("V1", "A2", counted per kind) and
// its start and length on the timeline. Nothing is known for an item outside
// a timeline.
struct Place {
    std::string track;
    std::optional<base::SourceTime> at;
    std::optional<base::SourceTime> length;
};

Place place_of(const otio::Composable& item);

// Records the item's loss in the current loss log, placed by place_of.
void record_item_loss(const otio::Composable& item, base::LossKind kind, base::LossAction action, std::string why,
                      std::string counter = {});

// Records the loss of a marker that `holder` carries, placed by the holder's
// place and the marker's start in the holder's source time.
void record_marker_loss(const otio::Item& holder, const otio::Marker& marker, base::LossAction action,
                        std::string why);

} // namespace steps
