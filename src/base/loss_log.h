#pragma once
// What a conversion could not carry as the editor cut it. Each place that
// drops, replaces, moves or retimes something records one entry there, with
// a one-line call, so that the record goes when the loss is mended.
#include <optional>
#include <string>
#include <vector>

namespace base {

enum class LossKind { clip, generator, transition, marker, effect, speed_change, nested_sequence, timeline, track };

enum class LossAction {
    dropped,
    replaced_by_gap,
    replaced,  // by something else than a gap, e.g. a nest by one of its clips
    moved,
    retimed,
    renamed,
    conformed,  // to another frame rate
    extracted,  // from media embedded in the source
    skipped,    // a timeline not chosen for conversion
    recovered,  // a clip whose media the source lost, found elsewhere in the file
    all_channels,  // a clip that played some channels of its media plays them all
};

// The words the report uses: "speed change", "replaced by a gap", ...
const char* to_text(LossKind kind);
const char* to_text(LossAction action);

// Whether the item did not arrive at all (as opposed to arriving changed).
bool is_missing(LossAction action);

// A time on the source timeline from its first frame, counted at a rate as
// the timeline model counts it.
struct SourceTime {
    double value = 0;
    double rate = 1;
};

struct Loss {
    LossKind kind = LossKind::clip;
    std::string name = {};
    std::string track = {};             // "V1", "A2"; empty for what belongs to no track
    std::optional<SourceTime> at = {};  // absent for what has no place on the timeline
    LossAction action = LossAction::dropped;
    std::string why = {};               // in an editor's words
    std::string counter = {};       // the result counter that counts it, when one does
    std::optional<SourceTime> length = {};  // how long it lasts on the timeline, when known
    std::string timeline = {};      // the source timeline it belongs to, when the recorder knows several
};

class LossLog {
public:
    void record(Loss loss) { _losses.push_back(std::move(loss)); }
    const std::vector<Loss>& losses() const { return _losses; }

private:
    std::vector<Loss> _losses;
};

// Makes `log` the one record_loss() writes to while the scope lives; scopes
// nest, and the outer log comes back when an inner scope ends.
class LossScope {
public:
    explicit LossScope(LossLog& log);
    ~LossScope();
    LossScope(const LossScope&) = delete;
    LossScope& operator=(const LossScope&) = delete;

private:
    LossLog* _outer;
};

// Adds the entry to the log of the innermost scope; without a scope (a reader
// or step used on its own) the entry is not kept.
void record_loss(Loss loss);

} // namespace base
