#include "xml/serialize.h"

#include "xml/as_read.h"

#include <array>
#include <cstring>
#include <string_view>
#include <vector>

namespace xml {
namespace {

// Which characters a piece of text escapes, beyond "&", "<" and ">". A parser
// turns a literal tab, line feed or carriage return in an attribute into a
// blank, and a carriage return in text into a line feed, so those are written
// as character references to be read back as they are.
enum Escape : unsigned { QUOTE = 1, CONTROLS = 2, CARRIAGE_RETURN = 4 };
constexpr unsigned ATTRIBUTE = QUOTE | CONTROLS;

constexpr std::array<std::string_view, 128> replacements() {
    std::array<std::string_view, 128> r{};
    r['&'] = "&amp;";
    r['<'] = "&lt;";
    r['>'] = "&gt;";
    r['"'] = "&quot;";
    r['\n'] = "&#10;";
    r['\r'] = "&#13;";
    r['\t'] = "&#09;";
    return r;
}
constexpr auto REPLACEMENTS = replacements();

void append_escaped(std::string& out, std::string_view s, unsigned escape) {
    auto wanted = [escape](unsigned char c) {
        switch (c) {
        case '&': case '<': case '>': return true;
        case '"': return (escape & QUOTE) != 0;
        case '\n': case '\t': return (escape & CONTROLS) != 0;
        case '\r': return (escape & (CONTROLS | CARRIAGE_RETURN)) != 0;
        default: return false;
        }
    };
    size_t done = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x3f || !wanted(c)) // nothing at or above '?' is ever escaped
            continue;
        out.append(s, done, i - done);
        out.append(REPLACEMENTS[c]);
        done = i + 1;
    }
    out.append(s, done);
}

bool is_text(pugi::xml_node n) {
    return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata;
}

bool has_element_child(pugi::xml_node n) {
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            return true;
    return false;
}

// An element with a child element or some text; anything else is written as
// an empty-element tag.
bool has_content(pugi::xml_node n) {
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element || (is_text(c) && *c.value()))
            return true;
    return false;
}

void append_indent(std::string& out, int depth) { out.append(static_cast<size_t>(depth) * 4, ' '); }

void append_attribute(std::string& out, std::string_view name, std::string_view value, unsigned escape) {
    out += ' ';
    out += name;
    out += "=\"";
    append_escaped(out, value, escape);
    out += '"';
}

// "<name a="v" ..." without the closing of the tag.
void append_start_tag(std::string& out, pugi::xml_node n, unsigned attribute_escape) {
    out += '<';
    out += n.name();
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
        append_attribute(out, a.name(), a.value(), attribute_escape);
}

void append_end_tag(std::string& out, std::string_view name) {
    out += "</";
    out += name;
    out += '>';
}

// Text handed to a sink in pieces of about this size: a document's text is
// never held whole, and the pieces' memory is used again.
constexpr size_t PIECE = size_t{1} << 20;

// Visits the document's root element depth first without recursion, so any
// nesting depth is safe. `layout.open(element, depth)` writes the start tag
// and tells whether the children follow (else the element is finished);
// `layout.text(node, depth)` and `layout.close(element, depth)` do the rest.
// Hands the text to `sink` in pieces, or, without one, returns it whole.
template <class Layout>
std::string write(const pugi::xml_document& doc, std::string_view declaration, const TextSink* sink = nullptr) {
    std::string out(declaration);
    auto hand_on = [&](size_t at_least) {
        if (sink && out.size() >= at_least) {
            (*sink)(out);
            out.clear();
        }
    };
    const pugi::xml_node root = doc.document_element();
    if (!root) {
        hand_on(1);
        return out;
    }
    if (sink)
        out.reserve(PIECE + PIECE / 4);
    Layout layout{out}; // braces: clang 14 lacks parenthesised aggregate initialisation
    pugi::xml_node node = root;
    int depth = 0;
    for (;;) {
        hand_on(PIECE);
        if (node.type() == pugi::node_element) {
            if (layout.open(node, depth) && node.first_child()) {
                node = node.first_child();
                ++depth;
                continue;
            }
        } else if (is_text(node)) {
            layout.text(node, depth);
        }
        while (node != root && !node.next_sibling()) {
            node = node.parent();
            --depth;
            layout.close(node, depth);
            hand_on(PIECE);
        }
        if (node == root) {
            hand_on(1);
            return out;
        }
        node = node.next_sibling();
    }
}

