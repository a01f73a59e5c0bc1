// Every AAF among the shared samples: it reads into timelines whose clips all
// have a media reference, and `convert --json` turns it into FCPXML.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>

#include "aaf/aaf_reader.h"
#include "base/errors.h"
#include "program.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// Supplies the test parameters, so it runs before any test body and has no way to skip or fail by
// itself. Only files directly in the folder count; subfolders are not searched.
std::vector<fs::path> samples() {
    std::vector<fs::path> files;
    std::error_code ec;
    // With `ec`, a missing folder gives an empty range instead of an exception.
    for (const auto& e : fs::directory_iterator(fs::path(CONVERT_SAMPLES_DIR) / "aaf", ec))
        if (e.path().extension() == ".aaf") files.push_back(e.path());
    // Directory order is unspecified; sorting keeps the case order the same between runs.
    std::sort(files.begin(), files.end());
    if (files.empty()) files.emplace_back();  // one skipped case when the samples are absent
    return files;
}

// A lone timeline comes back as a list of one; a collection gives its direct children that are
// timelines, without descending into nested collections. Anything else gives an empty list, which
// the caller's assertion catches.
std::vector<otio::Retainer<otio::Timeline>> timelines_of(const otio::Retainer<otio::SerializableObject>& r) {
    if (auto tl = std::dynamic_pointer_cast<otio::Timeline>(r)) return {tl};
    std::vector<otio::Retainer<otio::Timeline>> out;
    if (auto c = std::dynamic_pointer_cast<otio::SerializableCollection>(r))
        for (const auto& child : c->children())
            if (auto tl = std::dynamic_pointer_cast<otio::Timeline>(child)) out.push_back(tl);
    return out;
}

class AafSample : public ::testing::TestWithParam<fs::path> {};

TEST_P(AafSample, ReadsIntoTimelinesWithMedia) {
    if (GetParam().empty()) GTEST_SKIP() << "no AAF samples at " << CONVERT_SAMPLES_DIR;
    auto timelines = timelines_of(aaf::read_aaf(GetParam().string()));
    ASSERT_FALSE(timelines.empty());
    for (const auto& tl : timelines) {
        EXPECT_TRUE(tl->metadata().get("AAF"));
        for (const auto& clip : tl->find_children<otio::Clip>()) {
            ASSERT_TRUE(clip->media_reference()) << clip->name();
            // Fatal, because the next check dereferences the range.
            ASSERT_TRUE(clip->source_range()) << clip->name();
            EXPECT_GE(clip->source_range()->duration().value(), 0) << clip->name();
            // Other kinds of reference pass without a URL check.
            if (auto ext = std::dynamic_pointer_cast<otio::ExternalReference>(clip->media_reference())) {
                EXPECT_EQ(ext->target_url().rfind("file://", 0), 0u) << ext->target_url();
            }
        }
    }
}

TEST_P(AafSample, ConvertsWithTheProgram) {
    if (GetParam().empty()) GTEST_SKIP() << "no AAF samples at " << CONVERT_SAMPLES_DIR;
    if (!fs::exists(CONVERT_BINARY)) GTEST_SKIP() << "the convert program is not built";
    const support::ScratchDir scratch;
    // Starts nonzero so that a status never filled in cannot pass for success.
    int status = -1;
    auto result = aaftest::convert_json(GetParam().string(), (scratch.dir() / "out.fcpxml").string(), status);
    // Must come first: `value()` throws on JSON that is not an object.
    ASSERT_FALSE(result.is_discarded());
    EXPECT_EQ(status, 0) << result.dump();
    EXPECT_EQ(result.value("success", false), true) << result.dump();
}

// Test names may hold only letters, digits and underscores, so `my-cut 2.aaf` becomes `my_cut_2`.
// Names must also be unique: two stems that differ only in replaced characters would collide. The
// empty placeholder path becomes `none`.
std::string name_of(const ::testing::TestParamInfo<fs::path>& info) {
    std::string name;
    for (char c : info.param.stem().string()) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name.empty() ? "none" : name;
}

INSTANTIATE_TEST_SUITE_P(Samples, AafSample, ::testing::ValuesIn(samples()), name_of);

} // namespace
