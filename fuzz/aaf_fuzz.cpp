// libFuzzer entry for the AAF reader: any input either reads or fails with a
// classified error; crashes, hangs and unbounded allocation are the findings.
#include <cstddef>
#include <cstdint>

#include "aaf/aaf_reader.h"
#include "base/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        aaf::read_aaf_bytes(data, size);
    } catch (const convert::Error&) {
    }
    return 0;
}
