// libFuzzer entry for zero-tc on any document: it zeroes a sequence, finds
// none, or fails with a classified error.
#include <cstddef>
#include <cstdint>

#include "base/errors.h"
#include "scratch.h"
#include "steps/zero_tc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz::Scratch scratch;
    try {
        if (const auto result = steps::zero_tc(scratch.write("in.fcpxml", fuzz::as_text(data, size)),
                                               scratch.path("out.fcpxml")))
            steps::fmt_seconds(result->t0);
    } catch (const convert::Error&) {
    }
    return 0;
}
