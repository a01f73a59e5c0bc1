// White space trimming around numbers and tool output.
#include <gtest/gtest.h>

#include "text/space.h"

#include <string>

namespace {

TEST(AsciiSpace, TrimsTheSixCharactersAtEitherEnd) {
    struct Case {
        std::string in, both, end;
    };
    const Case cases[] = {
        {" \t\n\r\f\v12\v\f\r\n\t ", "12", " \t\n\r\f\v12"},
        {"a b", "a b", "a b"},  // inner space stays
        {"   ", "", ""},
        {"", "", ""},
        // Bytes outside ASCII are never space, whatever the locale calls them.
        {"\xA0" "5\xC2\x85", "\xA0" "5\xC2\x85", "\xA0" "5\xC2\x85"},
        {std::string("\0x\0", 3), std::string("\0x\0", 3), std::string("\0x\0", 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text::trim_ascii_space(c.in), c.both) << c.in;
        EXPECT_EQ(text::trim_ascii_space_end(c.in), c.end) << c.in;
    }
}

} // namespace
