#pragma once
// The loss report of --report: a JSON document that names, item by item, what
// did not arrive in the output as the editor cut it, with a summary per kind.
#include <optional>
#include <string>
#include <vector>

#include "convert/report_facts.h"

namespace convert {

// How the conversion ended, as far as the report tells it.
struct ReportOutcome {
    std::string input;
    std::optional<std::string> input_type;
    std::optional<std::string> output;  // absolute path of the written output
    bool success = false;
    std::optional<std::string> error_code;
    std::optional<std::string> message;
};

// Writes the document to `path` atomically. Throws FileSystemError.
void write_report(const std::string& path, const ReportFacts& facts, const ReportOutcome& outcome);

// Lines naming the first `shown` items a result counter counts (name, track
// and timecode), and a last line that sends to --report when there are more.
std::vector<std::string> counted_items(const ReportFacts& facts, const std::string& counter, std::size_t shown);

} // namespace convert
