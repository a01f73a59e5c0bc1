/*
 * Pins down the exact output of the three layouts: as read, pretty and re-indented. Trees come
 * from parsing a sample or are built by hand where parsing could not produce them or where the
 * depth matters. Further tests check that written text parses back to the same values, that very
 * deep trees can be written, and that the forms taking a sink deliver the same text as those
 * returning a string.
 */
#include "xml/load.h"
#include "xml/serialize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

namespace {

pugi::xml_document parse(const std::string& text) {
    pugi::xml_document doc;
    xml::parse_document(text, doc);
    return doc;
}

// Mixes what a layout must normalise, such as quote style, <i></i> against <i/>, and &#9;, with
// what it must keep, such as the apostrophe and the blanks between elements.
const std::string SAMPLE = "<?xml version='1.0'?>\n<!DOCTYPE fcpxml>\n<!-- dropped -->\n"
                           "<root a=\"&lt;&amp;&gt;&quot;'\" b='x&#10;y&#13;z&#9;w'>\n"
                           "  <empty/>\n"
                           "  <note>a &lt; b &amp;&amp; c &gt; \"d\"</note>\n"
                           "  <list>\n    <i/>\n    <i k='1'></i>\n  </list>\n"
                           "</root>\n";

TEST(Serialize, AsRead) {
    // Attributes come out in double quotes, so " is escaped there but not in text, and the tab
    // becomes &#09;. The prolog's comment and DOCTYPE are gone, and there is no line feed after
    // the root, since the tree holds nothing outside it.
    EXPECT_EQ(xml::write_as_read(parse(SAMPLE)),
              "<?xml version='1.0' encoding='UTF-8'?>\n"
              "<root a=\"&lt;&amp;&gt;&quot;'\" b=\"x&#10;y&#13;z&#09;w\">\n"
              "  <empty />\n"
              "  <note>a &lt; b &amp;&amp; c &gt; \"d\"</note>\n"
              "  <list>\n    <i />\n    <i k=\"1\" />\n  </list>\n"
              "</root>");
}

TEST(Serialize, Pretty) {
    pugi::xml_document doc;
    auto root = doc.append_child("fcpxml");
    root.append_attribute("version").set_value("1.8");
    auto res = root.append_child("resources");
    res.append_child("format").append_attribute("name").set_value("a\"<&>\n\xc3\xa9");
    root.append_child("note").text().set("x \"<&>\" y");
    root.append_child("empty");
    // Differs from the other layouts in more than indentation: double quotes in the declaration, a
    // DOCTYPE, no blank before "/>", &quot; in text as well, and a line feed at the end.
    EXPECT_EQ(xml::write_pretty(doc), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                      "<!DOCTYPE fcpxml>\n"
                                      "\n"
                                      "<fcpxml version=\"1.8\">\n"
                                      "    <resources>\n"
                                      "        <format name=\"a&quot;&lt;&amp;&gt;&#10;\xc3\xa9\"/>\n"
                                      "    </resources>\n"
                                      "    <note>x &quot;&lt;&amp;&gt;&quot; y</note>\n"
                                      "    <empty/>\n"
                                      "</fcpxml>\n");
}

TEST(Serialize, ReindentedLaysOutElementsAndKeepsText) {
    // The sample is indented by two blanks and comes out with four, so the old white space is
    // replaced, not added to.
    EXPECT_EQ(xml::write_reindented(parse(SAMPLE)),
              "<?xml version='1.0' encoding='UTF-8'?>\n"
              "<root a=\"&lt;&amp;&gt;&quot;'\" b=\"x&#10;y&#13;z&#09;w\">\n"
              "    <empty />\n"
              "    <note>a &lt; b &amp;&amp; c &gt; \"d\"</note>\n"
              "    <list>\n        <i />\n        <i k=\"1\" />\n    </list>\n"
              "</root>");
    // Compact input gets the same layout; the text of a leaf never changes.
    EXPECT_EQ(xml::write_reindented(parse("<a><b><c>  </c></b><d/></a>")),
              "<?xml version='1.0' encoding='UTF-8'?>\n"
              "<a>\n    <b>\n        <c>  </c>\n    </b>\n    <d />\n</a>");
}

TEST(Serialize, ReindentedKeepsNonBlankTextBetweenElements) {
    // Text that is not white space stays exactly as it is, without indentation
    // of its own; white space around it is laid out as usual.
    EXPECT_EQ(xml::write_reindented(parse("<a>lead<b/> mid <c/>\n\n<d/>tail</a>")),
              "<?xml version='1.0' encoding='UTF-8'?>\n"
              "<a>lead<b /> mid <c />\n    <d />tail</a>");
}

TEST(Serialize, ReindentedTreatsAdjacentBlankTextAsOneRun) {
    // Built by hand because the parser joins neighbouring text into one node. Each pair of blank
    // nodes, the empty one included, must yield one line break, not two.
    pugi::xml_document doc;
    auto a = doc.append_child("a");
    a.append_child(pugi::node_pcdata).set_value("\n  ");
    a.append_child(pugi::node_pcdata).set_value("\n  ");
    a.append_child("b");
    a.append_child(pugi::node_pcdata).set_value(" ");
    a.append_child(pugi::node_pcdata).set_value("");
    EXPECT_EQ(xml::write_reindented(doc), "<?xml version='1.0' encoding='UTF-8'?>\n<a>\n    <b />\n</a>");
}

// Whatever a layout writes reads back as the same names and texts: tabs, line
// feeds and carriage returns included, which a parser would otherwise turn
// into blanks (attributes) or line feeds (text).
TEST(Serialize, EveryLayoutReadsBackAsWritten) {
    // Contains \r\n as a pair, which a parser would fold into a single line feed if it were
    // written literally.
    const std::string value = "a\tb\nc\r\nd \"<&>\" \xc3\xa9";
    pugi::xml_document doc;
    auto root = doc.append_child("fcpxml");
    root.append_attribute("name").set_value(value.c_str());
    root.append_child("note").text().set(value.c_str());
    root.append_child("clip").append_attribute("name").set_value(value.c_str());
    for (auto layout : {xml::write_as_read, xml::write_pretty, xml::write_reindented}) {
        const std::string text = layout(doc);
        const pugi::xml_document back = parse(text);
        SCOPED_TRACE(text);
        EXPECT_EQ(back.child("fcpxml").attribute("name").value(), value);
        EXPECT_EQ(back.child("fcpxml").child("note").text().get(), value);
        EXPECT_EQ(back.child("fcpxml").child("clip").attribute("name").value(), value);
    }
}

TEST(Serialize, EmptyDocumentIsDeclarationOnly) {
    pugi::xml_document doc;
    // The line feed after the declaration is written even when no root follows.
    EXPECT_EQ(xml::write_as_read(doc), "<?xml version='1.0' encoding='UTF-8'?>\n");
}

// Returns a chain of elements with the text "x" in the innermost one. It is built in a loop, so
// the depth costs no stack here either.
pugi::xml_document chain(int depth) {
    pugi::xml_document doc;
    pugi::xml_node n = doc;
    for (int i = 0; i < depth; ++i)
        n = n.append_child("e");
    n.text().set("x");
    return doc;
}

// Trees deeper than any stack: the walker shared by the layouts does not
// recurse. (The indented layouts grow with the square of the depth, so they
// get a shallower tree.)
TEST(Serialize, DeepTreesDoNotOverflow) {
    constexpr size_t DEPTH = 100000;
    const std::string as_read = xml::write_as_read(chain(DEPTH));
    // Each level adds 7 bytes, 3 for <e> and 4 for </e>, and the single x adds the last one:
    // 700001 bytes after the declaration line.
    EXPECT_EQ(as_read.size(), std::string("<?xml version='1.0' encoding='UTF-8'?>\n").size() + DEPTH * 7 + 1);
    EXPECT_NE(as_read.find("<e><e>x</e></e>"), std::string::npos);
    // At four blanks a level, 2000 levels already make about 16 MB of indentation; 100000 levels
    // would need some 40 GB.
    const auto shallower = chain(2000);
    const std::string pretty = xml::write_pretty(shallower);
    // The last 10 characters are two end tags of 4 with a line feed after each. The re-indented
    // text below ends without one, so its 14 are 1 + 4 + 4 + 1 + 4.
    EXPECT_EQ(pretty.substr(pretty.size() - 10), "</e>\n</e>\n");
    const std::string reindented = xml::write_reindented(shallower);
    EXPECT_EQ(reindented.substr(reindented.size() - 14), "\n    </e>\n</e>");
}

// The pieces a sink receives join into the whole text, and a large document
// is handed on in many bounded pieces, not held whole.
TEST(Serialize, PiecesJoinIntoTheWholeText) {
    pugi::xml_document wide;
    auto root = wide.append_child("fcpxml");
    for (int i = 0; i < 50000; ++i) {
        auto clip = root.append_child("clip");
        clip.append_attribute("name").set_value(("clip &\n" + std::to_string(i)).c_str());
        clip.append_child("note").text().set("a < b");
    }
    const pugi::xml_document empty;
    const auto deep = chain(2000);
    using Whole = std::string (*)(const pugi::xml_document&);
    using Pieces = void (*)(const pugi::xml_document&, const xml::TextSink&);
    // Both functions are overloaded, and the pointer types of the pair select the form that
    // returns a string and the one that feeds a sink.
    const std::pair<Whole, Pieces> layouts[] = {{xml::write_pretty, xml::write_pretty},
                                                {xml::write_reindented, xml::write_reindented}};
    // Many siblings, no root at all, and deep nesting, so pieces are cut at different kinds of
    // places.
    const pugi::xml_document* docs[] = {&wide, &empty, &deep};
    for (const auto& [whole, pieces] : layouts)
        for (const pugi::xml_document* doc : docs) {
            std::string joined;
            size_t count = 0;
            size_t largest = 0;
            // Copies the piece during the call, so the view is not used after the sink returns.
            pieces(*doc, [&](std::string_view piece) {
                joined += piece;
                ++count;
                largest = std::max(largest, piece.size());
            });
            const std::string text = whole(*doc);
            EXPECT_EQ(joined, text);
            // Only a text above 4194304 bytes has to arrive in more than three pieces, each under
            // 2097152; a shorter one may come whole. The deep chain, at about 16 MB, is well past
            // that size.
            if (text.size() > (size_t{4} << 20)) {
                EXPECT_GT(count, 3u);
                EXPECT_LT(largest, size_t{2} << 20);
            }
        }
}

} // namespace
