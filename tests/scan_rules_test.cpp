// The scanner's automatic jobs: reads prove slow after three slow reads of
// images in a row, a quick one starting the count again; once proved, they
// stay proved.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "scan/scanner.hpp"

namespace {

using std::chrono::microseconds;

// 's' a read of 1 ms or more, 'q' a quicker one: where the reads proved
// slow ('Y') or not yet ('.').
std::string proved(const std::string& reads) {
    zephin::scan::SlowReads count;
    std::string out;
    for (const char r : reads)
        out += count.note(r == 's' ? microseconds(1000) : microseconds(999)) ? 'Y' : '.';
    return out;
}

TEST(ScanJobs, ThreeSlowReadsInARowProveTheReadsSlow) {
    EXPECT_EQ(proved("sss"), "..Y");
    EXPECT_EQ(proved("qqqqsss"), "......Y");
    // A quick read starts the count again: slow reads in all are not enough.
    EXPECT_EQ(proved("ssqssqssq"), ".........");
    EXPECT_EQ(proved("ssqsss"), ".....Y");
    // Once proved, quick reads do not take it back.
    EXPECT_EQ(proved("sssqq"), "..YYY");
}

}  // namespace
