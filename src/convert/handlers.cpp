/*
 * Runs the conversions behind the subcommands and turns their outcome into output, an optional
 * report and an exit status. cmd_convert catches failures and classifies them, whereas the two
 * manual subcommands share run_manual, which rethrows. In both paths the ReportFacts object lives
 * outside the try block and is handed to the conversion by pointer, so a failure report can hold
 * what was gathered until then. cmd_zero_tc stands apart, with neither facts nor report.
 */
#include "convert/handlers.h"

#include "convert/console.h"
#include "convert/detect.h"
#include "convert/errors.h"
#include "convert/report.h"
#include "convert/result.h"
#include "steps/zero_tc.h"

#include <fmt/format.h>

#include <optional>

namespace convert {

namespace {

ConvertResult run_convert_auto(const Args& args, ReportFacts& facts) {
    if (!args.json) return convert_auto(args.input, args.output, args.event_name, args.keep_raw, &facts);
    // Lives just for the conversion. It is undone on return and also while an exception unwinds,
    // so the result line, for success or failure, is printed to the real standard output.
    console::StdoutToStderr redirect;
    return convert_auto(args.input, args.output, args.event_name, args.keep_raw, &facts);
}

ReportFacts facts_for(const Args& args) {
    ReportFacts facts;
    facts.mark_losses = args.mark_losses;
    return facts;
}

// The report of a failed conversion holds what was known when it failed; a
// report that cannot be written then is left out, the failure says more.
void report_failure(const Args& args, const ReportFacts& facts, const std::optional<std::string>& input_type,
                    const std::optional<std::string>& code, const std::string& message) {
    if (args.report.empty()) return;
    try {
        write_report(args.report, facts, {args.input, input_type, std::nullopt, false, code, message});
    } catch (const std::exception&) {
    }
}

int fail(const Args& args, const ReportFacts& facts, const std::string& code, const std::string& message) {
    // Determined afresh from the input path, because a failed conversion leaves no result to take
    // it from.
    const std::optional<std::string> input_type = input_type_safe(args.input);
    report_failure(args, facts, input_type, code, message);
    emit_failure(args, code, message, input_type);
    return exit_code_for(code);
}

} // namespace

int cmd_convert(const Args& args) {
    ReportFacts facts = facts_for(args);
    // Declared after facts, so it is destroyed first and does not outlive the log it was given.
    base::LossScope scope(facts.log);
    std::optional<ConvertResult> result;
    try {
        result = run_convert_auto(args, facts);
        // Written inside the try and before success is announced: a report that cannot be written
        // makes the whole run a failure instead of contradicting a success line.
        if (!args.report.empty())
            write_report(args.report, facts,
                         {args.input, result->input_type, result->output_fcpxml, true, std::nullopt, std::nullopt});
    } catch (const ConvertError& e) {
        return fail(args, facts, e.code(), e.message());
    } catch (const FileSystemError& e) {  // the report could not be written
        return fail(args, facts, WRITE_FAILED, describe(e));
    } catch (const std::exception& e) {
        return fail(args, facts, INTERNAL, describe(e));
    }
    // Outside the try, so a failure to print goes to the caller and is not answered with a second
    // result.
    emit_success(args, *result, &facts);
    return 0;
}

namespace detail {

void print_stat(const std::string& tag, const ConversionStats& s) {
    std::string line = "[" + tag + "]";
    // COUNTERS pairs each printed name with a pointer to a member of the stats, so its order is
    // the order on the line.
    for (const Counter& counter : COUNTERS) line += fmt::format(" {}={}", counter.name, s.*counter.member);
    console::out(line + "\n");
    console::out(fmt::format("[{}] -> {}\n", tag, s.out_fcpxml));
}

} // namespace detail

namespace {

using ManualConversion = ConversionStats (*)(const std::string&, const std::string&, const std::string&, bool,
                                             ReportFacts*);

// The manual subcommands pass every failure on; the report still tells it.
int run_manual(const std::string& tag, const std::string& input_type, const Args& args, ManualConversion conversion) {
    ReportFacts facts = facts_for(args);
    base::LossScope scope(facts.log);
    ConversionStats stats;
    try {
        stats = conversion(args.input, args.output, args.event_name, true, &facts);
    } catch (const std::exception& e) {
        // No error code is given, since these subcommands do not classify failures; the
        // description alone goes into the report.
        report_failure(args, facts, input_type, std::nullopt, describe(e));
        throw;
    }
    // A failure to write this report also reaches the caller, and the counters are then not
    // printed.
    if (!args.report.empty())
        write_report(args.report, facts, {args.input, input_type, stats.out_fcpxml, true, std::nullopt, std::nullopt});
    detail::print_stat(tag, stats);
    return 0;
}

} // namespace

int cmd_aaf2fcpxml(const Args& args) { return run_manual("aaf2fcpxml", INPUT_AAF, args, aaf_to_fcpxml); }

int cmd_xml2fcpxml(const Args& args) { return run_manual("xml2fcpxml", INPUT_XMEML, args, fcp7xml_to_fcpxml); }

int cmd_zero_tc(const Args& args) {
    std::optional<steps::ZeroTcResult> result = steps::zero_tc(args.input, args.output);
    // An empty result means there was nothing to shift; that is told on standard error with status
    // 1, while exceptions pass through.
    if (!result) {
        console::err("[zero-tc] no <sequence>/<spine> found\n");
        return 1;
    }
    console::out(fmt::format("[zero-tc] t0={}s shifted_top_items={} -> {}\n", steps::fmt_seconds(result->t0),
                             result->shifted, args.output));
    return 0;
}

} // namespace convert
