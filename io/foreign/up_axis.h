// Which of a foreign model's axes points up. The viewer's world has y up; a model made
// with another axis up is turned by a proper rotation (no mirroring, so its winding and
// its inside stay as they are) that takes that axis to +y.
#pragma once

#include <array>
#include <string>

enum class UpAxis { PlusX, MinusX, PlusY, MinusY, PlusZ, MinusZ };

// "+x", "-x", "+y", "-y", "+z" or "-z". Returns "" on success, or the reason the text was
// refused.
std::string parseUpAxis(const std::string& text, UpAxis& axis);

// The point turned so that axis points along +y. Every coordinate is moved or negated,
// never computed, so the turn is exact.
std::array<double, 3> turnUpright(const std::array<double, 3>& p, UpAxis axis);
