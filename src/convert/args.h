#pragma once
// The parsed command line: one record whose fields are named after the options.
#include <string>

namespace convert {

struct Args;
using Handler = int (*)(const Args&);

struct Args {
    std::string cmd;         // the subcommand
    std::string input;       // -i/--input, unchanged
    std::string output;      // -o/--output, unchanged
    std::string event_name;  // convert, aaf2fcpxml, xml2fcpxml
    bool json = false;       // convert
    bool keep_raw = true;    // convert
    std::string report;      // --report FILE of the converting subcommands; empty without one
    bool mark_losses = false;  // --mark-losses
    Handler func = nullptr;  // the subcommand's handler
};

} // namespace convert
