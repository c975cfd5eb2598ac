// DoublePair: the walk's column clamp and the lane order must be the same on every target,
// SSE2 (x86-64, wasm's emulation) or plain lanes, including NaN and columns far off screen.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "render/double_pair.h"

namespace {

struct ClampCase {
    double x;
    int32_t column;
};

TEST(DoublePair, ClampedColumnsTruncateAfterTheClamp) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const ClampCase cases[] = {
        {nan, 0},         {-nan, 0},       {-inf, 0},     {inf, 639},     {-0.0, 0},
        {-0.75, 0},       {0.999, 0},      {1.0, 1},      {638.999, 638}, {639.0, 639},
        {639.5, 639},     {2147483648.0, 639}, {-2147483649.0, 0}, {1e300, 639}, {-1e300, 0},
        {320.5, 320},     {4.9e-324, 0},
    };
    for (const ClampCase& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(clampedColumn(c.x, 639.0), c.column);
        // Each value in each lane, beside a partner that must not leak into it.
        const ColumnPair first = clampedColumns(pairOf(c.x, 100.25), 639.0);
        const ColumnPair second = clampedColumns(pairOf(nan, c.x), 639.0);
        EXPECT_EQ(first.lane0, c.column);
        EXPECT_EQ(first.lane1, 100);
        EXPECT_EQ(second.lane0, 0);
        EXPECT_EQ(second.lane1, c.column);
    }
}

TEST(DoublePair, LanesKeepTheirOrderThroughEveryOperation) {
    const DoublePair a = pairOf(3.0, 10.0), b = pairOf(2.0, 4.0);
    const DoublePair sum = a + b, difference = a - b, product = a * b, quotient = a / b;
    const DoublePair complement = 1.0 - b, root = sqrtPair(pairOf(9.0, 2.0));
    EXPECT_EQ(lane0(sum), 5.0);
    EXPECT_EQ(lane1(sum), 14.0);
    EXPECT_EQ(lane0(difference), 1.0);
    EXPECT_EQ(lane1(difference), 6.0);
    EXPECT_EQ(lane0(product), 6.0);
    EXPECT_EQ(lane1(product), 40.0);
    EXPECT_EQ(lane0(quotient), 1.5);
    EXPECT_EQ(lane1(quotient), 2.5);
    EXPECT_EQ(lane0(complement), -1.0);
    EXPECT_EQ(lane1(complement), -3.0);
    EXPECT_EQ(lane0(root), 3.0);
    EXPECT_EQ(lane1(root), std::sqrt(2.0));
    double stored[2];
    storePair(stored, pairOf(7.0, 8.0));
    EXPECT_EQ(stored[0], 7.0);
    EXPECT_EQ(stored[1], 8.0);
    EXPECT_EQ(lane1(loadPair(stored)), 8.0);
    EXPECT_EQ(lane1(pairOfBoth(0.5)), 0.5);
}

}  // namespace
