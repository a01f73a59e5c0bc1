#pragma once
// The conversion pipeline: read, clean up, write the raw document, post-fix.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "convert/report_facts.h"
#include "otio/otio.h"
#include "steps/postfix.h"

namespace convert {

// Counters of the clean-up steps, after the post-fix's own.
struct ConversionCounts : steps::PostfixResult {
    int skipped_timelines = 0;
    int resolved_missing_mob_clips = 0;
    int dropped_generators = 0;
    int flattened_stacks = 0;
    int normalized_items = 0;
};

// One counter as every form of the result names it; `in_summary` when the
// text form's "converted" line shows it.
struct Counter {
    const char* name;
    int ConversionCounts::*member;
    bool in_summary;
};

// Every counter, in the order the result lists them.
inline constexpr std::array<Counter, 11> COUNTERS{{
    {"skipped_timelines", &ConversionCounts::skipped_timelines, false},
    {"resolved_missing_mob_clips", &ConversionCounts::resolved_missing_mob_clips, false},
    {"dropped_generators", &ConversionCounts::dropped_generators, false},
    {"flattened_stacks", &ConversionCounts::flattened_stacks, false},
    {"normalized_items", &ConversionCounts::normalized_items, false},
    {"wrapped_projects", &ConversionCounts::wrapped_projects, false},
    {"fixed_src", &ConversionCounts::fixed_src, true},
    {"fixed_name", &ConversionCounts::fixed_name, true},
    {"fixed_clip_name", &ConversionCounts::fixed_clip_name, true},
    {"fixed_image_dur", &ConversionCounts::fixed_image_dur, true},
    {"fixed_image_start", &ConversionCounts::fixed_image_start, true},
}};
static_assert(sizeof(ConversionCounts) == COUNTERS.size() * sizeof(int), "a counter is missing from COUNTERS");

// The counters with the files written.
struct ConversionStats : ConversionCounts {
    std::optional<std::string> raw_fcpxml;  // absolute path when the raw document is kept
    std::string out_fcpxml;                 // absolute path
    std::vector<std::string> warnings;      // the reader's and the output check's, after the counters' ones
};

// The conversion path of `convert` for an input detected as "aaf" or "xmeml":
// failures come out classified as ConvertError: READ_FAILED when reading
// fails, WRITE_FAILED when the operating system refuses a file or directory
// operation afterwards, CONVERT_FAILED for anything else. An output (or raw
// document) path naming the input file is WRITE_FAILED before anything is read.
// `facts`, when given, gathers what the loss report tells.
ConversionStats convert_detected(const std::string& input_type, const std::string& input_path,
                                 const std::string& out_fcpxml, const std::string& event_name, bool keep_raw,
                                 ReportFacts* facts = nullptr);

// The manual subcommands' entries: every failure passes through unclassified.
// An output naming the input file is refused with convert::FileSystemError.
ConversionStats aaf_to_fcpxml(const std::string& aaf_path, const std::string& out_fcpxml,
                              const std::string& event_name = "", bool keep_raw = true, ReportFacts* facts = nullptr);
ConversionStats fcp7xml_to_fcpxml(const std::string& xml_path, const std::string& out_fcpxml,
                                  const std::string& event_name = "", bool keep_raw = true,
                                  ReportFacts* facts = nullptr);

// The back half shared by all entries: refuses output and raw document paths
// that xml::check_output_path refuses, creates the output directory, cleans
// up the primary timeline of the reader result, writes it as the raw document
// (the output path with ".raw" appended), post-fixes that into the output and
// deletes the raw document unless `keep_raw`.
// `reader_warnings` are logged and kept in the stats. With `aaf_media_source`
// (the AAF file read), the sound embedded in it that clips use is extracted
// into the folder OUT.media beside the output (see embedded_media.h), which
// appears only when the whole conversion succeeded.
ConversionStats timeline_to_fcpxml(const otio::Retainer<otio::SerializableObject>& adapter_result,
                                    const std::string& out_fcpxml, const std::string& event_name = "",
                                    bool keep_raw = true, std::vector<std::string> reader_warnings = {},
                                    ReportFacts* facts = nullptr, const std::string& aaf_media_source = "");

// The clean-up steps in their fixed order: chooses the primary timeline of the
// reader result, cleans it up in place, fills the five clean-up counters of
// `stats` and returns it.
otio::Retainer<otio::Timeline> cleaned_primary_timeline(const otio::Retainer<otio::SerializableObject>& adapter_result,
                                                         ConversionStats& stats, ReportFacts* facts = nullptr);

// The back half with its failures classified as ConvertError: WRITE_FAILED for
// an operating-system file or directory failure, CONVERT_FAILED for any other.
ConversionStats convert_read_result(const otio::Retainer<otio::SerializableObject>& adapter_result,
                                     const std::string& out_fcpxml, const std::string& event_name, bool keep_raw,
                                     std::vector<std::string> reader_warnings = {}, ReportFacts* facts = nullptr,
                                     const std::string& aaf_media_source = "");

} // namespace convert
