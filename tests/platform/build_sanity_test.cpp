/*
 * Checks that a test program builds, links and runs at all.
 */
#include <gtest/gtest.h>

TEST(BuildSanity, CompilerAndRuntimeWork)
{
    EXPECT_EQ(sizeof(void*) >= 4, true);
}
