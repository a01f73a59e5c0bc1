#pragma once
// Checks written documents against the FCPXML 1.8 DTD of the shared samples.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/program.h"

namespace support {

// Checks a written document against the DTD, when the samples and xmllint are there.
inline void expect_dtd_valid(const std::string& document) {
    const std::string dtd = std::string(CONVERT_SAMPLES_DIR) + "/dtd/FCPXMLv1_8.dtd";
    if (!std::filesystem::exists(dtd) || std::system("command -v xmllint >/dev/null 2>&1") != 0) return;
    const std::string check = "xmllint --noout --nonet --dtdvalid " + support::shell_quoted(dtd) + " " +
                              support::shell_quoted(document);
    EXPECT_EQ(std::system(check.c_str()), 0) << document;
}

} // namespace support
