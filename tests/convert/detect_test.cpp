// Input detection: the extension decides, and for XML extensions the root
// element's local name, read from the start of the file only.
#include "convert/detect.h"
#include "convert/errors.h"
#include "convert/result.h"
#include "support/scratch_test.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace convert_test;
using ScratchDir = support::ScratchTest;

// One file to write and the type that must be read from it. The answers are aaf, xmeml, fcpxml and
// unknown, where unknown is an ordinary result and not an exception.
struct Detected {
    std::string name;
    std::string file;     // file name inside the scratch directory
    std::string content;  // written as is
    std::string type;
};

void PrintTo(const Detected& c, std::ostream* os) { *os << c.name; }

// Joins the parameter to the scratch directory through WithParamInterface, because TestWithParam
// would bring in a second ::testing::Test base beside the one of ScratchDir.
class DetectInputType : public ScratchDir, public ::testing::WithParamInterface<Detected> {};

TEST_P(DetectInputType, FromExtensionAndRootTag) {
    const Detected& c = GetParam();
    fs::path path = file(c.file, c.content);
    EXPECT_EQ(convert::detect_input_type(path.string()), c.type);
}

const std::string XMEML_ROOT = "<xmeml version=\"5\"><sequence/></xmeml>";

// For .aaf the name is enough, even over text that is no AAF. For .xml and .fcpxml the root
// decides, so an xmeml root in a.fcpxml gives xmeml. With another extension the content does not
// count. Damage behind the root's start tag goes unnoticed, but a long prologue must not hide the
// root: the comment row puts more than 102400 bytes in front of it and the doctype row more than
// 204800. A prefixed root counts only if its prefix is declared.
INSTANTIATE_TEST_SUITE_P(
    Cases, DetectInputType,
    ::testing::Values(
        Detected{"AafByExtension", "a.aaf", "not an AAF at all", "aaf"},
        Detected{"AafCapitalExtension", "A.AAF", "", "aaf"},
        Detected{"DotAafAloneHasNoExtension", ".aaf", "x", "unknown"},
        Detected{"DotsOnlyBeforeExtension", "..aaf", "x", "unknown"},
        Detected{"XmemlInXml", "a.xml", XMEML_ROOT, "xmeml"},
        Detected{"XmemlInFcpxmlExtension", "a.fcpxml", XMEML_ROOT, "xmeml"},
        Detected{"FcpxmlInXml", "a.xml", "<?xml version=\"1.0\"?><fcpxml version=\"1.8\"/>", "fcpxml"},
        Detected{"FcpxmlCapitalExtension", "a.FCPXML", "<fcpxml/>", "fcpxml"},
        Detected{"BrokenAfterRootStartTag", "a.xml", "<xmeml version=\"5\"><sequence><</xmeml>", "xmeml"},
        Detected{"CapitalRoot", "a.xml", "<XMEML version=\"5\"/>", "unknown"},
        Detected{"OtherRoot", "a.xml", "<project/>", "unknown"},
        Detected{"Empty", "a.xml", "", "unknown"},
        Detected{"TextBeforeDeclaration", "a.xml", "junk<?xml version=\"1.0\"?><xmeml/>", "unknown"},
        Detected{"ByteOrderMark", "a.xml", "\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- c --><!DOCTYPE xmeml><xmeml/>", "xmeml"},
        Detected{"DeclaredPrefix", "a.fcpxml", "<f:fcpxml xmlns:f=\"urn:x\"/>", "fcpxml"},
        Detected{"DefaultNamespace", "a.xml", "<xmeml xmlns=\"urn:x\"/>", "xmeml"},
        Detected{"UndeclaredPrefix", "a.fcpxml", "<f:fcpxml/>", "unknown"},
        Detected{"BinaryContent", "a.xml", std::string("\x00\x01\x02\xff", 4), "unknown"},
        Detected{"OtherExtension", "a.txt", XMEML_ROOT, "unknown"},
        Detected{"NoExtension", "xmeml", XMEML_ROOT, "unknown"},
        Detected{"SpacesAndNonAscii", "mon projet \xC3\xA9t\xC3\xA9.xml", XMEML_ROOT, "xmeml"},
        Detected{"UndecodableByteInName", "bad\xFFname.xml", XMEML_ROOT, "xmeml"},
        Detected{"LongCommentBeforeRoot", "a.xml", "<!--" + std::string(100 * 1024, 'x') + "-->" + XMEML_ROOT,
                 "xmeml"},
        Detected{"LongDoctypeBeforeRoot", "a.fcpxml",
                 "<?xml version=\"1.0\"?>\n<!DOCTYPE fcpxml [\n" + std::string(200 * 1024, ' ') + "]>\n<fcpxml/>",
                 "fcpxml"}),
    [](const ::testing::TestParamInfo<Detected>& info) { return info.param.name; });

