#pragma once
// Which `format` resource an item shares, and the rates that decide it: one
// rule for the writer and for planning its probes.
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "fcpx_xml/format_info.h"
#include "otio/otio.h"

namespace fcpx_xml {

// The rate a sequence is written at: its timeline's start rate (the source
// sequence's own), else its duration's, else the first item's counted in
// frames, else `outer_rate` (the enclosing sequence's, 0 for none) or 25.
double sequence_rate_of(const otio::Stack& stack, const otio::Timeline* timeline, double outer_rate);

// The rate a format is for: the sequence's for the stack being written, else
// the item's own, unless that counts audio samples rather than frames.
double format_rate(const otio::Composable& item, double sequence_rate);

// The formats made so far, numbered 0, 1, ... in order of making. An item
// without frame size and colour space takes the first format of its frame
// duration, whatever that format's size; any other takes the one with its
// frame duration, size and colour space.
class FormatChoice {
public:
    struct Choice {
        std::size_t format;
        bool is_new;  // the format is to be made now, with the next number
    };
    Choice choose(const std::string& frame_duration, const FormatInfo& info);

private:
    std::size_t _count = 0;
    std::unordered_map<std::string, std::size_t> _by_frame_duration, _by_key;
};

} // namespace fcpx_xml
