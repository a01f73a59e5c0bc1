// Stand-in until the readers and the writer are wired in.
#include "convert/pipeline.h"

#include "convert/errors.h"

namespace convert {

ConversionStats convert_detected(const std::string& input_type, const std::string&, const std::string&,
                                 const std::string&, bool) {
    throw ConvertError(READ_FAILED, "UnsupportedItemError: no reader for " + input_type + " yet");
}

ConversionStats aaf_to_fcpxml(const std::string&, const std::string&, const std::string&, bool) {
    throw UnsupportedItemError("the AAF reader is not available yet");
}

ConversionStats fcp7xml_to_fcpxml(const std::string&, const std::string&, const std::string&, bool) {
    throw UnsupportedItemError("the FCP7 XML reader is not available yet");
}

} // namespace convert
