#pragma once
// The conversion pipeline: read, clean up, write the raw document, post-fix.
#include <optional>
#include <string>

namespace convert {

// Counters of the clean-up steps and the post-fix, with the files written.
struct ConversionStats {
    int skipped_timelines = 0;
    int resolved_missing_mob_clips = 0;
    int dropped_generators = 0;
    int flattened_stacks = 0;
    int normalized_items = 0;
    int wrapped_projects = 0;
    int fixed_src = 0;
    int fixed_name = 0;
    int fixed_clip_name = 0;
    int fixed_image_dur = 0;
    int fixed_image_start = 0;
    std::optional<std::string> raw_fcpxml;  // absolute path when the raw document is kept
    std::string out_fcpxml;                 // absolute path
};

// The conversion path of `convert` for an input detected as "aaf" or "xmeml":
// failures come out classified as ConvertError (READ_FAILED, WRITE_FAILED,
// CONVERT_FAILED).
ConversionStats convert_detected(const std::string& input_type, const std::string& input_path,
                                 const std::string& out_fcpxml, const std::string& event_name, bool keep_raw);

// The manual subcommands' entries: every failure passes through unclassified.
ConversionStats aaf_to_fcpxml(const std::string& aaf_path, const std::string& out_fcpxml,
                              const std::string& event_name = "", bool keep_raw = true);
ConversionStats fcp7xml_to_fcpxml(const std::string& xml_path, const std::string& out_fcpxml,
                                  const std::string& event_name = "", bool keep_raw = true);

} // namespace convert
