/*
 * Finds what an FCP7 element inherits from the elements around it, and reads rates, timecodes,
 * track kinds and cut points with that. A Context is a chain of shared nodes linked outwards;
 * pushing adds one node and leaves the old chain usable for siblings. A look-up starts at the
 * innermost element, moves outwards until something matches, and is remembered in the nodes it
 * went through. The rate functions build on that look-up and the time functions on the rate, with
 * timecodes and transitions pushed first so that a rate of their own wins.
 */
#include "fcp_xml/context.h"

#include <fmt/format.h>

#include <cctype>
#include <cmath>
#include <stdexcept>

#include "base/errors.h"

namespace fcp_xml {

// One link of the chain, owned jointly by the contexts that reach it. The outermost node has a
// null outer.
struct Context::Node {
    std::shared_ptr<const Node> outer;
    Element element;
    // Results of get() from this element outwards, by path.
    struct Found {
        std::string first, second;
        Element element;
    };
    // Filled through const nodes and without a lock, so contexts that share nodes must stay on one
    // thread. Misses are remembered too, as an empty element, so a child added to the tree after a
    // look-up would not be noticed.
    mutable std::vector<Found> memo;
};

namespace {

// With two levels, a first-level match that lacks the second does not end the search: if one rate
// has no timebase, the next rate child is tried.
Element lookup_in(Element e, std::string_view first, std::string_view second) {
    for (Element a = e.first_child(); a; a = a.next_sibling()) {
        if (a.type() != pugi::node_element || tag_of(a) != first) continue;
        if (second.empty()) return a;
        for (Element b = a.first_child(); b; b = b.next_sibling())
            if (b.type() == pugi::node_element && tag_of(b) == second) return b;
    }
    return {};
}

} // namespace

Context::Context(Element e) : _innermost(std::make_shared<const Node>(Node{nullptr, e, {}})) {}

Context Context::context_pushing_element(Element e) const {
    // Compares node identity, not content, so two clip items with equal text do not clash. Keeping
    // an element unique in the chain leaves outside() a single place to cut.
    if (contains(e))
        throw convert::ValueError(fmt::format("element {} already in context", element_identification_string(e)));
    return Context(std::make_shared<const Node>(Node{_innermost, e, {}}));
}

bool Context::contains(Element e) const {
    for (const Node* n = _innermost.get(); n; n = n->outer.get())
        if (n->element == e) return true;
    return false;
}

Context Context::outside(Element e) const {
    // Drops e and whatever lies inside it: for sequence, track and clipitem, outside(track) leaves
    // the sequence alone.
    for (const Node* n = _innermost.get(); n; n = n->outer.get())
        if (n->element == e) return Context(n->outer);
    return {};
}

Element Context::innermost() const { return _innermost ? _innermost->element : Element(); }

Element Context::get(std::string_view first, std::string_view second) const {
    if (!_innermost) return {};
    for (const auto& known : _innermost->memo)
        if (known.first == first && known.second == second) return known.element;
    Element found = lookup_in(_innermost->element, first, second);
    // The recursion also fills the memos of the outer nodes. The next clip item in a track gets a
    // fresh node, but its search ends at the track's remembered answer. An empty outer context
    // stops the recursion.
    if (!found) found = Context(_innermost->outer).get(first, second);
    // An element is asked for a few paths: its rate's timebase and ntsc, its timecode.
    if (_innermost->memo.empty()) _innermost->memo.reserve(4);
    _innermost->memo.push_back({std::string(first), std::string(second), found});
    return found;
}

namespace {

// timebase, or timebase × 1000 / 1001 when ntsc is true.
double otio_rate(double timebase, std::optional<bool> ntsc) {
    // A timebase of 30 with ntsc true gives 30000 / 1001, about 29.97; an absent ntsc counts as
    // false.
    return ntsc.value_or(false) ? (timebase * 1000.0) / 1001 : timebase;
}

} // namespace

std::optional<double> rate_from_context(const Context& context) {
    // Premiere writes a timebase of 0 for some clips; the sequence's rate is theirs.
    for (Context c = context;;) {
        const Element timebase = c.get("rate", "timebase");
        if (!timebase) return std::nullopt;
        // Text that is no number throws here; only a readable value of 0 or less sends the search
        // outwards.
        const double value = double_value(timebase);
        if (value > 0) {
            // Searched from c again, so it may come from another element than the timebase: a clip
            // with timebase 30 and no ntsc takes the ntsc of its sequence.
            const Element ntsc = c.get("rate", "ntsc");
            return otio_rate(value, ntsc ? std::optional<bool>(bool_value(ntsc)) : std::nullopt);
        }
        // The timebase's grandparent is the element that owns the rate. A clip with timebase 0 in
        // a sequence of 25 is cut away here, and the next round returns 25. Each round removes at
        // least that owner, so the loop ends.
        c = c.outside(timebase.parent().parent());
    }
}

double required_rate(const Context& context) {
    if (const auto rate = rate_from_context(context)) return *rate;
    throw convert::ValueError(
        fmt::format("no frame rate (rate/timebase) for {} or its ancestors", element_location(context.innermost())));
}

RationalTime time_from_timecode_element(Element timecode, const Context& context) {
    const Context own = context.context_pushing_element(timecode);
    // A frame count wins over a timecode string when both are present, and is taken as it stands
    // at the timecode's rate.
    if (const Element frame = timecode.child("frame")) return RationalTime(double(int_value(frame)), required_rate(own));
    if (const Element string = timecode.child("string")) {
        const double rate = required_rate(own);
        const std::string text = element_text(string).value_or("");
        try {
            return RationalTime::from_timecode(text, rate);
        } catch (const std::invalid_argument& e) {
            throw convert::ValueError(fmt::format("timecode '{}' cannot be read at rate {} in {}: {}", text, rate,
                                                  element_location(timecode.parent()), e.what()));
        }
    }
    throw convert::ValueError("Timecode element missing required elements");
}

std::optional<std::string> track_kind(Element e) {
    std::string tag(tag_of(e));
    // The cast matters because tolower is undefined for negative char values, which bytes beyond
    // ASCII can be.
    for (char& c : tag) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (tag == "audio") return "Audio";
    if (tag == "video") return "Video";
    return std::nullopt;
}

namespace detail {

std::string track_kind_from_element(Element e) {
    if (auto kind = track_kind(e)) return *kind;
    throw convert::ValueError(fmt::format("Unsupported media kind: {}", tag_of(e)));
}

} // namespace detail

bool is_primary_audio_channel(Element track) {
    // A missing index counts as 0 and a missing count as 1, so a plain track is primary. Index 1
    // of 2 is not, while a total of 1 is primary whatever its index.
    const auto index = track.attribute("currentExplodedTrackIndex");
    const auto count = track.attribute("totalExplodedTrackCount");
    return std::string_view(index ? index.value() : "0") == "0" || std::string_view(count ? count.value() : "1") == "1";
}

namespace {

// Premiere's time unit: 254016000000 ticks a second.
constexpr double TICKS_PER_SECOND = 254016000000.0;

// Frames from the transition's start to its edit point, when the transition gives them.
std::optional<int64_t> cut_point_offset(Element transition, double rate) {
    if (transition.child("cutPoint")) return int_child(transition, "cutPoint");
    // Used only without a cutPoint in frames. At rate 25, 127008000000 ticks are half a second or
    // 12.5 frames, which llround takes to 13.
    if (transition.child("cutPointTicks"))
        return int64_t(std::llround(double(int_child(transition, "cutPointTicks")) / TICKS_PER_SECOND * rate));
    return std::nullopt;
}

} // namespace

std::string timeline_timecode(RationalTime time, const Context& context) {
    const double rate = required_rate(context);
    RationalTime at = time;
    if (const Element start = context.get("timecode")) at += time_from_timecode_element(start, context);
    // Rounded up to the whole frames a timecode second counts: 29.97 gives 30. No frame numbers
    // are dropped, so frame 1800 at that rate reads 00:01:00:00.
    const auto fps = int64_t(std::ceil(rate));
    const auto frames = int64_t(std::llround(at.value_rescaled_to(rate)));
    // At 25 frames a second, frame 91532 gives 01:01:01:07.
    return fmt::format("{:02}:{:02}:{:02}:{:02}", frames / (fps * 3600), frames / (fps * 60) % 60, frames / fps % 60,
                       frames % fps);
}

RationalTime transition_cut_point(Element transition, const Context& context) {
    const Element alignment = transition.child("alignment");
    if (!alignment)
        throw convert::ValueError(
            fmt::format("missing alignment element in {}", element_location(transition)));
    const std::string align = element_text(alignment).value_or("");
    const int64_t start = int_child(transition, "start");
    const int64_t end = int_child(transition, "end");
    const double rate = required_rate(context.context_pushing_element(transition));
    // Premiere gives the edit point itself, in frames or in ticks from the start;
    // its alignment does not always agree with it.
    if (const auto offset = cut_point_offset(transition, rate); offset && *offset >= 0 && *offset <= end - start)
        return RationalTime(double(start + *offset), rate);
    // Reached when no edit point is given or it lies outside the transition, such as an offset of
    // 12 between 100 and 110. An alignment other than the four named ones means the middle: 100
    // and 111 give 105.
    int64_t cut = 0;
    if (align == "end" || align == "end-black") cut = end;
    else if (align == "start" || align == "start-black") cut = start;
    else cut = int64_t((__int128(start) + end) / 2);  // truncated toward zero; wide so the sum cannot overflow
    return RationalTime(double(cut), rate);
}

} // namespace fcp_xml
