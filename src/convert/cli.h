#pragma once
// The command line: the parser of the four subcommands and the program's main.
#include "convert/args.h"

#include <optional>
#include <string>
#include <vector>

namespace convert {

// What parsing the arguments (without the program name) gave: the record to
// dispatch, or the texts to print and the status to end with (help: 0 with
// the help on standard output; usage error: 2 with usage and one error line
// on standard error).
struct ParseOutcome {
    std::optional<Args> args;
    int exit_status = 0;
    std::string out;
    std::string err;
};

ParseOutcome parse_command_line(const std::vector<std::string>& arguments);

// The long option that `given` names among `names` (each with its leading
// "--"): the exact name, or the only one it is a prefix of; nullopt when
// nothing matches. Throws ValueError when the prefix names several.
std::optional<std::string> expand_long_option(const std::string& given, const std::vector<std::string>& names);

// The whole program: stream set-up, parsing, dispatch and the catch-all that
// turns any failure escaping a handler into one "[error]" line and status 2.
int run_program(int argc, char** argv);

} // namespace convert
