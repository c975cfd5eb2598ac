/*
 * Checks the dot product on one integer case.
 */
#include <gtest/gtest.h>

#include "scene/vector_math.h"

TEST(Smoke, DotProduct) {
    // 4 + 10 + 18 = 32, exact in doubles.
    EXPECT_EQ(dot({1, 2, 3}, {4, 5, 6}), 32.0);
}
