/*
 * Loads an FCP7 document from text or a file into a compact tree and turns its top-level sequences
 * into timelines. Both entry points share read_from_document, which throws when there is no
 * sequence. A single timeline is returned bare and several in a collection, so callers must handle
 * both types.
 */
#include "fcp_xml/fcp_xml.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/errors.h"
#include "fcp_xml/parser.h"
#include "xml/load.h"

namespace fcp_xml {

namespace {

std::size_t count_clip_items(const pugi::xml_document& document) {
    std::size_t count = 0;
    for (const auto& found : document.select_nodes("//clipitem")) (void)found, ++count;
    return count;
}

otio::Retainer<otio::SerializableObject> read_from_document(const pugi::xml_document& document,
                                                            std::vector<std::string>* warnings) {
    // Whatever the root is, its sequences and those of its bins are read.
    FCP7XMLParser parser(document.document_element());
    auto timelines = parser.top_level_sequences();
    if (timelines.empty()) throw convert::ValueError("No top-level sequences found");
    // Replaces the caller's list rather than adding to it, and runs only after the sequences have
    // been read.
    if (warnings) {
        *warnings = parser.warnings();
        // Looks into the timelines while they are still whole; they are moved into the collection
        // further down. Clip items are counted only when no timeline holds a clip.
        const bool any_clip = std::any_of(timelines.begin(), timelines.end(),
                                          [](const auto& t) { return !t->template find_children<otio::Clip>().empty(); });
        if (!any_clip)
            if (const std::size_t items = count_clip_items(document))
                warnings->push_back(fmt::format("the document holds {} clip items, but none was read into a timeline", items));
    }
    if (timelines.size() == 1) return timelines.front();
    auto collection = std::make_shared<otio::SerializableCollection>("Sequences");
    for (auto& timeline : timelines) collection->children().push_back(std::move(timeline));
    return collection;
}

} // namespace

otio::Retainer<otio::SerializableObject> read_from_string(std::string_view text, std::vector<std::string>* warnings) {
    pugi::xml_document document;
    xml::parse_document_compact(text, document);
    return read_from_document(document, warnings);
}

otio::Retainer<otio::SerializableObject> read_from_file(const std::string& path, std::vector<std::string>* warnings) {
    pugi::xml_document document;
    xml::parse_file_compact(path, document);
    return read_from_document(document, warnings);
}

} // namespace fcp_xml
