#pragma once
// The handlers bound to the subcommands: each takes the parsed command line
// and returns the exit status.
#include "convert/args.h"
#include "convert/pipeline.h"

#include <string>

namespace convert {

int cmd_convert(const Args& args);
int cmd_aaf2fcpxml(const Args& args);
int cmd_xml2fcpxml(const Args& args);
int cmd_zero_tc(const Args& args);

namespace detail {
// The two counter lines of aaf2fcpxml and xml2fcpxml.
void print_stat(const std::string& tag, const ConversionStats& stats);
} // namespace detail

} // namespace convert
