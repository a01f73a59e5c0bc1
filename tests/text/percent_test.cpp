// Percent-decoding of media URLs.
#include <gtest/gtest.h>

#include "text/percent.h"

namespace {

TEST(PercentDecode, DecodesEscapesAndKeepsEverythingElse) {
    const std::pair<const char*, const char*> cases[] = {
        {"file:///Volumes/My%20Drive/clip.mov", "file:///Volumes/My Drive/clip.mov"},
        {"a+b", "a+b"},                           // "+" is not a space in a path
        {"%41%62", "Ab"},                         // either case of hex digit
        {"%e2%82%ac", "\xE2\x82\xAC"},            // escaped UTF-8 joins up
        {"100%", "100%"},                         // a lone percent sign stays
        {"%4", "%4"},                             // as does a short escape
        {"%zz%2", "%zz%2"},                       // and one that is not hexadecimal
        {"%FF", "\xEF\xBF\xBD"},                  // bytes that are not UTF-8 become U+FFFD
        {"%C3", "\xEF\xBF\xBD"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(text::percent_decode(in), out) << in;
}

} // namespace