TEST_F(ScratchDir, DetectionNeedsAnExistingRegularFile) {
    fs::create_directory(dir / "x.fcpxml");
    EXPECT_EQ(convert::detect_input_type((dir / "x.fcpxml").string()), "unknown");
    // Even for .aaf, where the name decides, the file has to exist.
    EXPECT_EQ(convert::detect_input_type((dir / "missing.aaf").string()), "unknown");
    EXPECT_EQ(convert::detect_input_type(""), "unknown");
    fs::create_symlink(file("target.xml", "<fcpxml/>"), dir / "link.xml");
    EXPECT_EQ(convert::detect_input_type((dir / "link.xml").string()), "fcpxml");
}

TEST_F(ScratchDir, DetectionReadsOnlyTheStartOfALargeFile) {
    // A well-formed start followed by 64 MB of garbage: only the first block counts.
    std::ofstream out(dir / "big.xml", std::ios::binary);
    out << "<?xml version=\"1.0\"?>\n<fcpxml version=\"1.8\">";
    // Each block is 1 MiB of '<', which is not well-formed XML, so a parser that went on past the
    // start tag would meet an error.
    std::string junk(1 << 20, '<');
    for (int i = 0; i < 64; ++i) out << junk;
    // Closing flushes the stream; detection opens the file by name and would otherwise see it
    // without the buffered end.
    out.close();
    EXPECT_EQ(convert::detect_input_type((dir / "big.xml").string()), "fcpxml");
}

// An XML file that exists but cannot be read is a read failure with the
// system's reason, not an unsupported format.
TEST_F(ScratchDir, AnUnreadableXmlFileIsAReadFailure) {
    fs::create_symlink("/proc/self/mem", dir / "mem.xml");  // opens, but its first byte cannot be read
    const std::string path = (dir / "mem.xml").string();
    // Detection does not report the cause and says unknown. It is convert_auto that must find the
    // read failure and throw it with the system's text.
    EXPECT_EQ(convert::detect_input_type(path), "unknown");
    try {
        convert::convert_auto(path, (dir / "out.fcpxml").string(), "", true);
        ADD_FAILURE() << "converted";
    } catch (const convert::ConvertError& e) {
        EXPECT_EQ(e.code(), "READ_FAILED");
        EXPECT_EQ(e.message(), "FileSystemError: [Errno 5] Input/output error: '" + path + "'");
    }
    // Root reads files whatever their permission bits say, so the check would fail for it.
    if (::geteuid() != 0) {
        fs::path locked = file("locked.xml", XMEML_ROOT);
        fs::permissions(locked, fs::perms::none);
        EXPECT_THROW(convert::convert_auto(locked.string(), (dir / "out.fcpxml").string(), "", true),
                     convert::ConvertError);
    }
    EXPECT_FALSE(fs::exists(dir / "out.fcpxml"));
}

TEST(PathExtension, LastComponentLowerCased) {
    // The extension runs from the last dot of the last component, so the dot in dir.xml does not
    // count. Dots that open a name do not start an extension: .hidden and ...x have none, while
    // "a." has the extension ".".
    EXPECT_EQ(convert::detail::path_extension("dir.xml/name.AAF"), ".aaf");
    EXPECT_EQ(convert::detail::path_extension("dir.xml/name"), "");
    EXPECT_EQ(convert::detail::path_extension("/a/.hidden"), "");
    EXPECT_EQ(convert::detail::path_extension("/a/...x"), "");
    EXPECT_EQ(convert::detail::path_extension("a.b.Xml"), ".xml");
    EXPECT_EQ(convert::detail::path_extension("a."), ".");
}

} // namespace
