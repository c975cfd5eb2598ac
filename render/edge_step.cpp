#include "render/edge_step.h"

#include <cmath>
#include <cstdint>
#include <cstring>

// Within one binade (same sign, same exponent) every double is a multiple of the same
// spacing u, so fl(x + step) = x + u * n for an integer n that depends on step alone,
// except when step / u is a tie (an odd multiple of u / 2): rounding to even then depends
// on the parity of x, and after one addition inside the binade the result is even and n
// is fixed. So once one addition has landed inside the binade that it started in, every
// further addition adds the same exact amount while the sums stay well inside the binade,
// and k of them can be done at once as an exact integer multiple. Near the binade's edges
// (where the exact sum could round at another spacing) the additions are done one by one.
namespace {

// A double's bits and back (std::bit_cast is missing from some standard libraries).
uint64_t bitsOf(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}
double doubleOf(uint64_t bits) {
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

constexpr int64_t SIGNIFICAND_TOP = int64_t{1} << 53;     // 2^(e+1) / u
constexpr int64_t SIGNIFICAND_BOTTOM = int64_t{1} << 52;  // 2^e / u
// Below this magnitude the spacing arithmetic (ldexp of the exponent) is not used.
constexpr double SMALLEST_FAST = 0x1p-900;

// Sign and exponent bits: equal for two doubles of the same binade.
uint64_t binadeOf(double v) {
    return bitsOf(v) >> 52;
}

bool sameBinade(double a, double b) {
    return binadeOf(a) == binadeOf(b);
}

}  // namespace

double stepRepeatedly(double x, double step, int64_t count) {
    if (!std::isfinite(x) || !std::isfinite(step)) {
        // Infinities and NaN are fixed points after at most two additions.
        for (int64_t i = 0; i < count && i < 2; ++i) x = x + step;
        return x;
    }
    while (count > 0) {
        if (count <= 4 || std::fabs(x) < SMALLEST_FAST) {
            if (std::fabs(step) < SMALLEST_FAST && std::fabs(x) < SMALLEST_FAST && count > 4) {
                // Both tiny: every value from here on is far below one column, and so
                // is each remaining step; plain additions would change nothing visible
                // but could take billions of steps. Add them up in one go.
                return x + static_cast<double>(count) * step;
            }
            x = x + step;
            --count;
            continue;
        }
        const double first = x + step;
        --count;
        if (count == 0 || first == 0.0 || std::fabs(first) < SMALLEST_FAST ||
            !sameBinade(x, first)) {
            x = first;
            continue;
        }
        // `first` came from an addition inside its binade: the increment is settled.
        const double second = first + step;
        --count;
        if (!sameBinade(first, second)) {
            x = second;
            continue;
        }
        const double delta = second - first;  // exact: both are multiples of u in one binade
        if (delta == 0.0) return second;       // the step is lost in rounding for good
        // The spacing of the binade, u = 2^(exponent - 52), and its reciprocal, built from
        // the exponent bits (normal numbers only: magnitudes below SMALLEST_FAST never get
        // here); multiplying by a power of two is exact.
        const uint64_t exponentBits = (bitsOf(second) >> 52) & 0x7FF;
        const double u = doubleOf((exponentBits - 52) << 52);
        const double perSpacing = doubleOf((2046 - exponentBits + 52) << 52);
        const int64_t magnitude = static_cast<int64_t>(std::fabs(second) * perSpacing);
        const int64_t increment = static_cast<int64_t>(std::fabs(delta) * perSpacing);
        const bool growing = std::signbit(delta) == std::signbit(second);
        // Stay one spacing away from both edges of the binade.
        const int64_t room = growing ? (SIGNIFICAND_TOP - 1) - magnitude
                                     : magnitude - (SIGNIFICAND_BOTTOM + 1);
        int64_t jumps = room > 0 ? room / increment : 0;
        if (jumps > count) jumps = count;
        const int64_t target = growing ? magnitude + jumps * increment : magnitude - jumps * increment;
        x = std::copysign(static_cast<double>(target) * u, second);
        count -= jumps;
    }
    return x;
}
