// libFuzzer entry for an FCP7 XML document through the whole conversion: the
// reader, the clean-up steps, the writer (with media probing off) and the
// post-fix. Any input either converts or fails with a classified error;
// crashes, hangs, leaks and unbounded allocation are the findings.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "base/errors.h"
#include "convert/pipeline.h"
#include "fcp_xml/fcp_xml.h"
#include "fcpx_xml/fcpx_xml.h"
#include "scratch.h"
#include "steps/postfix.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz::Scratch scratch;
    // No program at this path: media is never probed, so runs stay fast and
    // never open what a fuzzed path names.
    static fcpx_xml::Ffprobe no_probe("/nonexistent/ffprobe");
    try {
        const auto result = fcp_xml::read_from_string(fuzz::as_text(data, size));
        convert::ConversionStats stats;
        const auto timeline = convert::cleaned_primary_timeline(result, stats);
        const std::string raw = scratch.write("raw.fcpxml", fcpx_xml::write_to_string(*timeline, no_probe));
        steps::postfix(raw, scratch.path("out.fcpxml"), "");
    } catch (const convert::Error&) {
    } catch (const std::invalid_argument&) { // a value the timeline model rejects
    }
    return 0;
}
