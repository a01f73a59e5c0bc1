#pragma once
// All text the program prints goes through here: the bytes are written as
// UTF-8, and a byte that is not part of a valid UTF-8 sequence (such as an
// undecodable byte carried in a file name) becomes "?".
#include <string>
#include <string_view>

namespace convert::console {

// `text` with every byte outside a valid UTF-8 sequence replaced by "?".
std::string sanitize_utf8(std::string_view text);

// Writes `text` (sanitized) to standard output; throws FileSystemError when
// the stream refuses it, so that a result that never reached the host is not
// reported as a success.
void out(std::string_view text);
// Writes `text` (sanitized) to standard error; failures are ignored.
void err(std::string_view text);

// Standard output goes to standard error while an object lives, so that
// whatever the conversion or a library prints cannot reach the host's JSON
// line. C and C++ streams are flushed on both switches.
class StdoutToStderr {
public:
    StdoutToStderr();
    ~StdoutToStderr();
    StdoutToStderr(const StdoutToStderr&) = delete;
    StdoutToStderr& operator=(const StdoutToStderr&) = delete;

private:
    int _saved = -1;
};

} // namespace convert::console
