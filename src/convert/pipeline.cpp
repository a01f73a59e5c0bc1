#include "convert/pipeline.h"

#include "convert/detect.h"
#include "convert/embedded_media.h"
#include "convert/errors.h"
#include "convert/huge_page_heap.h"
#include "convert/otio_io.h"
#include "convert/paths.h"
#include "steps/flatten_stacks.h"
#include "steps/log.h"
#include "steps/mark_losses.h"
#include "steps/normalize_rates.h"
#include "steps/postfix.h"
#include "steps/sanitize_timeline.h"
#include "xml/atomic_file.h"
#include "xml/reads_back.h"
#include "xml/serialize.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace convert {
namespace {

void create_output_directory(const std::string& out_path) {
    fs::path dir = fs::path(out_path).parent_path();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) throw file_error(dir.string(), ec.value());
}

// Writing over the input (by its own name, a link or another hard link) would
// destroy the editor's source before it was converted.
void refuse_input_as_output(const std::string& input_path, const std::string& out_fcpxml) {
    struct stat input {};
    if (out_fcpxml.empty() || ::stat(input_path.c_str(), &input) != 0)
        return; // the back half or the reader reports it
    // The paths the back half writes: lexically absolute.
    const std::string out = absolute_path(out_fcpxml);
    for (const std::string& path : {out, out + ".raw"}) {
        struct stat output {};
        if (::stat(path.c_str(), &output) == 0 && output.st_dev == input.st_dev && output.st_ino == input.st_ino)
            throw FileSystemError(fmt::format("refusing to write over the input file: '{}'", path), EEXIST);
    }
    // The media folder of an earlier run is replaced as a whole, with whatever it holds.
    std::error_code ec;
    const fs::path input_file = fs::weakly_canonical(input_path, ec);
    const fs::path folder = fs::weakly_canonical(out + ".media", ec);
    if (!ec && std::mismatch(folder.begin(), folder.end(), input_file.begin(), input_file.end()).first == folder.end())
        throw FileSystemError(
            fmt::format("refusing to replace the media folder that holds the input file: '{}'", folder.string()), EEXIST);
}

// The input's size, or 0 when it cannot be known (the reader reports why).
std::size_t input_size(const std::string& input_path) {
    struct stat input {};
    return ::stat(input_path.c_str(), &input) == 0 ? static_cast<std::size_t>(input.st_size) : 0;
}

} // namespace

otio::Retainer<otio::Timeline> cleaned_primary_timeline(const otio::Retainer<otio::SerializableObject>& adapter_result,
                                                         ConversionStats& stats, ReportFacts* facts) {
    auto [timeline, skipped] = steps::select_primary_timeline(adapter_result);
    stats.skipped_timelines = skipped;
    if (facts) note_chosen_timeline(*facts, *timeline, skipped);
    const std::size_t source_clips = timeline->find_children<otio::Clip>().size();
    stats.resolved_missing_mob_clips = steps::resolve_missing_mob_gaps(adapter_result, *timeline);
    stats.dropped_generators = steps::replace_unsupported_generators(*timeline);
    stats.flattened_stacks = steps::flatten_stacks(*timeline);
    stats.normalized_items = steps::normalize_rates(*timeline);  // sees the flattened tracks
    if (source_clips != 0 && timeline->find_children<otio::Clip>().empty()) {
        stats.warnings.push_back(
            fmt::format("the converted timeline holds no clip, while the source timeline holds {}", source_clips));
        steps::log_warning(stats.warnings.back());
    }
    return timeline;
}

