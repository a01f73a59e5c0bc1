#pragma once
// The writer's output for timelines built in code, and ways to read it.
#include <pugixml.hpp>

#include <stdexcept>
#include <string>

#include "fcpx_xml/fcpx_xml.h"
#include "otio/otio.h"
#include "support/timeline_builder.h"

namespace writer_fixtures {

using namespace support;

// The document text, with a probe that cannot run.
inline std::string write(const otio::SerializableObject& input) {
    fcpx_xml::Ffprobe probe("/nonexistent/ffprobe");
    return fcpx_xml::write_to_string(input, probe);
}

// The written document, parsed for queries.
struct Written {
    explicit Written(const otio::SerializableObject& input) : text(write(input)) {
        const auto result = doc.load_string(text.c_str());
        if (!result) throw std::runtime_error(result.description());
    }
    pugi::xml_node node(const char* xpath) const { return doc.select_node(xpath).node(); }
    std::string attr(const char* xpath, const char* name) const { return node(xpath).attribute(name).value(); }
    // The tags of an element's children, joined by spaces.
    std::string children(const char* xpath) const {
        std::string out;
        for (const auto& c : node(xpath).children()) {
            if (!out.empty()) out += ' ';
            out += c.name();
        }
        return out;
    }
    // The attributes of an element as name="value" pairs in document order.
    std::string attributes(const char* xpath) const { return attributes_of(node(xpath)); }
    static std::string attributes_of(const pugi::xml_node& node) {
        std::string out;
        for (const auto& a : node.attributes()) {
            if (!out.empty()) out += ' ';
            out.append(a.name()).append("=\"").append(a.value()).append("\"");
        }
        return out;
    }
    std::string text;
    pugi::xml_document doc;
};

} // namespace writer_fixtures
