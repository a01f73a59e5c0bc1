#pragma once
// A test with its own scratch directory `dir`, in which it runs the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/program.h"
#include "support/scratch_dir.h"

namespace support {

class ScratchTest : public ::testing::Test {
protected:
    Outcome run(const std::vector<std::string>& args, const std::filesystem::path& stdout_to = {}) const {
        return run_program(args, dir, stdout_to);
    }

    // Writes `text` to the file `name` in `dir`; returns its path.
    std::filesystem::path file(const std::string& name, const std::string& text) const {
        write_text(dir / name, text);
        return dir / name;
    }

private:
    ScratchDir _scratch;

protected:
    std::filesystem::path dir = _scratch.dir();
};

} // namespace support
