#include "fcp_xml/fcp_xml.h"

#include "base/errors.h"
#include "fcp_xml/parser.h"
#include "xml/load.h"

namespace fcp_xml {

namespace {

otio::Retainer<otio::SerializableObject> read_from_document(const pugi::xml_document& document) {
    // Whatever the root is, its sequences and those of its bins are read.
    FCP7XMLParser parser(document.document_element());
    auto timelines = parser.top_level_sequences();
    if (timelines.empty()) throw convert::ValueError("No top-level sequences found");
    if (timelines.size() == 1) return timelines.front();
    auto collection = std::make_shared<otio::SerializableCollection>("Sequences");
    for (auto& timeline : timelines) collection->children().push_back(std::move(timeline));
    return collection;
}

} // namespace

otio::Retainer<otio::SerializableObject> read_from_string(std::string_view text) {
    pugi::xml_document document;
    xml::parse_document(text, document);
    return read_from_document(document);
}

otio::Retainer<otio::SerializableObject> read_from_file(const std::string& path) {
    pugi::xml_document document;
    xml::parse_file(path, document);
    return read_from_document(document);
}

} // namespace fcp_xml
