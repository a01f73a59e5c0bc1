/*
 * Holds xml::reads_back_unchanged to what really happens when a tree is written with write_pretty
 * and parsed again. Two tables supply the trees, one varying the characters of values, the other
 * the shape and the names. Both hand each tree to expect_outcome, which first checks the verdict
 * and then does the round trip itself, so a wrong expectation in a table fails as well as a wrong
 * verdict.
 */
#include "xml/reads_back.h"

#include "base/errors.h"
#include "xml/load.h"
#include "xml/serialize.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Finer than the verdict, which is a plain bool: REFUSED and CHANGED both stand for false, and
// only the real parse tells them apart.
enum class Outcome {
    SAME,     // vouched for: the text parses back into the same tree
    REFUSED,  // the parser refuses the text
    CHANGED,  // the text parses into another tree
};

// Checks the verdict against what parsing the written text really gives.
void expect_outcome(const pugi::xml_document& doc, Outcome outcome, const std::string& label) {
    EXPECT_EQ(xml::reads_back_unchanged(doc), outcome == Outcome::SAME) << label;
    pugi::xml_document reread;
    try {
        xml::parse_document(xml::write_pretty(doc), reread);
    } catch (const convert::XmlSyntaxError& e) {
        EXPECT_EQ(outcome, Outcome::REFUSED) << label << ": " << e.what();
        // Nothing was read, so there is no tree to compare.
        return;
    }
    EXPECT_NE(outcome, Outcome::REFUSED) << label;
    // The re-indented layout ignores the white space the pretty one adds between elements.
    const bool same = xml::write_reindented(reread) == xml::write_reindented(doc);
    EXPECT_EQ(same, outcome == Outcome::SAME) << label;
}

// Every value, once as an attribute and once as text.
TEST(ReadsBackUnchanged, CharactersOfValues) {
    struct Case {
        const char* label;
        std::string value;
        Outcome outcome;
    };
    // A literal is split where a letter after a hex escape would be taken as one more digit:
    // "\x01b" is a single escape, not 01 followed by b. Among the byte cases, C0 AF is a two-byte
    // form of '/', ED A0 80 would be U+D800, and E2 82 lacks the third byte its lead byte calls
    // for.
    const Case cases[] = {
        {"plain", "Interview 2", Outcome::SAME},
        {"tab, line feed, carriage return", "a\tb\nc\rd\r\ne", Outcome::SAME},
        {"markup characters", "<&\"'>]]>", Outcome::SAME},
        {"C1 control and delete", "c1\u0085\u009f\x7f", Outcome::SAME},
        {"beyond the basic plane, non-characters XML allows", "\U0001f3ac\ufdd0\U0010ffff", Outcome::SAME},
        {"C0 control", "a\x01" "b", Outcome::REFUSED},
        {"U+FFFE", "\xef\xbf\xbe", Outcome::REFUSED},
        {"U+FFFF", "\xef\xbf\xbf", Outcome::REFUSED},
        {"bytes that are not UTF-8", "bad\xff\xfe" "bytes", Outcome::REFUSED},
        {"overlong form", "\xc0\xaf", Outcome::REFUSED},
        {"surrogate", "\xed\xa0\x80", Outcome::REFUSED},
        {"truncated sequence", "a\xe2\x82", Outcome::REFUSED},
    };
    for (const Case& c : cases) {
        pugi::xml_document in_attribute;
        // The value goes in as a C string, so a case cannot contain a zero byte: it would be cut
        // short there.
        in_attribute.append_child("fcpxml").append_child("clip").append_attribute("name").set_value(c.value.c_str());
        expect_outcome(in_attribute, c.outcome, std::string(c.label) + " (attribute)");
        pugi::xml_document in_text;
        in_text.append_child("fcpxml").append_child("clip").append_child("note").text().set(c.value.c_str());
        expect_outcome(in_text, c.outcome, std::string(c.label) + " (text)");
    }
}

// Adds a chain of elements, one inside the other. Started at the document, the count includes the
// root, so nest(d, 1000) is exactly 1000 elements deep.
pugi::xml_node nest(pugi::xml_node parent, int levels) {
    for (int i = 0; i < levels; ++i) parent = parent.append_child("clip");
    return parent;
}

TEST(ReadsBackUnchanged, ShapeAndNames) {
    struct Case {
        const char* label;
        // Builds into a document owned by the loop below, so the cases share no nodes.
        std::function<void(pugi::xml_document&)> build;
        Outcome outcome;
    };
    const Case cases[] = {
        {"names of letters, digits, '_', '-' and '.'",
         [](pugi::xml_document& d) {
             auto e = d.append_child("asset-clip");
             e.append_attribute("_a.b-2").set_value("1");
             // Blank text that is the sole content of an element counts as content and has to
             // survive.
             e.append_child("note").text().set("  ");
             // An empty text node leaves nothing to read back, yet the tree still counts as the
             // same.
             e.append_child("empty").text().set("");
         },
         Outcome::SAME},
        {"space in a name", [](pugi::xml_document& d) { d.append_child("a").append_attribute("b c").set_value(""); },
         Outcome::REFUSED},
        {"digit first", [](pugi::xml_document& d) { d.append_child("a").append_child("1b"); }, Outcome::REFUSED},
        {"empty attribute name", [](pugi::xml_document& d) { d.append_child("a").append_attribute("").set_value(""); },
         Outcome::REFUSED},
        {"undeclared prefix", [](pugi::xml_document& d) { d.append_child("a").append_attribute("x:y").set_value(""); },
         Outcome::REFUSED},
        {"namespace declaration",
         [](pugi::xml_document& d) {
             // The text parses, but with the declaration placed after another attribute the tree
             // read back does not print the same.
             auto e = d.append_child("a");
             e.append_attribute("b").set_value("1");
             e.append_attribute("xmlns").set_value("urn:x");
         },
         Outcome::CHANGED},
        {"attribute named twice",
         [](pugi::xml_document& d) {
             // The two k attributes are kept apart by v, so comparing neighbours alone would miss
             // the repetition.
             auto e = d.append_child("a");
             e.append_attribute("k").set_value("1");
             e.append_attribute("v").set_value("2");
             e.append_attribute("k").set_value("3");
         },
         Outcome::REFUSED},
        {"text beside an element",
         [](pugi::xml_document& d) {
             // Text with an element as its sibling does not come back as it was, unlike the text
             // of a leaf.
             auto e = d.append_child("a");
             e.append_child("b");
             e.append_child(pugi::node_pcdata).set_value("t");
         },
         Outcome::CHANGED},
        {"no root", [](pugi::xml_document&) {}, Outcome::REFUSED},
        {"deepest nesting the parser takes", [](pugi::xml_document& d) { nest(d, xml::MAX_DEPTH); }, Outcome::SAME},
        {"one level deeper", [](pugi::xml_document& d) { nest(d, xml::MAX_DEPTH + 1); }, Outcome::REFUSED},
    };
    for (const Case& c : cases) {
        pugi::xml_document doc;
        c.build(doc);
        expect_outcome(doc, c.outcome, c.label);
    }
}

} // namespace
