// Two doubles side by side, lane 0 and lane 1: the two edges of a row walk, the two
// divisions of a shade. Where the target has SSE2 (x86-64, and wasm through emscripten's
// SSE2 emulation) a pair is one vector register; elsewhere it is two plain doubles that go
// through the same IEEE operations lane by lane, so every target gives the same bits.
#pragma once

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The walk's clamp of a column to [0, upper] before truncation, as the vector max and min
// do it: max(x, 0) is 0 unless x > 0 (so NaN gives 0), min(m, upper) is upper unless
// m < upper. Kept for every target so that the vector form can be checked against it.
inline int32_t clampedColumn(double x, double upper) {
    const double atLeastZero = x > 0.0 ? x : 0.0;
    return static_cast<int32_t>(atLeastZero < upper ? atLeastZero : upper);
}

// The two clamped columns of a pair, lane 0 first.
struct ColumnPair {
    int32_t lane0, lane1;
};

#if defined(__SSE2__)

using DoublePair = __m128d;

inline DoublePair pairOf(double lane0, double lane1) {
    return _mm_set_pd(lane1, lane0);
}
inline DoublePair pairOfBoth(double value) {
    return _mm_set1_pd(value);
}
inline DoublePair loadPair(const double* from) {
    return _mm_loadu_pd(from);
}
inline void storePair(double* to, DoublePair pair) {
    _mm_storeu_pd(to, pair);
}
inline double lane0(DoublePair pair) {
    return _mm_cvtsd_f64(pair);
}
inline double lane1(DoublePair pair) {
    return _mm_cvtsd_f64(_mm_unpackhi_pd(pair, pair));
}
inline DoublePair sqrtPair(DoublePair pair) {
    return _mm_sqrt_pd(pair);
}
inline ColumnPair clampedColumns(DoublePair x, double upper) {
    const __m128i columns =
        _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(x, _mm_setzero_pd()), _mm_set1_pd(upper)));
    return {_mm_cvtsi128_si32(columns), _mm_cvtsi128_si32(_mm_srli_si128(columns, 4))};
}

#else

struct DoublePair {
    double lane[2];
};

inline DoublePair pairOf(double lane0, double lane1) {
    return {{lane0, lane1}};
}
inline DoublePair pairOfBoth(double value) {
    return {{value, value}};
}
inline DoublePair loadPair(const double* from) {
    return {{from[0], from[1]}};
}
inline void storePair(double* to, DoublePair pair) {
    to[0] = pair.lane[0];
    to[1] = pair.lane[1];
}
inline double lane0(DoublePair pair) {
    return pair.lane[0];
}
inline double lane1(DoublePair pair) {
    return pair.lane[1];
}
inline DoublePair operator+(DoublePair a, DoublePair b) {
    return {{a.lane[0] + b.lane[0], a.lane[1] + b.lane[1]}};
}
inline DoublePair operator-(DoublePair a, DoublePair b) {
    return {{a.lane[0] - b.lane[0], a.lane[1] - b.lane[1]}};
}
inline DoublePair operator*(DoublePair a, DoublePair b) {
    return {{a.lane[0] * b.lane[0], a.lane[1] * b.lane[1]}};
}
inline DoublePair operator/(DoublePair a, DoublePair b) {
    return {{a.lane[0] / b.lane[0], a.lane[1] / b.lane[1]}};
}
inline DoublePair operator-(double a, DoublePair b) {
    return pairOfBoth(a) - b;
}
inline DoublePair sqrtPair(DoublePair pair) {
    return {{std::sqrt(pair.lane[0]), std::sqrt(pair.lane[1])}};
}
inline ColumnPair clampedColumns(DoublePair x, double upper) {
    return {clampedColumn(x.lane[0], upper), clampedColumn(x.lane[1], upper)};
}

#endif
