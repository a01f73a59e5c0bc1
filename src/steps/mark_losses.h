#pragma once
// Markers that show the editor, inside the host, where the conversion dropped
// or replaced something.
#include <vector>

#include "base/loss_log.h"
#include "otio/otio.h"

namespace steps {

// The marker's text for a loss: "generator 'Lower Third' replaced by a gap".
std::string loss_marker_name(const base::Loss& loss);

// Puts one marker for each loss that has a place and did not arrive on the
// item of the timeline's first video track under that place (else on the
// first track that has one), with the reason as its note; returns the number
// of markers added.
int mark_losses(otio::Timeline& timeline, const std::vector<base::Loss>& losses);

} // namespace steps
