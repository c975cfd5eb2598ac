#include "render/triangle.h"

#include <utility>

#include "render/frame.h"
#include "render/span.h"

namespace {

// True when v truncates to a 32-bit signed integer (false for NaN and infinities).
bool truncatesToInt32(double v) {
    return v > -2147483649.0 && v < 2147483648.0;
}

// Truncation toward zero. A column stepped by repeated addition can drift a little past
// its corners through rounding; such a column is held at the 32-bit limits, which the
// span fill clamps to the screen all the same.
int32_t truncateColumn(double x) {
    if (x >= 2147483647.0) return INT32_MAX;
    if (x <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(x);
}

}  // namespace

void fillTriangle(ProjectedVertex P0, ProjectedVertex P1, ProjectedVertex P2, int r, int g, int b) {
    if (!truncatesToInt32(P0.x) || !truncatesToInt32(P0.y) || !truncatesToInt32(P1.x) ||
        !truncatesToInt32(P1.y) || !truncatesToInt32(P2.x) || !truncatesToInt32(P2.y))
        return;

    // Order by screen y: P0 top, P1 middle, P2 bottom.
    if (P0.y >= P1.y && P0.y > P2.y)
        std::swap(P0, P2);
    else if (P1.y > P0.y && P1.y > P2.y)
        std::swap(P1, P2);
    if (P1.y < P0.y) std::swap(P0, P1);

    const double h01 = P1.y - P0.y;
    const double h02 = P2.y - P0.y;
    const double h12 = P2.y - P1.y;
    const double s01 = h01 > 0.0 ? (P1.x - P0.x) / h01 : 0.0;
    const double s02 = h02 > 0.0 ? (P2.x - P0.x) / h02 : 0.0;
    const double s12 = h12 > 0.0 ? (P2.x - P1.x) / h12 : 0.0;

    // The row counter is wider than 32 bits so that trunc(P0.y) + 1 cannot overflow;
    // every row it takes in the walk below is a 32-bit value.
    int64_t y = static_cast<int64_t>(static_cast<int32_t>(P0.y)) + 1;
    double x02 = P0.x;
    double x01 = P0.x;

    // Rows below the screen are never drawn, so the walk ends at the last screen row;
    // rows above it still step the columns but need no span.
    if (static_cast<double>(y) < P1.y) {
        const double r02 = 1.0 / h02;
        const double r01 = 1.0 / h01;
        const double w0 = 1.0 / P0.z;
        const double w1 = 1.0 / P1.z;
        const double w2 = 1.0 / P2.z;
        while (static_cast<double>(y) < P1.y && y < SCREEN_HEIGHT) {
            if (y >= 0) {
                const double d = static_cast<double>(y) - P0.y;
                const double t = d * r02;
                const double zLong = 1.0 / ((1.0 - t) * w0 + t * w2);
                const double u = d * r01;
                const double zShort = 1.0 / ((1.0 - u) * w0 + u * w1);
                drawSpan(truncateColumn(x02), static_cast<int32_t>(y), truncateColumn(x01), zLong,
                         zShort, r, g, b);
            }
            x02 = x02 + s02;
            y = y + 1;
            x01 = x01 + s01;
        }
    }

    double x12 = P1.x;
    if (static_cast<double>(y) < P2.y) {
        const double r02 = 1.0 / h02;
        const double w0 = 1.0 / P0.z;
        const double r12 = 1.0 / h12;
        const double w1 = 1.0 / P1.z;
        const double w2 = 1.0 / P2.z;
        while (static_cast<double>(y) < P2.y && y < SCREEN_HEIGHT) {
            if (y >= 0) {
                const double t = (static_cast<double>(y) - P0.y) * r02;
                const double zLong = 1.0 / ((1.0 - t) * w0 + t * w2);
                const double u = (static_cast<double>(y) - P1.y) * r12;
                const double zShort = 1.0 / ((1.0 - u) * w1 + u * w2);
                drawSpan(truncateColumn(x02), static_cast<int32_t>(y), truncateColumn(x12), zLong,
                         zShort, r, g, b);
            }
            x02 = x02 + s02;
            y = y + 1;
            x12 = x12 + s12;
        }
    }
}
