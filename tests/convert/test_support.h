#pragma once
// Helpers for the command-line tests: this process's output streams captured,
// and the smallest documents of each input type.
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "support/scratch_dir.h"

namespace convert_test {

namespace fs = std::filesystem;

// Sends this process's standard output and error to files while it lives.
class CapturedStreams {
public:
    CapturedStreams() : _out(redirect(1, "stdout")), _err(redirect(2, "stderr")) {}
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
            _texts = {support::slurp(_out), support::slurp(_err)};
        }
        return _texts;
    }

private:
    fs::path redirect(int fd, const std::string& name) {
        std::fflush(nullptr);
        fs::path path = _files.dir() / name;
        (fd == 1 ? _saved_out : _saved_err) = ::dup(fd);
        int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(file, fd);
        ::close(file);
        return path;
    }

    support::ScratchDir _files;
    int _saved_out = -1, _saved_err = -1;
    fs::path _out, _err;
    std::pair<std::string, std::string> _texts;
};

inline constexpr const char* FCPXML_DOC =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE fcpxml>\n<fcpxml version=\"1.8\"><resources/></fcpxml>\n";
inline constexpr const char* XMEML_DOC = "<?xml version=\"1.0\"?>\n<xmeml version=\"5\"><sequence/></xmeml>\n";

} // namespace convert_test
