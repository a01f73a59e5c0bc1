#include "scratch.h"
#include "xml/sniff.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

using testing_support::ScratchDir;

namespace {

struct Sniff {
    const char* name;
    std::string bytes;
    std::optional<std::string> root;
};

class SniffTest : public testing::TestWithParam<Sniff> {};

TEST_P(SniffTest, ReadsRootTag) {
    ScratchDir dir;
    EXPECT_EQ(xml::read_root_tag(dir.write("f.xml", GetParam().bytes)), GetParam().root);
}

const std::string PROLOG = "<?xml version='1.0' encoding='UTF-8'?>\n<!-- c -->\n<?pi x?>\n<!DOCTYPE fcpxml>\n";

INSTANTIATE_TEST_SUITE_P(
    Sniff, SniffTest,
    testing::Values(
        Sniff{"Plain", "<xmeml version='5'><sequence/></xmeml>", "xmeml"},
        Sniff{"Prolog", PROLOG + "<fcpxml version='1.8'/>", "fcpxml"},
        Sniff{"Bom", "\xef\xbb\xbf" + PROLOG + "<fcpxml>", "fcpxml"},
        Sniff{"Utf16", std::string("\xff\xfe<\0x\0/\0>\0", 10), "x"},
        Sniff{"DeclaredPrefix", "<f:fcpxml xmlns:f='urn:x'>", "fcpxml"},
        Sniff{"DefaultNamespace", "<fcpxml xmlns='urn:x'/>", "fcpxml"},
        Sniff{"UndeclaredPrefix", "<f:fcpxml/>", std::nullopt},
        Sniff{"CapitalLetters", "<XMEML/>", "XMEML"},
        Sniff{"BrokenAfterRootStart", "<xmeml version='5'><<<&&& </nope>", "xmeml"},
        Sniff{"BrokenInRootStart", "<xmeml version='5' version='6'>", std::nullopt},
        Sniff{"TextBeforeDeclaration", "hello <?xml version='1.0'?><xmeml/>", std::nullopt},
        Sniff{"Empty", "", std::nullopt},
        Sniff{"OnlyProlog", PROLOG, std::nullopt},
        Sniff{"UnknownEncoding", "<?xml version='1.0' encoding='EBCDIC-XYZ'?><xmeml/>", std::nullopt},
        Sniff{"Binary", std::string("\0\1\2\3\xff", 5), std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(Sniff, UnreadablePathsGiveNothing) {
    ScratchDir dir;
    EXPECT_EQ(xml::read_root_tag(dir.path("missing.xml")), std::nullopt);
    std::filesystem::create_directory(dir.path("d.fcpxml"));
    EXPECT_EQ(xml::read_root_tag(dir.path("d.fcpxml")), std::nullopt);
}

// Only the first block is read: a huge file costs the same as a small one,
// and whatever follows the first block does not count.
TEST(Sniff, ReadsOneBlockOnly) {
    ScratchDir dir;
    const std::string huge = dir.path("huge.xml");
    {
        const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const std::string start = "<xmeml version='5'>";
        ASSERT_EQ(::write(fd, start.data(), start.size()), static_cast<ssize_t>(start.size()));
        ASSERT_EQ(::ftruncate(fd, 200LL << 20), 0); // sparse: 200 MB of zero bytes
        ::close(fd);
    }
    EXPECT_EQ(xml::read_root_tag(huge), "xmeml");

    // A root that only starts after the first 64 KiB is not seen.
    const std::string late = "<!--" + std::string(64 * 1024, 'x') + "-->";
    EXPECT_EQ(xml::read_root_tag(dir.write("late.xml", late + "<xmeml/>")), std::nullopt);
}

} // namespace
