// The compact tree holds what the event-built tree holds, for every document.
#include "base/errors.h"
#include "support/scratch_dir.h"
#include "xml/load.h"

#include <gtest/gtest.h>

#include <filesystem>

using support::ScratchDir;

namespace {

// Elements with their attributes and every run of text, where an element's own
// value (the compact tree's first run) counts as its first text child.
void dump(pugi::xml_node n, std::string& out) {
    if (n.type() != pugi::node_element) {
        // Node kinds other than plain text get their own mark, so a comment or CDATA node left in
        // one tree shows up as a difference.
        out.append(n.type() == pugi::node_pcdata ? "T[" : "?[").append(n.value()).append("]");
        return;
    }
    out.append("<").append(n.name());
    for (const auto attribute : n.attributes()) out.append(" ").append(attribute.name()).append("=[").append(attribute.value()).append("]");
    out.append(">");
    // In the compact tree an element's first text sits in the element's own value; printing it
    // like a text child makes both trees give the same dump.
    if (*n.value()) out.append("T[").append(n.value()).append("]");
    for (const auto child : n.children()) dump(child, out);
    out.append("</>");
}

std::string dump(const pugi::xml_document& doc) {
    std::string out;
    for (const auto child : doc.children()) dump(child, out);
    return out;
}

// Tells the two trees apart: an element with a value of its own occurs only in the compact form. A
// document without any text would look like the other kind, so each case marked compact needs
// some.
bool holds_own_values(const pugi::xml_document& doc) {
    bool found = false;
    for (const auto n : doc.select_nodes("//*")) found = found || *n.node().value();
    return found;
}

// Right for ASCII only, since each byte is simply followed by a zero byte. The caller adds the
// byte order mark.
std::string utf16le(const std::string& ascii) {
    std::string out;
    for (char c : ascii) out += {c, '\0'};
    return out;
}

struct Case {
    const char* name;
    std::string text;
    // False for texts that must go to the event-built tree instead, such as those with comments,
    // CDATA, namespaces or an encoding other than UTF-8.
    bool compact;  // whether the text gets the compact tree
};

class CompactLoadTest : public testing::TestWithParam<Case> {};

TEST_P(CompactLoadTest, HoldsTheSameContent) {
    pugi::xml_document built, compact;
    xml::parse_document(GetParam().text, built);
    xml::parse_document_compact(GetParam().text, compact);
    // Content must agree whichever tree was chosen; the next check then makes sure that the choice
    // itself was the expected one.
    EXPECT_EQ(dump(compact), dump(built));
    EXPECT_EQ(holds_own_values(compact), GetParam().compact);
}

// Cases marked true stress what the compact way must do alike: line ends, character references,
// attribute spacing, a leading byte order mark. Those marked false each hold one construct that
// sends the text to the other tree. Names become test names, so they must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Load, CompactLoadTest,
    testing::Values(
        Case{"IndentedWithLeafSpaces", "<?xml version='1.0' encoding='UTF-8'?>\n<a>\n  <b>x</b>\n  <c>  </c>\n  <d/>\n</a>\n", true},
        Case{"MixedContent", "<a>one<b>two</b>three<c/>four</a>", true},
        Case{"LineEnds", "<a t='1\r\n2\r3\n4\t5'>x\r\ny\rz\r\n<b>\r</b>\r\n</a>", true},
        Case{"CharacterReferences",
             "<a t='&#13;&#10;&#9;&#x20;&lt;&gt;&amp;&apos;&quot;'>&#13;&#xD;&#10;&#9;&#32;&#x1F3AC;&lt;&amp;&gt;&quot;&apos;"
             "<b>&#32;&#32;</b></a>",
             true},
        Case{"RawMarkupCharacters", "<a t=\"x>y'z\" u='a\"b'>]&gt; >\xc3\xa9\xe6\x97\xa5</a>", true},
        Case{"AttributeOrderAndSpacing", "<a  z = '1'\n y=\"2\"\tx='' >t<b /></a >", true},
        Case{"Utf8BomAndDoctype", "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<!DOCTYPE xmeml>\n<xmeml>v</xmeml>", true},
        Case{"ExternalDtdNeverRead", "<!DOCTYPE a SYSTEM 'x.dtd' [ ]><a>x</a>", false},
        Case{"ExternalIdWithoutSubset", "<!DOCTYPE a PUBLIC '-//x//EN' \"y>.dtd\"><a>x</a>", true},
        Case{"TextAroundRootIsNotKept", "\n\n<a>x</a>\n\n", true},
        Case{"Comments", "<a>x<!-- c -->y<b>z</b><!--d--></a>", false},
        Case{"ProcessingInstructions", "<?xml version='1.0'?><?pi a?><a>x<?pi b?>y</a>", false},
        Case{"CdataSections", "<a>x<![CDATA[<y>]]>z</a>", false},
        Case{"Namespaces", "<p:a q='1' xmlns:p='urn:p' xmlns='urn:d'>x<b xml:lang='en'/></p:a>", false},
        Case{"InternalSubset", "<!DOCTYPE a [<!ENTITY e 'v'><!ATTLIST a d CDATA 'dflt'>]><a>&e;</a>", false},
        Case{"Latin1", "<?xml version='1.0' encoding='ISO-8859-1'?><a>\xe9</a>", false},
        Case{"Windows1252", "<?xml version='1.0' encoding='windows-1252'?><a>\xe9\x80</a>", false},
        Case{"Utf16", std::string("\xff\xfe") + utf16le("<a>x</a>"), false}),
    [](const auto& info) { return info.param.name; });

