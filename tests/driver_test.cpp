#include <gtest/gtest.h>

#include "fixture.hpp"

TEST(Driver, UsageWithoutArguments) {
    const fixture::RunResult r = fixture::run_zephin({});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("ZEPHIN   Ver 1.1"), std::string::npos);
}
