// Every shared FCP7 sample either reads or fails with a message naming the element.
#include <gtest/gtest.h>

#include <filesystem>

#include "fcp_xml/fcp_xml.h"
#include "support.h"
#include "xml/load.h"

namespace fs = std::filesystem;

namespace {

// Samples that cannot be read, with the start of the reason they give.
const std::map<std::string, std::string> EXPECTED_FAILURES = {
    // A project holding only a master clip.
    {"EMPTY_SEQUENCE.xml", "ValueError: No top-level sequences found"},
};

} // namespace

TEST(Samples, EveryXmemlReadsOrFailsWithAReason) {
    const fs::path dir = fs::path(CONVERT_SAMPLES_DIR) / "xmeml";
    if (!fs::is_directory(dir)) GTEST_SKIP() << "no samples at " << dir;
    int read = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        const std::string failure = test_support::read_failure(xml::read_file(entry.path().string()));
        const auto expected = EXPECTED_FAILURES.find(name);
        if (expected == EXPECTED_FAILURES.end()) {
            EXPECT_EQ(failure, "");
            ++read;
        } else {
            EXPECT_EQ(failure.rfind(expected->second, 0), 0u) << failure;
        }
    }
    EXPECT_GT(read, 0);
}
