/*
 * Builds test timelines from the inside out: ranges go into clips and gaps, those into tracks and
 * stacks, and those into a timeline or a collection. Each object comes back as a shared pointer,
 * so a test can keep a handle on an item after placing it and inspect it once a step has run.
 */
#pragma once
// Small builders for timelines in clean-up tests.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "otio/otio.h"

namespace steps_test {

using otio::Retainer;
using otio::RationalTime;
using otio::TimeRange;

// Both numbers are frames at the same rate: frames(10, 48, 24) starts at frame 10 and lasts two
// seconds.
inline TimeRange frames(double start, double duration, double rate) {
    return TimeRange(RationalTime(start, rate), RationalTime(duration, rate));
}

// The media file is named after the clip, so clips with different names also refer to different
// files.
inline Retainer<otio::Clip> clip(const std::string& name, TimeRange range, otio::AnyDictionary metadata = {}) {
    return std::make_shared<otio::Clip>(name, std::make_shared<otio::ExternalReference>("file:///media/" + name + ".mov"),
                                        range, std::move(metadata));
}

inline Retainer<otio::Gap> gap(TimeRange range, otio::AnyDictionary metadata = {}) {
    return std::make_shared<otio::Gap>(range, "", std::move(metadata));
}

template <class C>
Retainer<C> composition(std::initializer_list<Retainer<otio::Composable>> children, Retainer<C> into) {
    // Appends in list order. The list's pointers are copied, so the caller's handles stay valid.
    for (const auto& child : children) into->append_child(child);
    return into;
}

// Has no source range, so the track's length follows from its children.
inline Retainer<otio::Track> track(const std::string& kind, std::initializer_list<Retainer<otio::Composable>> children) {
    return composition(children, std::make_shared<otio::Track>("", std::nullopt, kind));
}

inline Retainer<otio::Track> video(std::initializer_list<Retainer<otio::Composable>> children) {
    return track(otio::Track::Kind::video, children);
}

inline Retainer<otio::Track> audio(std::initializer_list<Retainer<otio::Composable>> children) {
    return track(otio::Track::Kind::audio, children);
}

// Passing std::nullopt for the range leaves the stack untrimmed.
inline Retainer<otio::Stack> stack(const std::string& name, std::optional<TimeRange> range,
                                   std::initializer_list<Retainer<otio::Composable>> children) {
    return composition(children, std::make_shared<otio::Stack>(name, range));
}

inline Retainer<otio::Timeline> timeline(const std::string& name, std::initializer_list<Retainer<otio::Composable>> tracks) {
    auto t = std::make_shared<otio::Timeline>(name);
    for (const auto& child : tracks) t->tracks()->append_child(child);
    return t;
}

inline Retainer<otio::SerializableCollection> collection(std::initializer_list<Retainer<otio::SerializableObject>> children) {
    return std::make_shared<otio::SerializableCollection>("", children);
}

inline otio::AnyDictionary aaf(otio::AnyDictionary properties) { return {{"AAF", std::move(properties)}}; }

// Runs a step and returns what it wrote to standard error.
template <class F> std::string stderr_of(F&& step) {
    // GoogleTest allows one capture of standard error at a time, so a step passed in here must not
    // call stderr_of itself.
    testing::internal::CaptureStderr();
    step();
    return testing::internal::GetCapturedStderr();
}

} // namespace steps_test
