#pragma once
// Values an FCP7 element inherits from its ancestors (above all the frame
// rate), and the times, track kinds and cut points read through them.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fcp_xml/element.h"
#include "otio/rational_time.h"

namespace fcp_xml {

using opentime::RationalTime;

// The elements enclosing the one being read, outermost first. A context never
// changes: pushing gives a new one, so siblings read later see only their
// parent's context. Look-ups are remembered per element of the context, which
// keeps a track's rate from being searched again for every item in it.
class Context {
public:
    Context() = default;
    explicit Context(Element e);

    // A new context with `e` innermost; throws convert::ValueError when `e` is already in it.
    Context context_pushing_element(Element e) const;

    // The first match of "./first" or "./first/second", innermost element first; empty when none.
    Element get(std::string_view first, std::string_view second = {}) const;

    bool contains(Element e) const;
    // The context of the elements enclosing `e`; empty when `e` is not in it.
    Context outside(Element e) const;
    // The innermost element, for failure messages; empty for an empty context.
    Element innermost() const;

private:
    struct Node;
    explicit Context(std::shared_ptr<const Node> node) : _innermost(std::move(node)) {}
    std::shared_ptr<const Node> _innermost;
};

// The rate of the context: `rate/timebase` and `rate/ntsc` are inherited separately.
// A timebase of 0 or less counts as unset, so the enclosing element's rate applies.
std::optional<double> rate_from_context(const Context& context);
// The same, failing with a message that names the innermost element when there is none.
double required_rate(const Context& context);

RationalTime time_from_timecode_element(Element timecode, const Context& context);

// "Video" or "Audio" by the tag; absent for any other tag.
std::optional<std::string> track_kind(Element e);
namespace detail {
// The same, failing with "Unsupported media kind: <tag>".
std::string track_kind_from_element(Element e);
} // namespace detail

bool is_primary_audio_channel(Element track);

// "HH:MM:SS:FF" of a time on a track in `context`, counted from the enclosing
// sequence's timecode, for messages that point the editor to a place.
std::string timeline_timecode(RationalTime time, const Context& context);

RationalTime transition_cut_point(Element transition, const Context& context);

} // namespace fcp_xml