// Returns the message so that it can be compared as text; the marker in brackets stands for a
// parse that raised no syntax error.
std::string error_of_compact(const std::string& text) {
    try {
        pugi::xml_document doc;
        xml::parse_document_compact(text, doc);
    } catch (const convert::XmlSyntaxError& e) {
        return e.what();
    }
    return "(parsed)";
}

TEST(Load, CompactParseRefusesWhatTheOtherRefuses) {
    // Faults after a construct that sends the text to the other tree are found there.
    for (const std::string text : {"<a>\n  <b></a>", "<a>&nbsp;</a>", "<a>\xff</a>", "<a x='1' x='2'/>", "<p:a/>",
                                   "<a><!-- c --><b></a>", "<a><![CDATA[x]]>\xff</a>", "<a>x</a><b/>", ""}) {
        SCOPED_TRACE(text);
        std::string expected = "(parsed)";
        try {
            pugi::xml_document doc;
            xml::parse_document(text, doc);
        } catch (const convert::XmlSyntaxError& e) {
            expected = e.what();
        }
        // Guards the comparison below, which would also hold if both ways wrongly accepted the
        // text.
        EXPECT_NE(expected, "(parsed)");
        // The whole message has to match, including any position it gives, not just the fact of
        // failing.
        EXPECT_EQ(error_of_compact(text), expected);
    }
    std::string deep;
    // Each pass wraps the text in one more element. Counting from 0 up to and including the limit
    // gives one level too many.
    for (int i = 0; i <= xml::MAX_DEPTH; ++i) deep.insert(0, "<e>").append("</e>");
    // With a limit of 1000, the first element too deep comes after 1000 start tags of three
    // characters each, so it begins at column 3001.
    EXPECT_EQ(error_of_compact(deep), "document nesting is deeper than 1000 levels: line 1, column 3001");
}

TEST(Load, CompactFileMatchesCompactText) {
    ScratchDir dir;
    std::string big = "<a>\n";
    // Every line has an attribute and an escaped character, so a slice boundary that broke a tag
    // or reference would be likely to show in the dump.
    for (int i = 0; i < 100000; ++i) // several read slices
        big += "  <c n='" + std::to_string(i) + "'>t&amp;</c>\n";
    big += "</a>";
    pugi::xml_document from_file, from_text;
    xml::parse_file_compact(dir.write("big.xml", big), from_file);
    // The reference is the event-built tree, so this checks the file reading and the compact form
    // together.
    xml::parse_document(big, from_text);
    EXPECT_EQ(dump(from_file), dump(from_text));
    // Makes sure that the file really took the compact way, as equal dumps alone would not show
    // it.
    EXPECT_TRUE(holds_own_values(from_file));
}

// Every real FCP7 export reads into the same content both ways.
TEST(Load, SampleDocumentsCompact) {
    const std::filesystem::path samples = std::filesystem::path(CONVERT_SAMPLES_DIR) / "xmeml";
    if (!std::filesystem::is_directory(samples))
        GTEST_SKIP() << "no samples at " << samples;
    for (const auto& entry : std::filesystem::directory_iterator(samples)) {
        SCOPED_TRACE(entry.path().string());
        // Both documents are new for each sample, so nothing carries over from the one before.
        pugi::xml_document built, compact;
        xml::parse_file(entry.path().string(), built);
        xml::parse_file_compact(entry.path().string(), compact);
        EXPECT_EQ(dump(compact), dump(built));
    }
}

} // namespace
