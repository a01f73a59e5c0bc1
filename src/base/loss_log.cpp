/*
 * Sends each recorded loss to the log of the current scope through one file-wide pointer. A scope
 * must open before the steps that record, and its log must outlive it, since only the address is
 * kept. The enum functions use no shared state.
 */
#include "base/loss_log.h"

namespace base {

namespace {

// One conversion runs at a time, on one thread.
LossLog* current_log = nullptr;

} // namespace

const char* to_text(LossKind kind) {
    switch (kind) {
    case LossKind::clip: return "clip";
    case LossKind::generator: return "generator";
    case LossKind::transition: return "transition";
    case LossKind::marker: return "marker";
    case LossKind::effect: return "effect";
    case LossKind::speed_change: return "speed change";
    case LossKind::nested_sequence: return "nested sequence";
    case LossKind::timeline: return "timeline";
    case LossKind::track: return "track";
    }
    // Reached only by a value outside the enumerators.
    return "item";
}

const char* to_text(LossAction action) {
    switch (action) {
    case LossAction::dropped: return "dropped";
    case LossAction::replaced_by_gap: return "replaced by a gap";
    case LossAction::replaced: return "replaced";
    case LossAction::moved: return "moved";
    case LossAction::retimed: return "retimed";
    case LossAction::renamed: return "renamed";
    case LossAction::conformed: return "conformed to another rate";
    case LossAction::extracted: return "extracted from embedded media";
    case LossAction::skipped: return "skipped";
    case LossAction::recovered: return "recovered from another composition";
    case LossAction::all_channels: return "plays every channel";
    }
    return "changed";
}

// Replaced items count as missing even though something stands in their place.
bool is_missing(LossAction action) {
    return action == LossAction::dropped || action == LossAction::replaced_by_gap ||
           action == LossAction::replaced || action == LossAction::skipped;
}

LossScope::LossScope(LossLog& log) : _outer(current_log) { current_log = &log; }

// Scopes must end in reverse order: with A then B open, ending B brings A's log back, and ending A
// then leaves none.
LossScope::~LossScope() { current_log = _outer; }

void record_loss(Loss loss) {
    if (current_log) current_log->record(std::move(loss));
}

} // namespace base
