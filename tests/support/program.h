#pragma once
// Runs the built `convert` program with exact argument bytes, capturing its
// two output streams; other tools run through the shell.
#include <filesystem>
#include <string>
#include <vector>

namespace support {

struct Outcome {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs the program in `cwd` (this process's own when empty); standard output
// goes to `stdout_to` when given (and is then not captured).
Outcome run_program(const std::vector<std::string>& args, const std::filesystem::path& cwd = {},
                    const std::filesystem::path& stdout_to = {});

// `s` as one shell word, for commands that run other tools.
std::string shell_quoted(const std::string& s);

} // namespace support
