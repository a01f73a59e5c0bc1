/*
 * Placeholder that ignores its timeline argument, so calling it changes nothing.
 */
#include "steps/merge_stereo.h"

namespace steps {

int merge_stereo_lr(otio::Timeline&) { return 0; }

} // namespace steps
