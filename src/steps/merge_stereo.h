#pragma once
#include "otio/otio.h"

namespace steps {

// Reserved for joining left and right mono tracks into stereo pairs; it
// changes nothing yet and returns 0. The conversion does not call it.
int merge_stereo_lr(otio::Timeline& timeline);

} // namespace steps
