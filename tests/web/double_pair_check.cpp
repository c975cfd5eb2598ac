// The walk's column clamp through emscripten's SSE2 emulation (wasm SIMD) must give the
// x86 results: NaN and far columns clamp as the x86 max and min do, lanes keep their order.
// Built by scripts/web.sh, run with node; prints "N passed, N failed".
#include <cmath>
#include <cstdio>
#include <limits>

#include "render/double_pair.h"

#if !defined(__SSE2__)
#error "built with -msimd128 -msse2, so that the SSE2 form is the one checked"
#endif

int main() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double x;
        int column;
    } cases[] = {{nan, 0},    {-nan, 0},   {-inf, 0},    {inf, 639},   {-0.0, 0},
                 {-0.75, 0},  {0.999, 0},  {638.999, 638}, {639.5, 639}, {2147483648.0, 639},
                 {-2147483649.0, 0}, {1e300, 639}, {320.5, 320}};
    int passed = 0, failed = 0;
    for (const auto& c : cases) {
        const ColumnPair first = clampedColumns(pairOf(c.x, 100.25), 639.0);
        const ColumnPair second = clampedColumns(pairOf(nan, c.x), 639.0);
        const bool ok = first.lane0 == c.column && first.lane1 == 100 && second.lane0 == 0 &&
                        second.lane1 == c.column && clampedColumn(c.x, 639.0) == c.column;
        if (ok) {
            ++passed;
        } else {
            ++failed;
            std::printf("FAIL clamp of %g: %d %d %d %d, expected %d\n", c.x, first.lane0,
                        first.lane1, second.lane0, second.lane1, c.column);
        }
    }
    const DoublePair q = pairOfBoth(1.0) / sqrtPair(pairOf(4.0, 2.0));
    if (lane0(q) == 0.5 && lane1(q) == 1.0 / std::sqrt(2.0))
        ++passed;
    else
        ++failed, std::printf("FAIL lane order of 1 / sqrt\n");
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
