/*
 * Turns one input path into a result record and prints that record, or a failure, as a JSON line
 * or as tagged text. convert_auto settles the input type first: FCPXML comes back as it is, AAF
 * and XMEML go through convert_detected, and the rest ends in a ConvertError. Both output forms
 * draw on counted_warnings, JSON taking just the texts while the text form also uses the counter
 * name to look up the items behind a warning. Both also walk the COUNTERS table, so a statistic
 * carries the same name in either form.
 */
#include "convert/result.h"

#include "convert/console.h"
#include "convert/detect.h"
#include "convert/errors.h"
#include "convert/json.h"
#include "convert/paths.h"
#include "convert/report.h"

#include <fmt/format.h>

namespace convert {

ConvertResult convert_auto(const std::string& input_path, const std::string& out_fcpxml,
                           const std::string& event_name, bool keep_raw, ReportFacts* facts) {
    // Checked before the type is read, so a path that is no regular file gets this message instead
    // of an error from the detection.
    if (!is_regular_file(input_path))
        throw ConvertError(READ_FAILED, "input file does not exist: " + input_path);
    std::string type;
    try {
        // Only FileSystemError is turned into READ_FAILED here; another exception from the
        // detection passes through unchanged.
        type = read_input_type(input_path);
    } catch (const FileSystemError& e) {
        throw ConvertError(READ_FAILED, describe(e));
    }
    // Nothing is written for FCPXML input: out_fcpxml, event_name and facts go unused, and the
    // output path is the input's own, made absolute.
    if (type == INPUT_FCPXML)
        return ConvertResult{"passthrough", type, absolute_path(input_path), std::nullopt, PASSTHROUGH_MESSAGE};
    if (type != INPUT_AAF && type != INPUT_XMEML)
        throw ConvertError(UNSUPPORTED_FORMAT,
                           "unsupported input format (neither aaf/xmeml nor fcpxml): " + input_path);
    ConversionStats stats = convert_detected(type, input_path, out_fcpxml, event_name, keep_raw, facts);
    // Copied out because the next line moves stats into the record, which then holds the path both
    // as output_fcpxml and inside its stats.
    std::string output = stats.out_fcpxml;
    return ConvertResult{"converted", type, output, std::move(stats), std::nullopt};
}

namespace {

struct CountedWarning {
    // Empty for the readers' own warnings. The others carry the exact field name, which
    // emit_success_text hands to counted_items, so renaming a counter means changing it here too.
    std::string counter;  // the ConversionStats field it reports
    std::string text;
};

// The warnings, each with the counter whose items it concerns.
std::vector<CountedWarning> counted_warnings(const ConversionStats& stats) {
    // A counter of zero adds no entry: with 2 skipped timelines and 0 dropped generators only the
    // first text appears. The readers' texts come last, in their own order.
    std::vector<CountedWarning> warnings;
    if (stats.skipped_timelines)
        warnings.push_back({"skipped_timelines", fmt::format("selected one primary timeline and skipped {} additional timelines",
                                                             stats.skipped_timelines)});
    if (stats.resolved_missing_mob_clips)
        warnings.push_back({"resolved_missing_mob_clips",
                            fmt::format("recovered {} missing AAF video clips from matching child timelines",
                                        stats.resolved_missing_mob_clips)});
    if (stats.dropped_generators)
        warnings.push_back({"dropped_generators", fmt::format("replaced {} unsupported generated graphic clips with gaps",
                                                              stats.dropped_generators)});
    // The readers' own warnings name their items themselves.
    for (const std::string& text : stats.warnings) warnings.push_back({"", text});
    return warnings;
}

} // namespace

namespace detail {

std::vector<std::string> warnings_from_stats(const ConversionStats& stats) {
    std::vector<std::string> texts;
    // The temporary vector lives until the loop ends, so its texts can be moved out instead of
    // copied.
    for (CountedWarning& warning : counted_warnings(stats)) texts.push_back(std::move(warning.text));
    return texts;
}

} // namespace detail

std::optional<std::string> input_type_safe(const std::string& path) {
    try {
        std::string type = detect_input_type(path);
        // An unknown type falls out of the block and meets the caught exceptions at the final
        // return, so the caller cannot tell the two apart.
        if (type != INPUT_UNKNOWN) return type;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

namespace {

json::Object stats_object(const ConversionStats& s) {
    json::Object o;
    // Reads each field through the table's member pointer and ignores in_summary, so JSON also
    // carries the counters that the text summary leaves out.
    for (const Counter& counter : COUNTERS) o.add(counter.name, s.*counter.member);
    return o;
}

void emit_success_json(const ConvertResult& result) {
    json::Object o;
    o.add("success", true)
        .add("input_type", result.input_type)
        .add("action", result.action)
        .add("output_fcpxml", result.output_fcpxml);
    // The action decides which keys follow: stats and warnings after a conversion, message
    // otherwise. A converted result without stats is written with a default ConversionStats.
    if (result.action == "converted") {
        ConversionStats stats = result.stats.value_or(ConversionStats{});
        o.add("stats", stats_object(stats)).add("warnings", detail::warnings_from_stats(stats));
    } else {
        o.add("message", result.message.value_or(""));
    }
    console::out(o.str() + "\n");
}

// How many items a warning names before it sends to the report.
constexpr std::size_t ITEMS_SHOWN = 3;

void emit_success_text(const ConvertResult& result, const ReportFacts* facts) {
    if (result.action != "converted") {
        console::out(fmt::format(
            "[convert] passthrough (already an importable FCPXML, no conversion needed) -> {}\n",
            result.output_fcpxml));
        return;
    }
    ConversionStats s = result.stats.value_or(ConversionStats{});
    std::string summary = "[convert] converted input_type=" + result.input_type;
    for (const Counter& counter : COUNTERS)
        if (counter.in_summary) summary += fmt::format(" {}={}", counter.name, s.*counter.member);
    console::out(summary + "\n");
    // Warnings and their items go to the error stream, while the summary and the final path go to
    // standard output, so a caller can read the result there without filtering.
    for (const CountedWarning& warning : counted_warnings(s)) {
        console::err("[convert] WARNING: " + warning.text + "\n");
        if (facts)
            for (const std::string& line : counted_items(*facts, warning.counter, ITEMS_SHOWN))
                console::err("[convert]   " + line + "\n");
    }
    console::out("[convert] -> " + result.output_fcpxml + "\n");
}

} // namespace

void emit_success(const Args& args, const ConvertResult& result, const ReportFacts* facts) {
    if (args.json)
        emit_success_json(result);
    else
        emit_success_text(result, facts);
}

void emit_failure(const Args& args, const std::string& code, const std::string& message,
                   const std::optional<std::string>& input_type) {
    // The text form goes to the error stream and leaves out input_type. The JSON form goes to
    // standard output like a success, so a consumer reads one stream and checks the success key.
    if (!args.json) {
        console::err(fmt::format("[convert] FAILED [{}] {}\n", code, message));
        return;
    }
    json::Object o;
    o.add("success", false)
        .add("input_type", input_type)
        .add_null("action")
        .add("error_code", code)
        .add("message", message)
        .add_null("output_fcpxml");
    console::out(o.str() + "\n");
}

} // namespace convert
