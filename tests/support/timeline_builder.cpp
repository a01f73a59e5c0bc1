/*
 * Builds small OTIO object trees from short calls: the range helpers turn frames or seconds into a
 * TimeRange, the leaf helpers make clips and gaps, and the container helpers take a list of
 * children and append them in order. The shorter overloads fill in defaults and pass on to the
 * fuller ones.
 */
#include "support/timeline_builder.h"

#include <utility>

namespace support {

using otio::RationalTime;
using otio::Retainer;
using otio::TimeRange;

namespace {

// Moves each child into the composition, which is handed back so that a container can be built in
// a single expression.
template <class C> Retainer<C> filled(Retainer<C> composition, Children children) {
    for (auto& child : children) composition->append_child(std::move(child));
    return composition;
}

} // namespace

TimeRange frames(double start, double duration, double rate) {
    return TimeRange(RationalTime(start, rate), RationalTime(duration, rate));
}

// Start and duration are both scaled to frame counts: seconds(2, 4) at rate 25 is frames(50, 100,
// 25). A product that is not whole is kept as it is, not rounded.
TimeRange seconds(double start, double duration, double rate) { return frames(start * rate, duration * rate, rate); }

Retainer<otio::Clip> clip(const std::string& name, TimeRange source_range, otio::AnyDictionary metadata) {
    return std::make_shared<otio::Clip>(name, std::make_shared<otio::ExternalReference>("file:///media/" + name + ".mov"),
                                        source_range, std::move(metadata));
}

Retainer<otio::Clip> clip(const std::string& name, double duration, double source_start) {
    return clip(name, seconds(source_start, duration));
}

Retainer<otio::Gap> gap(TimeRange range, otio::AnyDictionary metadata) {
    return std::make_shared<otio::Gap>(range, "", std::move(metadata));
}

// Gives the gap a duration only, where the other overload takes a whole range.
Retainer<otio::Gap> gap(double duration, double rate) {
    return std::make_shared<otio::Gap>(RationalTime(duration * rate, rate));
}

Retainer<otio::Track> track(const std::string& name, const std::string& kind, Children children) {
    return filled(std::make_shared<otio::Track>(name, std::nullopt, kind), std::move(children));
}

Retainer<otio::Track> video(Children children) { return track("", otio::Track::Kind::video, std::move(children)); }

Retainer<otio::Track> audio(Children children) { return track("", otio::Track::Kind::audio, std::move(children)); }

Retainer<otio::Stack> stack(const std::string& name, std::optional<TimeRange> range, Children children) {
    return filled(std::make_shared<otio::Stack>(name, range), std::move(children));
}

Retainer<otio::Timeline> timeline(const std::string& name, Children tracks) {
    auto t = std::make_shared<otio::Timeline>(name);
    // The timeline already has its own stack of tracks, so children are appended to that one
    // instead of a new stack.
    for (auto& child : tracks) t->tracks()->append_child(std::move(child));
    return t;
}

Retainer<otio::SerializableCollection> collection(const std::string& name,
                                                  std::vector<Retainer<otio::SerializableObject>> children) {
    return std::make_shared<otio::SerializableCollection>(name, std::move(children));
}

} // namespace support
