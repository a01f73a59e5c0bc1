#pragma once
// Frame sizes of media files from the external `ffprobe` program, run without
// a shell. Each distinct path is probed at most once per Ffprobe object;
// prefetch() probes many paths at once so a writer can fill the cache before it
// writes, with the same answers as probing one at a time.
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace fcpx_xml {

class Ffprobe {
public:
    // `program` is looked up on PATH unless it contains a slash.
    explicit Ffprobe(std::string program = "ffprobe");

    // The probe's standard output with trailing whitespace removed (normally
    // "1920x1080"); "" when nothing exists at `path`, when the program cannot be
    // started or fails, or when it prints nothing. The probe's standard error
    // goes to ours.
    const std::string& probe(const std::string& path);

    // Probes every not yet cached path, up to `max_in_flight` children at once.
    void prefetch(const std::vector<std::string>& paths, std::size_t max_in_flight = 8);

    // How many child processes have been started so far.
    std::size_t probe_count() const { return _probe_count; }

private:
    std::string _program;
    std::map<std::string, std::string> _cache;
    std::size_t _probe_count = 0;
};

// The argument vector of one probe of `path` (program name first); a relative
// path beginning with "-" is passed as "./-..." so it cannot read as an option.
std::vector<std::string> ffprobe_arguments(const std::string& program, const std::string& path);

} // namespace fcpx_xml
