// stepRepeatedly: a column stepped k times at once must be the value of k single
// additions, bit for bit, for slopes and columns of every size and near binade edges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "render/edge_step.h"

namespace {

// Stepping a column k times at once must give the value of k single additions.
TEST(EdgeStep, RepeatedAdditionIsExact) {
    std::mt19937_64 rng(5);
    auto naive = [](double x, double step, int64_t count) {
        for (int64_t i = 0; i < count; ++i) x = x + step;
        return x;
    };
    auto uniform = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng);
    };
    for (int i = 0; i < 200000; ++i) {
        double x, step;
        if (i % 2 == 0) {
            // Slopes and columns of every size.
            x = uniform(-1, 1) * std::ldexp(1.0, static_cast<int>(rng() % 60) - 20);
            step = uniform(-1, 1) * std::ldexp(1.0, static_cast<int>(rng() % 60) - 40);
        } else {
            // Starting next to a binade's edge, stepping by multiples and half-multiples
            // of the spacing (where rounding ties to even).
            const int exponent = static_cast<int>(rng() % 40) - 5;
            const double spacing = std::ldexp(1.0, exponent - 52);
            x = std::ldexp(1.0, exponent) + static_cast<double>(static_cast<int64_t>(rng() % 64) - 32) * spacing;
            if (rng() % 2) x = -x;
            step = spacing * static_cast<double>(static_cast<int64_t>(rng() % 41) - 20) / 2.0 *
                   std::ldexp(1.0, static_cast<int>(rng() % 5) - 2);
        }
        const int64_t count = static_cast<int64_t>(rng() % 3000);
        const double expected = naive(x, step, count);
        const double actual = stepRepeatedly(x, step, count);
        ASSERT_EQ(std::memcmp(&expected, &actual, sizeof expected), 0)
            << std::hexfloat << "x=" << x << " step=" << step << " count=" << count;
    }
}

TEST(EdgeStep, LongWalksAreExactAndSpecialValuesSettle) {
    struct Case {
        double x, step;
        int64_t count;
    };
    const Case cases[] = {
        {0.1, 0.1, 3000000},       {-1e6, 3.0000001, 2000000}, {2147483000.5, 0.25, 3000},
        {-2e9, 0.7312, 20000000},  {640.0, -1e-9, 5000000},    {0.0, 0.0, 1000000},
        {1.0, 1e-17, 4000000},     {-0.5, 1.0 / 3.0, 6000000},
    };
    for (const Case& c : cases) {
        double expected = c.x;
        for (int64_t i = 0; i < c.count; ++i) expected = expected + c.step;
        const double actual = stepRepeatedly(c.x, c.step, c.count);
        EXPECT_EQ(std::memcmp(&expected, &actual, sizeof expected), 0)
            << std::hexfloat << c.x << " + " << c.step << " x " << c.count;
    }
    EXPECT_TRUE(std::isinf(stepRepeatedly(INFINITY, 1.0, 1000000000)));
    EXPECT_TRUE(std::isnan(stepRepeatedly(INFINITY, -INFINITY, 1000000000)));
    EXPECT_TRUE(std::isnan(stepRepeatedly(NAN, 1.0, 5)));
    EXPECT_EQ(stepRepeatedly(7.0, 1.0, 0), 7.0);
}

}  // namespace
