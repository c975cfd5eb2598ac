/*
 * Builds the quotient table during static initialisation, its rows packed end to end.
 */
#include "render/span_parameters.h"

namespace span_parameters {

Table::Table() : offset{}, values{} {
    int next = 0;
    for (int n = 1; n <= SHORT_SPAN_LIMIT; ++n) {
        offset[n] = next;
        for (int k = 0; k <= n; ++k) values[next + k] = static_cast<double>(k) / static_cast<double>(n);
        // n = 3 takes 4 cells, n = 4 takes 8.
        next += paddedLength(n);
    }
}

const Table g_table;

}  // namespace span_parameters