// Everything as read; the layout of the zero-tc output.
struct AsRead {
    AsReadWriter writer;
    explicit AsRead(std::string& out) : writer(out) {}
    bool open(pugi::xml_node n, int) {
        writer.start_element(n.name());
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
            writer.attribute(a.name(), a.value());
        if (n.first_child())
            return true;
        writer.end_element(n.name());
        return false;
    }
    void text(pugi::xml_node n, int) { writer.text(n.value()); }
    void close(pugi::xml_node n, int) { writer.end_element(n.name()); }
};

// One element per line; the layout of the FCPXML writer.
struct Pretty {
    std::string& out;
    bool open(pugi::xml_node n, int depth) {
        append_indent(out, depth);
        append_start_tag(out, n, ATTRIBUTE);
        if (!has_content(n)) {
            out += "/>\n";
            return false;
        }
        out += '>';
        if (has_element_child(n)) {
            out += '\n';
            return true;
        }
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
            if (is_text(c))
                append_escaped(out, c.value(), QUOTE | CARRIAGE_RETURN);
        append_end_tag(out, n.name());
        out += '\n';
        return false;
    }
    // Text beside elements gets a line of its own.
    void text(pugi::xml_node n, int depth) {
        append_indent(out, depth);
        append_escaped(out, n.value(), QUOTE | CARRIAGE_RETURN);
        out += '\n';
    }
    void close(pugi::xml_node n, int depth) {
        append_indent(out, depth);
        append_end_tag(out, n.name());
        out += '\n';
    }
};

bool is_blank(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// Elements with child elements laid out anew, other text kept; the layout of
// the post-fix output. Between the child elements of an element, each run of
// text (one or more text nodes) that is white space only, and each place
// without text, becomes a line break and the next child's indentation (after
// the last child: the element's own); a run with other characters stays as is.
struct Reindented {
    std::string& out;
    std::vector<char> parent_has_elements{0}; // by depth
    bool blank_run = false;                   // of the text run being written

    void newline(int depth) {
        out += '\n';
        append_indent(out, depth);
    }
    bool open(pugi::xml_node n, int depth) {
        if (parent_has_elements[static_cast<size_t>(depth)] && !is_text(n.previous_sibling()))
            newline(depth);
        append_start_tag(out, n, ATTRIBUTE);
        if (!has_content(n)) {
            out += " />";
            return false;
        }
        out += '>';
        parent_has_elements.resize(static_cast<size_t>(depth) + 2);
        parent_has_elements.back() = has_element_child(n);
        return true;
    }
    void text(pugi::xml_node n, int depth) {
        if (!parent_has_elements[static_cast<size_t>(depth)])
            return append_escaped(out, n.value(), CARRIAGE_RETURN);
        if (!is_text(n.previous_sibling())) {
            blank_run = true;
            for (pugi::xml_node t = n; blank_run && is_text(t); t = t.next_sibling())
                blank_run = is_blank(t.value());
        }
        if (!blank_run)
            return append_escaped(out, n.value(), CARRIAGE_RETURN);
        const pugi::xml_node next = n.next_sibling();
        if (!is_text(next))
            newline(next ? depth : depth - 1);
    }
    void close(pugi::xml_node n, int depth) {
        if (parent_has_elements[static_cast<size_t>(depth) + 1] && !is_text(n.last_child()))
            newline(depth);
        append_end_tag(out, n.name());
    }
};

} // namespace

void AsReadWriter::start_element(std::string_view name) {
    finish_start_tag();
    _out += '<';
    _out += name;
    _open = true;
}

void AsReadWriter::attribute(std::string_view name, std::string_view value) {
    append_attribute(_out, name, value, ATTRIBUTE);
}

void AsReadWriter::text(std::string_view text) {
    if (text.empty())
        return;
    finish_start_tag();
    append_escaped(_out, text, CARRIAGE_RETURN);
}

void AsReadWriter::end_element(std::string_view name) {
    if (_open) {
        _out += " />";
        _open = false;
        return;
    }
    append_end_tag(_out, name);
}

std::string write_as_read(const pugi::xml_document& doc) {
    return write<AsRead>(doc, AS_READ_DECLARATION);
}

namespace {
constexpr std::string_view PRETTY_DECLARATION = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE fcpxml>\n\n";
} // namespace

std::string write_pretty(const pugi::xml_document& doc) { return write<Pretty>(doc, PRETTY_DECLARATION); }

void write_pretty(const pugi::xml_document& doc, const TextSink& sink) { write<Pretty>(doc, PRETTY_DECLARATION, &sink); }

std::string write_reindented(const pugi::xml_document& doc) {
    return write<Reindented>(doc, AS_READ_DECLARATION);
}

void write_reindented(const pugi::xml_document& doc, const TextSink& sink) {
    write<Reindented>(doc, AS_READ_DECLARATION, &sink);
}

} // namespace xml
