#include "convert/handlers.h"

#include "convert/console.h"
#include "convert/errors.h"
#include "convert/result.h"
#include "steps/zero_tc.h"

#include <fmt/format.h>

#include <optional>

namespace convert {

namespace {

ConvertResult run_convert_auto(const Args& args) {
    if (!args.json) return convert_auto(args.input, args.output, args.event_name, args.keep_raw);
    console::StdoutToStderr redirect;
    return convert_auto(args.input, args.output, args.event_name, args.keep_raw);
}

} // namespace

int _cmd_convert(const Args& args) {
    std::optional<ConvertResult> result;
    try {
        result = run_convert_auto(args);
    } catch (const ConvertError& e) {
        _emit_failure(args, e.code(), e.message(), _input_type_safe(args.input));
        return exit_code_for(e.code());
    } catch (const std::exception& e) {
        _emit_failure(args, INTERNAL, describe(e), _input_type_safe(args.input));
        return 2;
    }
    _emit_success(args, *result);
    return 0;
}

void _print_stat(const std::string& tag, const ConversionStats& s) {
    console::out(fmt::format("[{}] skipped_timelines={} resolved_missing_mob_clips={} dropped_generators={} "
                             "flattened_stacks={} normalized_items={} wrapped_projects={} fixed_src={} "
                             "fixed_name={} fixed_clip_name={} fixed_image_dur={} fixed_image_start={}\n",
                             tag, s.skipped_timelines, s.resolved_missing_mob_clips, s.dropped_generators,
                             s.flattened_stacks, s.normalized_items, s.wrapped_projects, s.fixed_src,
                             s.fixed_name, s.fixed_clip_name, s.fixed_image_dur, s.fixed_image_start));
    console::out(fmt::format("[{}] -> {}\n", tag, s.out_fcpxml));
}

int _cmd_aaf2fcpxml(const Args& args) {
    _print_stat("aaf2fcpxml", aaf_to_fcpxml(args.input, args.output, args.event_name));
    return 0;
}

int _cmd_xml2fcpxml(const Args& args) {
    _print_stat("xml2fcpxml", fcp7xml_to_fcpxml(args.input, args.output, args.event_name));
    return 0;
}

int _cmd_zero_tc(const Args& args) {
    std::optional<steps::ZeroTcResult> result = steps::zero_tc(args.input, args.output);
    if (!result) {
        console::err("[zero-tc] no <sequence>/<spine> found\n");
        return 1;
    }
    console::out(fmt::format("[zero-tc] t0={}s shifted_top_items={} -> {}\n", steps::fmt_seconds(result->t0),
                             result->shifted, args.output));
    return 0;
}

} // namespace convert
