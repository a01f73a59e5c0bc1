/*
 * Exercises XML loading from memory and from files: the wording and position of errors, what the
 * tree keeps or drops, entity and depth limits, encodings and system errors. The in-memory tests
 * go through parse, and error_of turns the syntax error it may throw into a string that can be
 * compared. File loading is checked against parsing the same bytes in memory. The last test feeds
 * parser events into a small handler and compares its text with the one written from the tree, so
 * the two ways of reading must agree byte for byte.
 */
#include "base/errors.h"
#include "support/scratch_dir.h"
#include "xml/as_read.h"
#include "xml/events.h"
#include "xml/load.h"
#include "xml/serialize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

using support::ScratchDir;

namespace {

// Returns the document itself, not a node: pugixml nodes and the strings they hand out point into
// it, so a caller must keep it alive while using them.
pugi::xml_document parse(const std::string& text) {
    pugi::xml_document doc;
    xml::parse_document(text, doc);
    return doc;
}

// Catches syntax errors only; another kind of exception escapes and fails the test. The marker
// returned on success matches no expected message, so input that parses by mistake shows up as a
// failed comparison.
std::string error_of(const std::string& text) {
    try {
        parse(text);
    } catch (const convert::XmlSyntaxError& e) {
        return e.what();
    }
    return "(parsed)";
}

// One input with the complete error text expected for it. The name becomes part of the test's
// name, so it must be unique within the list and made of characters GoogleTest accepts there.
struct Malformed {
    const char* name;
    std::string text;
    const char* message;
};

class MalformedTest : public testing::TestWithParam<Malformed> {};

TEST_P(MalformedTest, FailsWithReasonAndPosition) {
    EXPECT_EQ(error_of(GetParam().text), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Load, MalformedTest,
    testing::Values(
        Malformed{"Empty", "", "no element found: line 1, column 1"},
        Malformed{"MismatchedTag", "<a>\n  <b></a>", "mismatched tag: line 2, column 8"},
        Malformed{"DuplicateAttribute", "<a x='1' x='2'/>", "duplicate attribute: line 1, column 10"},
        Malformed{"UndefinedEntity", "<a>&nbsp;</a>", "undefined entity: line 1, column 4"},
        Malformed{"UndeclaredPrefix", "<p:a/>", "unbound prefix: line 1, column 1"},
        Malformed{"UndeclaredAttributePrefix", "<a q:x='1'/>", "unbound prefix: line 1, column 1"},
        Malformed{"JunkAfterRoot", "<a/>\n<b/>", "junk after document element: line 2, column 1"},
        Malformed{"TextBeforeDeclaration", " <?xml version='1.0'?><a/>",
                  "XML or text declaration not at start of entity: line 1, column 2"},
        Malformed{"Unclosed", "<a><b>", "no element found: line 1, column 7"},
        Malformed{"BinaryJunk", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
                  "not well-formed (invalid token): line 1, column 1"},
        Malformed{"UnknownEncoding", "<?xml version='1.0' encoding='EBCDIC-XYZ'?><a/>",
                  "unknown encoding: line 1, column 31"},
        Malformed{"InvalidUtf8", "<a>\xff</a>", "not well-formed (invalid token): line 1, column 4"}),
    [](const auto& info) { return info.param.name; });

TEST(Load, KeepsAttributeOrderWhitespaceAndMergesTextRuns) {
    const auto doc = parse("<?xml version='1.0'?>\n<!-- before -->\n<!DOCTYPE a>\n"
                           "<a z='1' y='&amp;' x=\"&#10;\">\n  <b>x<![CDATA[<y>]]><!--c--><?pi x?>z&#65;</b>\t\n"
                           "  <c>  </c>\n</a>\n<!-- after -->");
    // A handle into doc, which is why doc is a named variable here.
    const pugi::xml_node a = doc.document_element();
    std::string order;
    for (auto attr : a.attributes())
        order += std::string(attr.name()) + "=" + attr.value() + ";";
    // Source order, not alphabetical order: z stays ahead of y. The line feed survives in x
    // because it was written as a reference; a literal one would be normalised to a blank.
    EXPECT_EQ(order, "z=1;y=&;x=\n;");
    EXPECT_STREQ(a.first_child().value(), "\n  ");
    const pugi::xml_node b = a.child("b");
    // The text, the CDATA section and the character reference end up in a single node, although a
    // comment and a processing instruction stand between them.
    EXPECT_EQ(std::distance(b.children().begin(), b.children().end()), 1);
    EXPECT_STREQ(b.first_child().value(), "x<y>zA");
    EXPECT_STREQ(b.next_sibling().value(), "\t\n  ");
    EXPECT_STREQ(a.child("c").first_child().value(), "  ");
    EXPECT_EQ(doc.first_child(), a) << "nothing but the root at document level";
    EXPECT_FALSE(a.next_sibling());
}

TEST(Load, KeepsPrefixesAndNamespaceDeclarations) {
    const auto doc = parse("<p:a xmlns:p='urn:p' xmlns='urn:d' p:x='1' y='2'><b xml:lang='en'/></p:a>");
    // Names come back as they were spelled, prefix included, and the declarations stay ordinary
    // attributes in their place.
    EXPECT_EQ(xml::write_as_read(doc), "<?xml version='1.0' encoding='UTF-8'?>\n"
                                       "<p:a xmlns:p=\"urn:p\" xmlns=\"urn:d\" p:x=\"1\" y=\"2\">"
                                       "<b xml:lang=\"en\" /></p:a>");
}

TEST(Load, ExpandsInternalEntities) {
    const auto doc = parse("<!DOCTYPE a [<!ENTITY who 'world'>]><a t='&who;'>hello &who;</a>");
    EXPECT_STREQ(doc.document_element().attribute("t").value(), "world");
    EXPECT_STREQ(doc.document_element().text().get(), "hello world");
}

// Each entity refers ten times to the one below it, so expanding lol9 in full would give 10^9
// copies of lol0. The parser has to give up long before that.
TEST(Load, StopsBillionLaughsQuickly) {
    std::string dtd = "<!DOCTYPE lolz [<!ENTITY lol0 'lollollollollollollollollollol'>";
    for (int i = 1; i <= 9; ++i)
        dtd += "<!ENTITY lol" + std::to_string(i) + " '" + [&] {
            std::string refs;
            for (int k = 0; k < 10; ++k)
                refs += "&lol" + std::to_string(i - 1) + ";";
            return refs;
        }() + "'>";
    const auto start = std::chrono::steady_clock::now();
    const std::string message = error_of(dtd + "]><lolz>&lol9;</lolz>");
    // The bound is generous, so a slow machine passes, while a full expansion would not.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // Looks for the reason only; the position at which the limit strikes is left open.
    EXPECT_NE(message.find("limit on input amplification factor"), std::string::npos) << message;
}

TEST(Load, NeverReadsExternalEntities) {
    ScratchDir dir;
    const std::string secret = dir.write("secret.txt", "TOP-SECRET");
    const std::string dtd = dir.write("a.dtd", "<!ENTITY leak SYSTEM 'file://" + secret + "'>");
    // A general entity declared with a system identifier is refused, not read.
    const std::string inline_entity = "<!DOCTYPE a [<!ENTITY s SYSTEM 'file://" + secret + "'>]><a>&s;</a>";
    // find counts from 0 and columns from 1, hence the + 1. This works because the whole input is
    // on one line.
    EXPECT_EQ(error_of(inline_entity), "error in processing external entity reference: line 1, column " +
                                           std::to_string(inline_entity.find("&s;") + 1));
    // An external DTD is never loaded, so an entity it would define cannot
    // be expanded: refused rather than silently dropped.
    const std::string external_dtd = "<!DOCTYPE a SYSTEM 'file://" + dtd + "'><a>x&leak;y</a>";
    EXPECT_EQ(error_of(external_dtd),
              "undefined entity &leak;: line 1, column " + std::to_string(external_dtd.find("&leak;") + 1));
    // Without entity references such a document is fine.
    EXPECT_STREQ(parse("<!DOCTYPE a SYSTEM 'file://" + dtd + "'><a>x</a>").document_element().text().get(), "x");
}

// Puts everything on one line with three-character start tags, so the column of the n-th start tag
// is 3 * (n - 1) + 1.
std::string nested(int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i)
        s += "<e>";
    for (int i = 0; i < depth; ++i)
        s += "</e>";
    return s;
}

TEST(Load, LimitsNestingDepth) {
    EXPECT_NO_THROW(parse(nested(xml::MAX_DEPTH)));
    // The tag that goes too deep is number 1001, and the 1000 before it take 3000 characters, so
    // it starts at column 3001. Both figures are written out and must change together with
    // MAX_DEPTH.
    EXPECT_EQ(error_of(nested(xml::MAX_DEPTH + 1)), "document nesting is deeper than 1000 levels: line 1, column 3001");
    EXPECT_NE(error_of(nested(100000)).find("document nesting is deeper than 1000 levels"), std::string::npos);
}

struct Encoded {
    const char* name;
    std::string bytes;
};

class EncodingTest : public testing::TestWithParam<Encoded> {};

TEST_P(EncodingTest, DecodesToUtf8) {
    // The expected bytes are U+00E9 and U+20AC in UTF-8. The temporary document lives until the
    // comparison is done, so the text pointer stays valid.
    EXPECT_STREQ(parse(GetParam().bytes).document_element().text().get(), "\xc3\xa9\xe2\x82\xac");
}

// Adds a zero high byte after each character, which is right for ASCII only: '<' becomes 3C 00.
// Other characters have to be given as raw bytes.
std::string utf16le(const std::string& ascii) {
    std::string out;
    for (char c : ascii)
        out += {c, '\0'};
    return out;
}

// The same two characters in each encoding: E9 00 AC 20 in UTF-16LE, E9 80 in windows-1252. The
// UTF-16 bytes carry an explicit length of 4 because the second one is zero. Utf16LeNoBom leaves
// the parser to find the byte order from the first bytes.
INSTANTIATE_TEST_SUITE_P(
    Load, EncodingTest,
    testing::Values(
        Encoded{"Utf8Bom", "\xef\xbb\xbf<a>\xc3\xa9\xe2\x82\xac</a>"},
        Encoded{"Utf16LeBom", "\xff\xfe" + utf16le("<a>") + std::string("\xe9\x00\xac\x20", 4) + utf16le("</a>")},
        Encoded{"Utf16LeNoBom", utf16le("<?xml version='1.0' encoding='UTF-16'?><a>") +
                                    std::string("\xe9\x00\xac\x20", 4) + utf16le("</a>")},
        Encoded{"Windows1252", "<?xml version='1.0' encoding='windows-1252'?><a>\xe9\x80</a>"}),
    [](const auto& info) { return info.param.name; });

TEST(Load, ReadsLatin1) {
    EXPECT_STREQ(parse("<?xml version='1.0' encoding='ISO-8859-1'?><a>\xe9</a>").document_element().text().get(),
                 "\xc3\xa9");
}

TEST(Load, FileFailuresNameThePath) {
    ScratchDir dir;
    pugi::xml_document doc;
    try {
        xml::parse_file(dir.path("missing.xml"), doc);
        // FAIL leaves the test at once, so the directory check below runs only if this call threw.
        FAIL() << "no error";
    } catch (const convert::FileSystemError& e) {
        EXPECT_EQ(e.error_number(), ENOENT);
        EXPECT_EQ(std::string(e.what()), "[Errno 2] No such file or directory: '" + dir.path("missing.xml") + "'");
    }
    try {
        xml::read_file(dir.dir().string());
        FAIL() << "no error";
    } catch (const convert::FileSystemError& e) {
        EXPECT_EQ(e.error_number(), EISDIR);
    }
}

TEST(Load, ParseFileMatchesParseDocument) {
    ScratchDir dir;
    std::string big = "<a>";
    // Comes to about 2.4 MB, with a reference in every element, so slice borders fall at varied
    // places in the markup.
    for (int i = 0; i < 100000; ++i) // several read slices
        big += "<c n='" + std::to_string(i) + "'>t&amp;</c>\n";
    big += "</a>";
    const std::string path = dir.write("big.xml", big);
    EXPECT_EQ(xml::read_file(path), big);
    pugi::xml_document from_file;
    xml::parse_file(path, from_file);
    EXPECT_EQ(xml::write_as_read(from_file), xml::write_as_read(parse(big)));
}

// The as-read layout written straight from the events, without a tree.
class StreamedAsRead : public xml::EventHandler {
public:
    // Must stay declared before _writer, which is initialised with it; members are built in the
    // order of their declaration. It starts with the declaration because no event delivers one.
    std::string out{xml::AS_READ_DECLARATION};

