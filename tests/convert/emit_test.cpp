// The outcome lines of the convert subcommand, written by this process, and
// the redirection that keeps standard output for the JSON line alone.
#include "convert/console.h"
#include "convert/handlers.h"
#include "convert/result.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <iostream>

namespace {

using namespace convert_test;

// Gives the JSON, text and print_stat tests one result to format. Nearly all counters differ, so
// two swapped fields would show in the expected text; resolved_missing_mob_clips is left unset and
// must come out as 0. The path holds the two UTF-8 bytes of an accented letter, which all three
// formats must pass through unescaped.
convert::ConvertResult converted() {
    convert::ConversionStats stats;
    stats.skipped_timelines = 2;
    stats.dropped_generators = 1;
    stats.flattened_stacks = 3;
    stats.normalized_items = 4;
    stats.wrapped_projects = 1;
    stats.fixed_src = 5;
    stats.fixed_name = 6;
    stats.fixed_clip_name = 7;
    stats.fixed_image_dur = 8;
    stats.fixed_image_start = 9;
    stats.out_fcpxml = "/tmp/out \xC3\xA9.fcpxml";
    // The path goes in twice, as the result's own output and inside the stats, because print_stat
    // is handed the stats alone and still has to print the path.
    return {"converted", "xmeml", stats.out_fcpxml, stats, std::nullopt};
}

// Of these counters just skipped_timelines=2 and dropped_generators=1 turn into warnings;
// flattened_stacks=3 and the others are reported as plain numbers.
TEST(EmitSuccess, ConvertedJson) {
    convert::Args args;
    args.json = true;
    CapturedStreams captured;
    convert::emit_success(args, converted());
    auto [out, err] = captured.finish();
    EXPECT_EQ(out, "{\"success\": true, \"input_type\": \"xmeml\", \"action\": \"converted\", "
                   "\"output_fcpxml\": \"/tmp/out \xC3\xA9.fcpxml\", \"stats\": {\"skipped_timelines\": 2, "
                   "\"resolved_missing_mob_clips\": 0, \"dropped_generators\": 1, \"flattened_stacks\": 3, "
                   "\"normalized_items\": 4, \"wrapped_projects\": 1, \"fixed_src\": 5, \"fixed_name\": 6, "
                   "\"fixed_clip_name\": 7, \"fixed_image_dur\": 8, \"fixed_image_start\": 9}, \"warnings\": "
                   "[\"selected one primary timeline and skipped 2 additional timelines\", "
                   "\"replaced 1 unsupported generated graphic clips with gaps\"]}\n");
    EXPECT_EQ(err, "");
}

// Zero counters stay in the object and warnings is an empty array, not null or absent, so a reader
// of the line finds the same keys as for a conversion with counts.
TEST(EmitSuccess, ConvertedJsonWithoutCountsKeepsZerosAndEmptyWarnings) {
    convert::Args args;
    args.json = true;
    convert::ConvertResult result{"converted", "aaf", "/o.fcpxml", convert::ConversionStats{}, std::nullopt};
    CapturedStreams captured;
    convert::emit_success(args, result);
    auto [out, err] = captured.finish();
    EXPECT_EQ(out, "{\"success\": true, \"input_type\": \"aaf\", \"action\": \"converted\", \"output_fcpxml\": "
                   "\"/o.fcpxml\", \"stats\": {\"skipped_timelines\": 0, \"resolved_missing_mob_clips\": 0, "
                   "\"dropped_generators\": 0, \"flattened_stacks\": 0, \"normalized_items\": 0, "
                   "\"wrapped_projects\": 0, \"fixed_src\": 0, \"fixed_name\": 0, \"fixed_clip_name\": 0, "
                   "\"fixed_image_dur\": 0, \"fixed_image_start\": 0}, \"warnings\": []}\n");
}

// Text mode splits the report: the outcome and the five fixed_ counters go to standard output, the
// warnings to standard error, and the other counters are not listed.
TEST(EmitSuccess, ConvertedText) {
    convert::Args args;
    CapturedStreams captured;
    convert::emit_success(args, converted());
    auto [out, err] = captured.finish();
    EXPECT_EQ(out, "[convert] converted input_type=xmeml fixed_src=5 fixed_name=6 fixed_clip_name=7 "
                   "fixed_image_dur=8 fixed_image_start=9\n[convert] -> /tmp/out \xC3\xA9.fcpxml\n");
    EXPECT_EQ(err, "[convert] WARNING: selected one primary timeline and skipped 2 additional timelines\n"
                   "[convert] WARNING: replaced 1 unsupported generated graphic clips with gaps\n");
}

TEST(EmitFailure, InternalWithDetectedType) {
    convert::Args args;
    args.json = true;
    CapturedStreams captured;
    // The detected type is optional; given here, it fills input_type, while action and
    // output_fcpxml are null. The quotes inside the message must be escaped to keep the line valid
    // JSON.
    convert::emit_failure(args, "INTERNAL", "ValueError: bad \"x\"", std::string("aaf"));
    auto [out, err] = captured.finish();
    EXPECT_EQ(out, "{\"success\": false, \"input_type\": \"aaf\", \"action\": null, \"error_code\": \"INTERNAL\", "
                   "\"message\": \"ValueError: bad \\\"x\\\"\", \"output_fcpxml\": null}\n");
}

TEST(PrintStat, CounterLineThenOutputLine) {
    convert::ConversionStats stats = *converted().stats;
    CapturedStreams captured;
    convert::detail::print_stat("xml2fcpxml", stats);
    auto [out, err] = captured.finish();
    EXPECT_EQ(out, "[xml2fcpxml] skipped_timelines=2 resolved_missing_mob_clips=0 dropped_generators=1 "
                   "flattened_stacks=3 normalized_items=4 wrapped_projects=1 fixed_src=5 fixed_name=6 "
                   "fixed_clip_name=7 fixed_image_dur=8 fixed_image_start=9\n"
                   "[xml2fcpxml] -> /tmp/out \xC3\xA9.fcpxml\n");
    // print_stat prints no warnings, although skipped_timelines is 2.
    EXPECT_EQ(err, "");
}

TEST(StdoutToStderr, EverythingPrintedMeanwhileGoesToStandardError) {
    CapturedStreams captured;
    // This text may still be in a buffer when the redirect starts, and must reach standard output
    // all the same.
    std::cout << "before\n";
    {
        // The redirect ends with the braces. What was written inside has to be flushed to standard
        // error by then, or it would surface on standard output with the later text.
        convert::console::StdoutToStderr redirect;
        std::cout << "c++ stream ";
        std::printf("c stream ");
        std::fputs("raw fd\n", stdout);
        convert::console::out("console\n");
    }
    std::printf("after\n");
    auto [out, err] = captured.finish();
    EXPECT_EQ(out, "before\nafter\n");
    EXPECT_EQ(err, "c++ stream c stream raw fd\nconsole\n");
}

} // namespace
