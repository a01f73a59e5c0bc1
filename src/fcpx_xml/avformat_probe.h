#pragma once
// Frame sizes and audio stream layouts read in this process through libavformat, the library the
// `ffprobe` program is built on: the same answers at about a millisecond a
// file instead of a process start each. The library is loaded at the first
// probe, since loading it costs more than a small conversion.
#include <chrono>
#include <string>

#include "fcpx_xml/ffprobe.h"

namespace fcpx_xml {

class AvformatProbe {
public:
    // The library, loaded at the first call; nullptr when it is not installed.
    // Safe to call from any thread.
    static const AvformatProbe* load();

    // What `ffprobe` run with ffprobe_arguments(query) prints for `path`, a
    // regular file; "" when that program would fail. Its error lines go to
    // standard error as that program's would. Gives up, answering "", at
    // `deadline`. Safe to call from several threads at once.
    std::string probe(const std::string& path, std::chrono::steady_clock::time_point deadline,
                      ProbeQuery query = ProbeQuery::frame_size) const;

    struct Api;

private:
    explicit AvformatProbe(const Api& api) : _api(api) {}
    const Api& _api;
};

} // namespace fcpx_xml
