#include "xml/reads_back.h"

#include "text/utf8.h"
#include "xml/load.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace xml {
namespace {

// Far below where the parser's buffer, counted in int, gives up on one token,
// even with every byte escaped.
constexpr std::size_t LONGEST_TOKEN = std::size_t{1} << 24;

bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// A name any XML parser takes as it is, with no namespace meaning.
bool plain_name(std::string_view name) {
    if (name.empty() || !(ascii_letter(name[0]) || name[0] == '_')) return false;
    if (name.size() >= 3 && (name[0] | 0x20) == 'x' && (name[1] | 0x20) == 'm' && (name[2] | 0x20) == 'l')
        return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return ascii_letter(c) || ascii_digit(c) || c == '_' || c == '-' || c == '.'; });
}

// Valid UTF-8 of characters XML allows.
bool xml_characters(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
            ++i;
            continue;
        }
        const auto decoded = text::decode_utf8(s, i);
        if (!decoded || decoded->value == 0xFFFE || decoded->value == 0xFFFF) return false;
        i += decoded->length;
    }
    return true;
}

// The element's names, attributes and children other than elements; `names`
// is scratch space.
bool element_reads_back(pugi::xml_node element, std::vector<std::string_view>& names) {
    std::size_t tag_length = std::strlen(element.name());
    if (!plain_name(element.name())) return false;
    names.clear();
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
        const std::string_view name = a.name(), value = a.value();
        if (!plain_name(name) || !xml_characters(value)) return false;
        names.push_back(name);
        tag_length += name.size() + value.size();
    }
    if (tag_length > LONGEST_TOKEN) return false;
    std::sort(names.begin(), names.end());
    if (std::adjacent_find(names.begin(), names.end()) != names.end()) return false;

    bool has_element = false, has_text = false;
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element) {
            has_element = true;
        } else if (child.type() == pugi::node_pcdata) {
            const std::string_view text = child.value();
            if (text.size() > LONGEST_TOKEN || !xml_characters(text)) return false;
            has_text = true;
        } else {
            return false;
        }
    }
    // The pretty layout indents text beside elements, and the indentation would be read back with it.
    return !(has_element && has_text);
}

} // namespace

bool reads_back_unchanged(const pugi::xml_document& doc) {
    const pugi::xml_node root = doc.first_child();
    if (root.type() != pugi::node_element || root.next_sibling()) return false;
    std::vector<std::string_view> names;
    // Depth first without recursion, as the layouts write.
    pugi::xml_node node = root;
    int depth = 1;
    for (;;) {
        if (node.type() == pugi::node_element) {
            if (depth > MAX_DEPTH || !element_reads_back(node, names)) return false;
            if (node.first_child()) {
                node = node.first_child();
                ++depth;
                continue;
            }
        }
        while (node != root && !node.next_sibling()) {
            node = node.parent();
            --depth;
        }
        if (node == root) return true;
        node = node.next_sibling();
    }
}

} // namespace xml
