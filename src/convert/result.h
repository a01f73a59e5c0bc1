#pragma once
// The result contract of the `convert` subcommand: the result record, the
// entry checks of convert_auto and the JSON and text forms of the outcome.
#include "convert/args.h"
#include "convert/pipeline.h"

#include <optional>
#include <string>
#include <vector>

namespace convert {

inline constexpr const char* PASSTHROUGH_MESSAGE =
    "already an importable FCPXML; no conversion needed, ready to import";

struct ConvertResult {
    std::string action;      // "converted" or "passthrough"
    std::string input_type;  // "aaf", "xmeml" or "fcpxml"
    std::string output_fcpxml;
    std::optional<ConversionStats> stats;  // converted only
    std::optional<std::string> message;    // passthrough only
};

// Checks the input, detects its type, passes FCPXML through and converts AAF
// and FCP7 XML; every failure it classifies comes out as ConvertError.
ConvertResult convert_auto(const std::string& input_path, const std::string& out_fcpxml,
                           const std::string& event_name = "", bool keep_raw = true, ReportFacts* facts = nullptr);

namespace detail {
// The warning texts for the counters that call for one, in a fixed order.
std::vector<std::string> warnings_from_stats(const ConversionStats& stats);
} // namespace detail

// The detected type of `path` for a failure report: nullopt for "unknown" and
// for any failure of the detection.
std::optional<std::string> input_type_safe(const std::string& path);

// The outcome as one JSON line (args.json) or as tagged text lines; in text
// form each warning is followed by the first items it counts, from `facts`.
void emit_success(const Args& args, const ConvertResult& result, const ReportFacts* facts = nullptr);
void emit_failure(const Args& args, const std::string& code, const std::string& message,
                   const std::optional<std::string>& input_type);

} // namespace convert
