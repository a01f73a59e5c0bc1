#pragma once
// Timelines built in code for the writer's tests, and ways to read the result.
#include <pugixml.hpp>

#include <string>
#include <vector>

#include "fcpx_xml/fcpx_xml.h"
#include "otio/otio.h"

namespace writer_fixtures {

inline otio::TimeRange seconds(double start, double duration, double rate = 25) {
    return otio::TimeRange(otio::RationalTime(start * rate, rate), otio::RationalTime(duration * rate, rate));
}

inline otio::TimeRange frames(double start, double duration, double rate) {
    return otio::TimeRange(otio::RationalTime(start, rate), otio::RationalTime(duration, rate));
}

// A clip of the media file /media/<name>.mov, which does not exist, so nothing is probed.
inline otio::Retainer<otio::Clip> clip(const std::string& name, otio::TimeRange source_range) {
    return std::make_shared<otio::Clip>(
        name, std::make_shared<otio::ExternalReference>("file:///media/" + name + ".mov"), source_range);
}
inline otio::Retainer<otio::Clip> clip(const std::string& name, double duration, double source_start = 0) {
    return clip(name, seconds(source_start, duration));
}

inline otio::Retainer<otio::Gap> gap(double duration, double rate = 25) {
    return std::make_shared<otio::Gap>(otio::RationalTime(duration * rate, rate));
}

template <class T = otio::Track>
otio::Retainer<T> composition(const std::string& name, std::vector<otio::Retainer<otio::Composable>> items) {
    auto c = std::make_shared<T>(name);
    for (auto& item : items) c->append_child(std::move(item));
    return c;
}

inline otio::Retainer<otio::Track> track(const std::string& name, const std::string& kind,
                                         std::vector<otio::Retainer<otio::Composable>> items) {
    auto t = composition(name, std::move(items));
    t->set_kind(kind);
    return t;
}

inline otio::Retainer<otio::Timeline> timeline(const std::string& name,
                                               std::vector<otio::Retainer<otio::Track>> tracks) {
    auto t = std::make_shared<otio::Timeline>(name);
    for (auto& tr : tracks) t->tracks()->append_child(std::move(tr));
    return t;
}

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
