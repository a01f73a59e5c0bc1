#pragma once
// A compact text form of a reader result for readable expected values: one line
// per object, children indented; metadata is left out (tests check it directly).
#include <string>

#include "otio/otio.h"

namespace test_support {

// Times as "value@rate", ranges as "start+duration".
std::string dump(const otio::SerializableObject& object);

} // namespace test_support
