/*
 * Runs the built program in a forked child whose output streams go to files, waits for it and
 * reads the files back; with files there is no pipe to fill up and block the child.
 */
#include "support/program.h"

#include "support/scratch_dir.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace support {

namespace fs = std::filesystem;

Outcome run_program(const std::vector<std::string>& args, const fs::path& cwd, const fs::path& stdout_to) {
    const ScratchDir streams;  // kept out of `cwd`, which the test may inspect
    const fs::path out_file = stdout_to.empty() ? streams.dir() / "stdout" : stdout_to;
    const fs::path err_file = streams.dir() / "stderr";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The child leaves through _exit so that no destructor runs in it; ScratchDir's would
        // delete the directory the parent still reads.
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(127);
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
        std::vector<char*> argv = {const_cast<char*>(CONVERT_BINARY)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(CONVERT_BINARY, argv.data());
        ::_exit(127);
    }
    int wstatus = 0;
    // When fork or waitpid fails, the default Outcome reports status -1 and empty streams.
    if (pid < 0 || ::waitpid(pid, &wstatus, 0) != pid) return Outcome{};
    return Outcome{WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1, stdout_to.empty() ? slurp(out_file) : "",
                   slurp(err_file)};
}

std::string shell_quoted(const std::string& s) {
    std::string q = "'";
    // A quote cannot be escaped inside single quotes, so it closes them, adds an escaped quote and
    // reopens: it's becomes 'it'\''s'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

} // namespace support
