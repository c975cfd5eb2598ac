// t = k / n for short spans, each quotient computed once by the same division that the
// span fill would make, so that the fill reads t instead of dividing again.
#pragma once

namespace span_parameters {

// Spans of n = hi - lo up to this many steps use the table.
constexpr int SHORT_SPAN_LIMIT = 128;

// Row n holds t for k = 0 .. n, padded with zeros to whole groups of four.
constexpr int paddedLength(int n) {
    return (n + 1 + 3) / 4 * 4;
}

constexpr int tableLength() {
    int total = 0;
    for (int n = 1; n <= SHORT_SPAN_LIMIT; ++n) total += paddedLength(n);
    return total;
}

struct Table {
    int offset[SHORT_SPAN_LIMIT + 1];
    double values[tableLength()];
    Table();
};

extern const Table g_table;

// The quotients k / n for k = 0 .. n, for 1 <= n <= SHORT_SPAN_LIMIT.
inline const double* row(int n) {
    return g_table.values + g_table.offset[n];
}

}  // namespace span_parameters
