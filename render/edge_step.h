// Exact fast-forward of a column stepped by repeated addition.
#pragma once

#include <cstdint>

// The value of x after `count` repeated additions x = x + step, bit for bit, in far
// fewer than `count` operations for large counts.
double stepRepeatedly(double x, double step, int64_t count);
