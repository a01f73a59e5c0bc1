// FCPXML time text, written and read back exactly.
#include <gtest/gtest.h>

#include "numeric/time_text.h"

namespace {

TEST(TimeText, WritesTheShortestExactForm) {
    EXPECT_EQ(numeric::time_text(0), "0s");
    EXPECT_EQ(numeric::time_text(5), "5s");
    EXPECT_EQ(numeric::time_text(mpq_class(1001, 24000)), "1001/24000s");
    EXPECT_EQ(numeric::time_text(mpq_class(-3, 2)), "-3/2s");
    // Zero is the exception among durations: it is written without a denominator.
    EXPECT_EQ(numeric::duration_text(0), "0s");
    EXPECT_EQ(numeric::duration_text(2), "2/1s");  // durations always carry the denominator
    EXPECT_EQ(numeric::duration_text(mpq_class(5, 2)), "5/2s");
}

TEST(TimeText, ReadsWhatItWritesAndNothingElse) {
    // Whole numbers go through both forms, so 7 must be read back from "7s" as well as from
    // "7/1s".
    for (const mpq_class& q : {mpq_class(0), mpq_class(7), mpq_class(1001, 30000), mpq_class(-3, 2)}) {
        EXPECT_EQ(numeric::parse_time_text(numeric::time_text(q)), q);
        EXPECT_EQ(numeric::parse_time_text(numeric::duration_text(q)), q);
    }
    EXPECT_EQ(numeric::parse_time_text("2002/60000s"), mpq_class(1001, 30000));  // reduced
    // A missing unit, missing digits, a zero denominator, a decimal point and trailing characters
    // each give an empty result.
    for (const char* bad : {"", "s", "5", "1/0s", "1.5s", "abc s", "5ss"})
        EXPECT_FALSE(numeric::parse_time_text(bad)) << bad;
}

} // namespace
