/*
 * Answers a query about a media file from a cache, filling the cache first when the answer is not
 * there yet. A batch drops repeated and already cached paths, stores "" for whatever is not a
 * regular file, and hands the rest either to libavformat on threads or to child processes watched
 * by one poll loop. Both routes trim their output through the same function and store it under
 * query and path, so callers cannot tell them apart. Failures are stored as "" too, which means a
 * path that gave no answer is not tried again by the same object.
 */
#include "fcpx_xml/ffprobe.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <set>

#include "base/errors.h"
#include "fcpx_xml/avformat_probe.h"
#include "fcpx_xml/probe_memory.h"
#include "fcpx_xml/probe_threads.h"
#include "text/regex.h"
#include "text/space.h"

extern char** environ;

namespace fcpx_xml {

namespace {

// A probe prints a few short lines; anything longer is not an answer.
constexpr std::size_t MAX_OUTPUT = 64 * 1024;

// Text that is not valid UTF-8 becomes "", the same as no answer; otherwise only the end is cut,
// so line breaks between several channel counts stay.
std::string trimmed_utf8(std::string out) {
    static const text::Regex any_text("\\A");  // the regex layer refuses invalid UTF-8
    if (!any_text.matches(out)) return {};
    out.resize(text::trim_ascii_space_end(out).size());
    return out;
}

using Clock = std::chrono::steady_clock;

// One started probe. It has no destructor that cleans up: finish() closes the pipe and reaps the
// process, so it must run exactly once for each child that start() accepted.
struct Child {
    std::string path;
    ProbeQuery query = ProbeQuery::frame_size;
    pid_t pid = -1;
    int fd = -1;
    Clock::time_point deadline;
    std::string out;
    bool overflow = false;
};

// Starts one probe with stdout on a pipe; false when it cannot be started.
bool start(const std::string& program, Child& child) {
    int fds[2];
    // Close-on-exec keeps this pipe out of other children. A copy of the write end held elsewhere
    // would delay the end of output; the duplicate made on stdout below does not carry the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw convert::LibraryError(std::string("cannot create a pipe: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const std::vector<std::string> args = ffprobe_arguments(program, child.path, child.query);
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must therefore stay unchanged until the
    // spawn call has returned.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int rc = ::posix_spawnp(&child.pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    // The parent has to give up its own write end on success as well, or read() would not report
    // end of output after the child exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return false;
    }
    child.fd = fds[0];
    return true;
}

// Reads what is available; true at end of output.
bool drain(Child& child) {
    char buffer[4096];
    for (;;) {
        // At most one successful read per call: the descriptor blocks, so a second read without
        // asking poll() again could stall all the other probes.
        const ssize_t n = ::read(child.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return true;  // end of output, or a broken pipe that ends it
        // Excess output is read and thrown away rather than left in the pipe, where it would block
        // the child. The flag makes finish() reject the whole answer, not just its tail.
        if (child.out.size() + static_cast<std::size_t>(n) > MAX_OUTPUT) child.overflow = true;
        else child.out.append(buffer, static_cast<std::size_t>(n));
        return false;
    }
}

// Milliseconds until the earliest deadline, for poll().
int poll_timeout(const std::vector<Child>& children) {
    Clock::time_point first = Clock::time_point::max();
    for (const auto& child : children) first = std::min(first, child.deadline);
    // Rounding up avoids a busy loop just before a deadline: 0.4 ms left becomes a wait of 1 ms,
    // not 0. A deadline already past is clamped to 0, and the upper bound of 3,600,000 fits an
    // int.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(first - Clock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, 60 * 60 * 1000));
}

// Waits for the child; its output when it ended with status 0, else "".
std::string finish(Child& child) {
    ::close(child.fd);
    int status = 0;
    // A signal may interrupt the wait; giving up then would leave the child unreaped and its
    // status unknown.
    while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {}
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !child.overflow;
    return ok ? trimmed_utf8(std::move(child.out)) : std::string();
}

} // namespace

bool probeable_file(const std::string& path) {
    // c_str() would end at the NUL, so stat() would examine a different, shorter name.
    if (path.find('\0') != std::string::npos) return false;  // no such name can exist
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string local_file_name(const std::string& path) { return path.starts_with('/') ? path : "./" + path; }

const char* stream_specifier(ProbeQuery query) { return query == ProbeQuery::audio_channels ? "a" : "v:0"; }

std::vector<std::string> ffprobe_arguments(const std::string& program, const std::string& path, ProbeQuery query) {
    const bool channels = query == ProbeQuery::audio_channels;
    // The "s=x" option joins the two numbers with an x and "p=0" leaves out the section name.
    // ffprobe prints fields in its own order, so width comes first although height is requested
    // first.
    return {program, "-v", "error", "-select_streams", stream_specifier(query), "-show_entries",
            channels ? "stream=channels" : "stream=height,width", "-of", channels ? "csv=p=0" : "csv=s=x:p=0",
            "-protocol_whitelist", "file", local_file_name(path)};
}

Ffprobe::Ffprobe(std::chrono::milliseconds time_limit) : _program("ffprobe"), _time_limit(time_limit), _in_process(true) {}

Ffprobe::Ffprobe(std::string program, std::chrono::milliseconds time_limit)
    : _program(std::move(program)), _time_limit(time_limit), _in_process(false) {}

const std::string& Ffprobe::probe(const std::string& path, ProbeQuery query) {
    Key key(query, path);
    // The returned reference stays valid while later probes add entries, because std::map does not
    // move its nodes and nothing here erases them.
    if (auto it = _cache.find(key); it != _cache.end()) return it->second;
    prefetch({path}, 1, query);
    // Relies on prefetch() storing an entry for every path it is given, with "" for a failure;
    // otherwise at() would throw.
    return _cache.at(key);
}

void Ffprobe::prefetch(const std::vector<std::string>& paths, std::size_t max_in_flight, ProbeQuery query) {
    std::vector<std::string> pending;
    std::set<std::string> queued;
    for (const auto& path : paths) {
        // The cache alone does not catch a path listed twice in one call, since answers are stored
        // only after the batch has run.
        if (_cache.contains({query, path}) || !queued.insert(path).second) continue;
        if (probeable_file(path)) pending.push_back(path);
        else _cache.emplace(Key(query, path), std::string());
    }
    if (pending.empty()) return;  // the library is loaded only for a file to probe
    if (const AvformatProbe* library = _in_process ? AvformatProbe::load() : nullptr) {
        const TimedProbe probe = [library, query](const std::string& path, Clock::time_point deadline) {
            return library->probe(path, deadline, query);
        };
        const KeptProbeMemory kept;
        std::vector<std::string> answers = probe_on_threads(pending, probe, max_in_flight, _time_limit);
        _probe_count += pending.size();
        // Answers are matched to paths by position, and the cache is written only here, after the
        // threaded call has returned.
        for (std::size_t i = 0; i < pending.size(); ++i)
            _cache.emplace(Key(query, pending[i]), trimmed_utf8(std::move(answers[i])));
    } else {
        run_programs(pending, max_in_flight, query);
    }
}

void Ffprobe::run_programs(const std::vector<std::string>& paths, std::size_t max_in_flight, ProbeQuery query) {
    // With a limit of 0 no child would ever start and the outer loop would not end.
    max_in_flight = std::max<std::size_t>(max_in_flight, 1);
    std::deque<std::string> pending(paths.begin(), paths.end());
    std::vector<Child> running;
    // Declared after `running`, so it is destroyed first and still finds the children. On a normal
    // return the list is empty and it does nothing.
    struct Reaper {  // on a failure, leave no zombie behind
        std::vector<Child>& children;
        ~Reaper() {
            for (auto& child : children) finish(child);
        }
    } reaper{running};
    while (!pending.empty() || !running.empty()) {
        while (!pending.empty() && running.size() < max_in_flight) {
            Child child;
            child.path = std::move(pending.front());
            child.query = query;
            pending.pop_front();
            // The limit counts from this child's own start, so time spent waiting in the queue is
            // not charged to it.
            child.deadline = Clock::now() + _time_limit;
            if (start(_program, child)) {
                ++_probe_count;
                running.push_back(std::move(child));
            } else {
                _cache.emplace(Key(query, child.path), std::string());
            }
        }
        // Reached with nothing running only when the last starts failed and the queue is empty;
        // poll() on no descriptors would then sleep for the full hour that the clamp allows.
        if (running.empty()) continue;

        std::vector<pollfd> fds;
        for (const auto& child : running) fds.push_back({child.fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), poll_timeout(running)) < 0) {
            if (errno == EINTR) continue;
            throw convert::LibraryError(std::string("cannot wait for ffprobe: ") + std::strerror(errno));
        }
        // Walk backwards so that finished children can be removed in place.
        const Clock::time_point now = Clock::now();
        for (std::size_t i = running.size(); i-- > 0;) {
            Child& child = running[i];
            // Any event counts, not just readable data, since a child that exits silently may
            // report only a hang-up. A child that has merely sent some output falls through to the
            // deadline test, so steady printing does not extend its time.
            if (fds[i].revents != 0 && drain(child)) {
                _cache.emplace(Key(query, child.path), finish(child));
            } else if (now >= child.deadline) {
                // Out of time: a killed child has no answer, even if it had printed one.
                ::kill(child.pid, SIGKILL);
                finish(child);
                _cache.emplace(Key(query, child.path), std::string());
            } else {
                continue;
            }
            // fds is not shortened along with running. Going backwards, an erase shifts only
            // entries already visited, so fds[i] still belongs to running[i] for the rest.
            running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

} // namespace fcpx_xml
