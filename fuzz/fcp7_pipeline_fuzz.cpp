// libFuzzer entry for an FCP7 XML document through the whole conversion: the
// reader, the clean-up steps, the writer (with media probing off) and the
// post-fix. Any input either converts or fails with a classified error;
// crashes, hangs, leaks and unbounded allocation are the findings, and so is
// a post-fix of the writer's tree that writes other than the post-fix of its
// text read back, where the tree is vouched to read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "base/errors.h"
#include "convert/pipeline.h"
#include "fcp_xml/fcp_xml.h"
#include "fcpx_xml/fcpx_xml.h"
#include "scratch.h"
#include "steps/postfix.h"
#include "xml/load.h"
#include "xml/reads_back.h"
#include "xml/serialize.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz::Scratch scratch;
    // No program at this path: media is never probed, so runs stay fast and
    // never open what a fuzzed path names.
    static fcpx_xml::Ffprobe no_probe("/nonexistent/ffprobe");
    try {
        const auto result = fcp_xml::read_from_string(fuzz::as_text(data, size));
        convert::ConversionStats stats;
        const auto timeline = convert::cleaned_primary_timeline(result, stats);
        pugi::xml_document document = fcpx_xml::write_document(*timeline, no_probe);
        const std::string raw = scratch.write("raw.fcpxml", xml::write_pretty(document));
        const bool vouched = xml::reads_back_unchanged(document);
        try {
            steps::postfix(raw, scratch.path("out.fcpxml"), "");
        } catch (const convert::XmlSyntaxError&) {
            if (vouched) std::abort();
            throw;
        }
        if (vouched) {
            steps::postfix_document(document, scratch.path("in_memory.fcpxml"), "");
            if (xml::read_file(scratch.path("in_memory.fcpxml")) != xml::read_file(scratch.path("out.fcpxml")))
                std::abort();
        }
    } catch (const convert::Error&) {
    } catch (const std::invalid_argument&) { // a value the timeline model rejects
    }
    return 0;
}
