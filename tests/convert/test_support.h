#pragma once
// Helpers for the command-line tests: a scratch directory and a way to run the
// built program with exact argument bytes, capturing its two output streams.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace convert_test {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

inline std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A fresh directory removed at the end of the test.
class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "convert-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the program in the scratch directory; standard output goes to
    // `stdout_to` when given (and is then not captured).
    Outcome run(const std::vector<std::string>& args, const fs::path& stdout_to = {}) const {
        fs::path out_file = stdout_to.empty() ? dir / ".stdout" : stdout_to, err_file = dir / ".stderr";
        pid_t pid = ::fork();
        if (pid == 0) {
            int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(127);
            if (::chdir(dir.c_str()) != 0) ::_exit(127);
            std::vector<char*> argv = {const_cast<char*>(CONVERT_BINARY)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(CONVERT_BINARY, argv.data());
            ::_exit(127);
        }
        int wstatus = 0;
        ::waitpid(pid, &wstatus, 0);
        Outcome r{WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1, stdout_to.empty() ? slurp(out_file) : "",
                  slurp(err_file)};
        if (stdout_to.empty()) fs::remove(out_file);
        fs::remove(err_file);
        return r;
    }

    fs::path file(const std::string& name, const std::string& text) const {
        write_text(dir / name, text);
        return dir / name;
    }

    fs::path dir;
};

// Sends this process's standard output and error to files while it lives.
class CapturedStreams {
public:
    CapturedStreams() : _out(redirect(1, "convert-test-out")), _err(redirect(2, "convert-test-err")) {}
    ~CapturedStreams() { finish(); }

    // Restores the streams (once) and returns what was written to them.
    std::pair<std::string, std::string> finish() {
        if (_saved_out >= 0) {
            std::fflush(stdout);
            std::fflush(stderr);
            ::dup2(_saved_out, 1);
            ::dup2(_saved_err, 2);
            ::close(_saved_out);
            ::close(_saved_err);
            _saved_out = _saved_err = -1;
            _texts = {slurp(_out), slurp(_err)};
            fs::remove(_out);
            fs::remove(_err);
        }
        return _texts;
    }

private:
    fs::path redirect(int fd, const std::string& stem) {
        std::fflush(nullptr);
        fs::path path = fs::temp_directory_path() / (stem + std::to_string(::getpid()));
        (fd == 1 ? _saved_out : _saved_err) = ::dup(fd);
        int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(file, fd);
        ::close(file);
        return path;
    }

    int _saved_out = -1, _saved_err = -1;
    fs::path _out, _err;
    std::pair<std::string, std::string> _texts;
};

inline constexpr const char* FCPXML_DOC =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE fcpxml>\n<fcpxml version=\"1.8\"><resources/></fcpxml>\n";
inline constexpr const char* XMEML_DOC = "<?xml version=\"1.0\"?>\n<xmeml version=\"5\"><sequence/></xmeml>\n";

} // namespace convert_test
