// libFuzzer entry for the post-fix on any document: it rewrites it or fails
// with a classified error.
#include <cstddef>
#include <cstdint>

#include "base/errors.h"
#include "scratch.h"
#include "steps/postfix.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz::Scratch scratch;
    try {
        steps::postfix(scratch.write("raw.fcpxml", fuzz::as_text(data, size)), scratch.path("out.fcpxml"), "");
    } catch (const convert::Error&) {
    }
    return 0;
}
