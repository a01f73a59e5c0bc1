#pragma once
// Runs the built `convert` program with --json on an input and returns its JSON object.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/program.h"

namespace aaftest {

// The parsed output (discarded when it is no JSON) and the exit status.
inline nlohmann::json convert_json(const std::string& input, const std::string& output, int& status) {
    const support::Outcome r = support::run_program({"convert", "--json", "-i", input, "-o", output});
    status = r.status;
    return nlohmann::json::parse(r.out, nullptr, false);
}

// Checks a written document against the FCPXML 1.8 DTD of the samples, when they and xmllint are there.
inline void expect_dtd_valid(const std::string& document) {
    const std::string dtd = std::string(CONVERT_SAMPLES_DIR) + "/dtd/FCPXMLv1_8.dtd";
    if (!std::filesystem::exists(dtd) || std::system("command -v xmllint >/dev/null 2>&1") != 0) return;
    const std::string check = "xmllint --noout --nonet --dtdvalid " + support::shell_quoted(dtd) + " " +
                              support::shell_quoted(document);
    EXPECT_EQ(std::system(check.c_str()), 0) << document;
}

} // namespace aaftest
