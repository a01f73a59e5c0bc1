#pragma once
// Runs the built `convert` program with --json on an input and returns its JSON object.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/dtd.h"
#include "support/program.h"

namespace aaftest {

// The parsed output (discarded when it is no JSON) and the exit status.
inline nlohmann::json convert_json(const std::string& input, const std::string& output, int& status) {
    const support::Outcome r = support::run_program({"convert", "--json", "-i", input, "-o", output});
    status = r.status;
    return nlohmann::json::parse(r.out, nullptr, false);
}

using support::expect_dtd_valid;

} // namespace aaftest
