/*
 * Loads fixture text, runs the FCP7 reader or the bare XML parser on it, and hands the tests a
 * timeline, a node, a failure message or a metadata map to compare.
 */
#include "support.h"

#include <gtest/gtest.h>

#include "convert/errors.h"
#include "fcp_xml/fcp_xml.h"
#include "xml/load.h"

namespace test_support {

std::string fixture(const std::string& name) { return xml::read_file(std::string(CONVERT_TEST_DATA_DIR) + "/" + name); }

otio::Retainer<otio::Timeline> read_timeline(std::string_view text) {
    // The cast gives null when the reader returned something other than a timeline, and the throw
    // then ends the test.
    auto result = std::dynamic_pointer_cast<otio::Timeline>(fcp_xml::read_from_string(text));
    if (!result) throw std::runtime_error("the document did not give one timeline");
    return result;
}

pugi::xml_node parse(std::string_view text, pugi::xml_document& doc) {
    // The returned node points into `doc`, so the caller must keep `doc` alive.
    xml::parse_document_compact(text, doc);
    return doc.document_element();
}

std::string read_failure(std::string_view text) {
    try {
        fcp_xml::read_from_string(text);
    } catch (const std::exception& e) {
        return convert::describe(e);
    }
    return "";
}

const otio::AnyDictionary& fcp(const otio::SerializableObjectWithMetadata& object) {
    // Gives a reference to return after a recorded failure.
    static const otio::AnyDictionary none;
    const otio::Any* entry = object.metadata().get("fcp_xml");
    if (!entry || !entry->as<otio::AnyDictionary>()) {
        ADD_FAILURE() << "no fcp_xml map on " << object.name();
        return none;
    }
    return *entry->as<otio::AnyDictionary>();
}

} // namespace test_support