ConversionStats timeline_to_fcpxml(const otio::Retainer<otio::SerializableObject>& adapter_result,
                                    const std::string& out_fcpxml, const std::string& event_name, bool keep_raw,
                                    std::vector<std::string> reader_warnings, ReportFacts* facts,
                                    const std::string& aaf_media_source) {
    ConversionStats stats;
    xml::check_output_path(out_fcpxml);  // an empty path, before it is made absolute
    for (const std::string& warning : reader_warnings) steps::log_warning(warning);
    stats.warnings = std::move(reader_warnings);
    stats.out_fcpxml = absolute_path(out_fcpxml);
    const std::string raw = stats.out_fcpxml + ".raw";
    xml::check_output_path(stats.out_fcpxml);
    xml::check_output_path(raw);
    create_output_directory(stats.out_fcpxml);
    MediaFolder media(stats.out_fcpxml + ".media");
    if (!aaf_media_source.empty())
        for (std::string& warning : extract_embedded_media(aaf_media_source, *adapter_result, media)) {
            steps::log_warning(warning);
            stats.warnings.push_back(std::move(warning));
        }

    auto timeline = cleaned_primary_timeline(adapter_result, stats, facts);

    pugi::xml_document document = write_fcpx_document(*timeline);
    // What the writer drops is known once it has written: mark it all, then write again.
    if (facts && facts->mark_losses && steps::mark_losses(*timeline, chosen_losses(*facts)) > 0) {
        base::LossLog repeated;  // the second writing drops the same again
        base::LossScope scope(repeated);
        document.reset();
        document = write_fcpx_document(*timeline);
    }
    // The raw document stays under a private name until the post-fix is done
    // with it: a concurrent run to the same output would replace a shared name.
    xml::AtomicFile raw_file(raw);
    xml::write_pretty(document, [&raw_file](std::string_view piece) { raw_file.write(piece); });
    raw_file.close();
    // The post-fix works on what the raw document reads back as. Where that is
    // certainly the tree itself, the tree is used; anything else is read back,
    // so that the parser refuses what it refuses and normalises what it does.
    const bool in_memory = xml::reads_back_unchanged(document);
    if (!in_memory) document.reset();
    if (facts)
        facts->output_frame_duration =
            in_memory ? sequence_frame_duration(document) : sequence_frame_duration(raw_file.temp_path());
    steps::PostfixResult fixed;
    try {
        fixed = in_memory ? steps::postfix_document(document, stats.out_fcpxml, event_name)
                          : steps::postfix(raw_file.temp_path(), stats.out_fcpxml, event_name);
    } catch (...) {
        try {
            raw_file.commit();  // what was written stays for inspection beside the failed output
        } catch (const std::exception&) {
            // the post-fix's failure is the one to report
        }
        throw;
    }
    static_cast<steps::PostfixResult&>(stats) = fixed;
    media.commit();

    if (keep_raw) {
        raw_file.commit();
        stats.raw_fcpxml = raw;
    } else {
        // The private file goes with raw_file; an earlier run's raw document must not pass for this one's.
        std::error_code ignored;  // a raw document that cannot be deleted stays; the output is complete
        fs::remove(raw, ignored);
    }
    return stats;
}

ConversionStats aaf_to_fcpxml(const std::string& aaf_path, const std::string& out_fcpxml,
                              const std::string& event_name, bool keep_raw, ReportFacts* facts) {
    refuse_input_as_output(aaf_path, out_fcpxml);
    const HugePageHeap heap(input_size(aaf_path));
    auto result = read_aaf(aaf_path);
    if (facts) facts->read_losses = facts->log.losses().size();
    return timeline_to_fcpxml(result, out_fcpxml, event_name, keep_raw, {}, facts, aaf_path);
}

ConversionStats fcp7xml_to_fcpxml(const std::string& xml_path, const std::string& out_fcpxml,
                                  const std::string& event_name, bool keep_raw, ReportFacts* facts) {
    refuse_input_as_output(xml_path, out_fcpxml);
    const HugePageHeap heap(input_size(xml_path));
    std::vector<std::string> warnings;
    auto result = read_fcp7_xml(xml_path, &warnings);
    if (facts) facts->read_losses = facts->log.losses().size();
    return timeline_to_fcpxml(result, out_fcpxml, event_name, keep_raw, std::move(warnings), facts);
}

ConversionStats convert_read_result(const otio::Retainer<otio::SerializableObject>& adapter_result,
                                     const std::string& out_fcpxml, const std::string& event_name, bool keep_raw,
                                     std::vector<std::string> reader_warnings, ReportFacts* facts,
                                     const std::string& aaf_media_source) {
    try {
        return timeline_to_fcpxml(adapter_result, out_fcpxml, event_name, keep_raw, std::move(reader_warnings),
                                   facts, aaf_media_source);
    } catch (const FileSystemError& e) {
        throw ConvertError(WRITE_FAILED, describe(e));
    } catch (const std::system_error& e) {  // std::filesystem::filesystem_error included
        throw ConvertError(WRITE_FAILED, describe(e));
    } catch (const std::exception& e) {
        throw ConvertError(CONVERT_FAILED, describe(e));
    }
}

ConversionStats convert_detected(const std::string& input_type, const std::string& input_path,
                                 const std::string& out_fcpxml, const std::string& event_name, bool keep_raw,
                                 ReportFacts* facts) {
    try {
        refuse_input_as_output(input_path, out_fcpxml);
    } catch (const FileSystemError& e) {
        throw ConvertError(WRITE_FAILED, describe(e));
    }
    const HugePageHeap heap(input_size(input_path));
    otio::Retainer<otio::SerializableObject> result;
    std::vector<std::string> warnings;
    try {
        result = input_type == INPUT_AAF ? read_aaf(input_path) : read_fcp7_xml(input_path, &warnings);
    } catch (const std::exception& e) {
        throw ConvertError(READ_FAILED, describe(e));
    }
    if (facts) facts->read_losses = facts->log.losses().size();
    return convert_read_result(result, out_fcpxml, event_name, keep_raw, std::move(warnings), facts,
                                input_type == INPUT_AAF ? input_path : std::string());
}

} // namespace convert
