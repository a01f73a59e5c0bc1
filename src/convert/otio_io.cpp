/*
 * Forwards each entry point of the convert layer to the component that reads or writes that
 * format, adding no handling, so results and exceptions pass through unchanged.
 */
#include "convert/otio_io.h"

#include "aaf/aaf_reader.h"
#include "fcp_xml/fcp_xml.h"
#include "fcpx_xml/fcpx_xml.h"

namespace convert {

otio::Retainer<otio::SerializableObject> read_aaf(const std::string& path) { return aaf::read_aaf(path); }

otio::Retainer<otio::SerializableObject> read_fcp7_xml(const std::string& path, std::vector<std::string>* warnings) {
    return fcp_xml::read_from_file(path, warnings);
}

pugi::xml_document write_fcpx_document(const otio::Timeline& timeline) { return fcpx_xml::write_document(timeline); }

} // namespace convert
