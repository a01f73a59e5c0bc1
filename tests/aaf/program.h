#pragma once
// Runs the built `convert` program with --json on an input and returns its JSON object.
#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <string>

namespace aaftest {

inline std::string shell_quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The parsed output (discarded when it is no JSON) and the exit status.
inline nlohmann::json convert_json(const std::string& input, const std::string& output, int& status) {
    std::string command = shell_quoted(CONVERT_BINARY) + " convert --json -i " + shell_quoted(input) + " -o " +
                          shell_quoted(output) + " 2>/dev/null";
    std::string out;
    status = -1;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> buf;
        while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
        int raw = ::pclose(p);
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    return nlohmann::json::parse(out, nullptr, false);
}

} // namespace aaftest
