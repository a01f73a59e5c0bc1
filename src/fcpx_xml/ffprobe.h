#pragma once
// Frame sizes and audio stream layouts of media files, as the `ffprobe`
// program prints them: read in this process through libavformat where it is
// installed, else from that program, run without a shell. Each distinct path
// is probed at most once per query and Ffprobe object; prefetch() probes many
// paths at once so a writer can fill the cache before it writes, with the same
// answers as probing one at a time.
//
// Only regular files are probed, only through the local-file protocol, and
// each probe has a time limit: a FIFO, a device or a stalled network volume
// gives no answer instead of hanging the conversion.
#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace fcpx_xml {

// Long enough for any local file; a probe that takes longer is waiting on
// something that may never answer.
inline constexpr std::chrono::milliseconds PROBE_TIME_LIMIT{20000};

// What a probe asks of a file, and the answer's form.
enum class ProbeQuery {
    frame_size,      // the first video stream's, "1920x1080"
    audio_channels,  // the channel count of each audio stream, one line each in stream order: "1\n1"
};

class Ffprobe {
public:
    // Through libavformat, or the `ffprobe` program where it is not installed.
    explicit Ffprobe(std::chrono::milliseconds time_limit = PROBE_TIME_LIMIT);
    // Always through `program`, looked up on PATH unless it contains a slash.
    explicit Ffprobe(std::string program, std::chrono::milliseconds time_limit = PROBE_TIME_LIMIT);

    // The probe's standard output with trailing whitespace removed (normally
    // "1920x1080"); "" when no regular file is at `path`, when the probe cannot
    // be started, fails, runs out of time, or prints nothing. The probe's
    // error lines go to our standard error.
    const std::string& probe(const std::string& path, ProbeQuery query = ProbeQuery::frame_size);

    // Probes every path not yet cached for `query`, up to `max_in_flight` at once.
    void prefetch(const std::vector<std::string>& paths, std::size_t max_in_flight = 8,
                  ProbeQuery query = ProbeQuery::frame_size);

    // How many probes have been started so far.
    std::size_t probe_count() const { return _probe_count; }

private:
    using Key = std::pair<ProbeQuery, std::string>;

    void run_programs(const std::vector<std::string>& paths, std::size_t max_in_flight, ProbeQuery query);

    std::string _program;
    std::chrono::milliseconds _time_limit;
    bool _in_process;
    std::map<Key, std::string> _cache;
    std::size_t _probe_count = 0;
};

// Whether `path` names a regular file (after following symbolic links): the
// only thing a probe may open.
bool probeable_file(const std::string& path);

// `path` spelled so that a media library reads it as a local file name only:
// a relative path gets a "./" prefix, so "-x", "concat:a|b" or "http://h/x"
// can be neither an option nor a protocol.
std::string local_file_name(const std::string& path);

// The streams a query reads, as an ffprobe stream specifier ("v:0", "a").
const char* stream_specifier(ProbeQuery query);

// The argument vector of one probe of `path` (program name first).
std::vector<std::string> ffprobe_arguments(const std::string& program, const std::string& path,
                                           ProbeQuery query = ProbeQuery::frame_size);

} // namespace fcpx_xml
