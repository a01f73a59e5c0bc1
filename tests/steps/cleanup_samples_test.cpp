// The clean-up steps over every shared sample the readers accept: no step
// fails, and each leaves the timeline in the shape the writer relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "aaf/aaf_reader.h"
#include "fcp_xml/fcp_xml.h"
#include "steps/flatten_stacks.h"
#include "steps/normalize_rates.h"
#include "steps/sanitize_timeline.h"
#include "xml/load.h"

namespace {

namespace fs = std::filesystem;
using Reader = std::function<otio::Retainer<otio::SerializableObject>(const std::string&)>;

// Keeps value and rate of each duration, because check_clean_up compares them strictly and not
// just by seconds.
std::vector<otio::RationalTime> track_durations(const otio::Timeline& timeline) {
    std::vector<otio::RationalTime> out;
    for (const auto& track : timeline.tracks()->children()) out.push_back(track->duration());
    return out;
}

bool has_unsupported_clip(const otio::Timeline& timeline) {
    const auto clips = timeline.find_children<otio::Clip>();
    return std::any_of(clips.begin(), clips.end(), [](const auto& c) { return steps::is_unsupported_generator(*c); });
}

// Tests the direct children of the compositions found and does not descend into them.
bool has_top_level_stack(const otio::Timeline& timeline) {
    for (const auto& track : timeline.find_children<otio::Composition>(std::nullopt, true))
        for (const auto& child : track->children())
            if (dynamic_cast<const otio::Stack*>(child.get())) return true;
    return false;
}

bool has_snappable_rate(const otio::Timeline& timeline) {
    for (const auto& item : timeline.find_children<otio::Item>()) {
        // The timeline's own stack is passed over, as is an item without a source range, which has
        // no rate of its own to read.
        if (item->parent() == timeline.tracks().get() || !item->source_range()) continue;
        const double rate = item->source_range()->duration().rate();
        // A rate needs no snapping when snap_rate hands it back unchanged, so the comparison is
        // exact.
        if (steps::snap_rate(rate) != rate) return true;
    }
    return false;
}

// The steps change one timeline in place, one after another, so the result of a step is checked
// before the next one runs. The gap step also gets the reader's whole result, not just the chosen
// timeline.
void check_clean_up(const otio::Retainer<otio::SerializableObject>& result) {
    auto [timeline, skipped] = steps::select_primary_timeline(result);
    steps::resolve_missing_mob_gaps(result, *timeline);

    // Taken after the gaps are resolved, because it is the generator step that has to keep the
    // track lengths.
    const auto before = track_durations(*timeline);
    steps::replace_unsupported_generators(*timeline);
    const auto after = track_durations(*timeline);
    // Leaves this function when the counts differ, since the loop indexes both lists by the first
    // one's size; the caller still goes on to the next file.
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_TRUE(before[i].strictly_equal(after[i])) << "track " << i;
    EXPECT_FALSE(has_unsupported_clip(*timeline));

    steps::flatten_stacks(*timeline);
    EXPECT_FALSE(has_top_level_stack(*timeline));

    steps::normalize_rates(*timeline);
    EXPECT_FALSE(has_snappable_rate(*timeline));
    // Each step leaves nothing for a second run.
    EXPECT_EQ(steps::replace_unsupported_generators(*timeline), 0);
    EXPECT_EQ(steps::flatten_stacks(*timeline), 0);
    EXPECT_EQ(steps::normalize_rates(*timeline), 0);
}

// Cleans up each sample the reader accepts; returns how many it accepted, or
// -1 when the samples are absent.
int clean_up_samples(const std::string& folder, const Reader& read) {
    const fs::path dir = fs::path(CONVERT_SAMPLES_DIR) / folder;
    if (!fs::is_directory(dir)) return -1;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file()) files.push_back(entry.path());
    // directory_iterator promises no order; sorting makes runs repeatable.
    std::sort(files.begin(), files.end());

    int read_count = 0;
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        otio::Retainer<otio::SerializableObject> result;
        try {
            result = read(file.string());
        } catch (const std::exception&) {
            continue;  // the readers' own tests cover rejected files
        }
        ++read_count;
        // gtest allows one stderr capture at a time, so this one must be closed before the next
        // file. Catching a step's exception below makes sure the closing call is reached.
        testing::internal::CaptureStderr();  // the steps' warnings
        try {
            check_clean_up(result);
        } catch (const std::exception& e) {
            // Recorded without leaving the loop, so one bad sample does not hide the others; the
            // trace above names the file.
            ADD_FAILURE() << "a clean-up step failed: " << e.what();
        }
        testing::internal::GetCapturedStderr();
    }
    return read_count;
}

TEST(CleanupSamples, AafFiles) {
    const int read = clean_up_samples("aaf", [](const std::string& path) { return aaf::read_aaf(path); });
    // Absent samples skip the test, but a folder from which nothing could be read gives 0 and
    // fails below.
    if (read < 0) GTEST_SKIP() << "no AAF samples";
    EXPECT_GT(read, 0);
}

TEST(CleanupSamples, Fcp7XmlFiles) {
    const int read = clean_up_samples(
        "xmeml", [](const std::string& path) { return fcp_xml::read_from_string(xml::read_file(path)); });
    if (read < 0) GTEST_SKIP() << "no FCP7 XML samples";
    EXPECT_GT(read, 0);
}

} // namespace