    void start_element(const char* name, const std::vector<xml::Attribute>& attributes) override {
        _writer.start_element(name);
        for (const auto& a : attributes)
            _writer.attribute(a.name, a.value);
    }
    void text(std::string_view piece) override { _writer.text(piece); }
    void end_element(const char* name) override { _writer.end_element(name); }

private:
    xml::AsReadWriter _writer{out};
};

// Every real export parses; reading back what we write changes nothing; and
// the streamed layout equals the one written from the tree.
TEST(Load, SampleDocumentsRoundTrip) {
    const std::filesystem::path samples(CONVERT_SAMPLES_DIR);
    // A checkout without the samples skips the test instead of failing it.
    if (!std::filesystem::is_directory(samples))
        GTEST_SKIP() << "no samples at " << samples;
    int count = 0;
    for (const char* sub : {"xmeml", "fcpxml"}) {
        if (!std::filesystem::is_directory(samples / sub))
            continue;
        for (const auto& entry : std::filesystem::directory_iterator(samples / sub)) {
            SCOPED_TRACE(entry.path().string());
            pugi::xml_document doc;
            ASSERT_NO_THROW(xml::parse_file(entry.path().string(), doc));
            StreamedAsRead streamed;
            xml::read_file_events(entry.path().string(), streamed);
            EXPECT_EQ(streamed.out, xml::write_as_read(doc));
            std::string once = xml::write_as_read(doc);
            const std::string twice = xml::write_as_read(parse(once));
            // A carriage return in text is written as itself and so reads
            // back as a line feed; nothing else may change.
            std::replace(once.begin(), once.end(), '\r', '\n');
            // Finds the first difference, so that a failure prints at most 80 characters from
            // there on and not two whole documents. The overload with both ends stops at the
            // shorter text.
            const auto diff = std::mismatch(once.begin(), once.end(), twice.begin(), twice.end());
            EXPECT_EQ(twice.size(), once.size());
            EXPECT_EQ(std::string(diff.first, once.end()).substr(0, 80), std::string(diff.second, twice.end()).substr(0, 80));
            ++count;
        }
    }
    // Guards against passing with nothing checked, as when both folders are absent or empty.
    EXPECT_GT(count, 0);
}

} // namespace
