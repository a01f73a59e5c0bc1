#include "convert/errors.h"
#include "support/scratch_dir.h"
#include "xml/sniff.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

using support::ScratchDir;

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

int error_of_sniff(const std::string& path) {
    try {
        xml::read_root_tag(path);
    } catch (const convert::FileSystemError& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        return e.error_number();
    }
    return 0;
}

// A file that cannot be opened or read is a failure with the system's reason,
// not a document without root.
TEST(Sniff, UnreadablePathsFailWithTheSystemsReason) {
    ScratchDir dir;
    EXPECT_EQ(error_of_sniff(dir.path("missing.xml")), ENOENT);
    std::filesystem::create_directory(dir.path("d.fcpxml"));
    EXPECT_EQ(error_of_sniff(dir.path("d.fcpxml")), EISDIR);
    // Opens, but reading its first byte (this process's address 0) fails.
    EXPECT_EQ(error_of_sniff("/proc/self/mem"), EIO);
}

void write_sparse(const std::string& path, const std::string& start, off_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, start.data(), start.size()), static_cast<ssize_t>(start.size()));
    ASSERT_EQ(::ftruncate(fd, size), 0); // zero bytes after the start
    ::close(fd);
}

// Reading stops at the root's start tag: a huge file costs the same as a
// small one, and whatever follows does not count. A long prolog is read
// through, up to a bound.
TEST(Sniff, ReadsUpToTheRootStartTag) {
    ScratchDir dir;
    const std::string huge = dir.path("huge.xml");
    write_sparse(huge, "<xmeml version='5'>", 200LL << 20);
    EXPECT_EQ(xml::read_root_tag(huge), "xmeml");

    const std::string comment = "<!--" + std::string(100 * 1024, 'x') + "-->";
    EXPECT_EQ(xml::read_root_tag(dir.write("late.xml", comment + "<xmeml/>")), "xmeml");
    const std::string subset = "<!DOCTYPE fcpxml [" + std::string(300 * 1024, ' ') + "<!ENTITY e 'x'>]>\n";
    EXPECT_EQ(xml::read_root_tag(dir.write("doctype.xml", subset + "<fcpxml version='1.8'>")), "fcpxml");
    // The start tag itself across two blocks, and at the very end of the file.
    const std::string padding(64 * 1024 - 3, ' ');
    EXPECT_EQ(xml::read_root_tag(dir.write("split.xml", padding + "<fcpxml version='1.8'>")), "fcpxml");
    EXPECT_EQ(xml::read_root_tag(dir.write("end.xml", std::string(64 * 1024, ' ') + "<fcpxml>")), "fcpxml");

    const std::string endless = dir.path("endless.xml");
    write_sparse(endless, "<!--", 64LL << 20);
    EXPECT_EQ(xml::read_root_tag(endless), std::nullopt) << "given up on after the bound";
}

} // namespace
