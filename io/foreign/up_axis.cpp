/*
 * Turns the text of an axis into its enum value, which then picks the rotation that brings that
 * axis to +y.
 */
#include "io/foreign/up_axis.h"

std::string parseUpAxis(const std::string& text, UpAxis& axis) {
    static const struct {
        const char* name;
        UpAxis axis;
    } names[] = {{"+x", UpAxis::PlusX}, {"-x", UpAxis::MinusX}, {"+y", UpAxis::PlusY},
                 {"-y", UpAxis::MinusY}, {"+z", UpAxis::PlusZ}, {"-z", UpAxis::MinusZ}};
    // The match is exact, lower case included, and axis keeps its old value when none fits.
    for (const auto& entry : names) {
        if (text == entry.name) {
            axis = entry.axis;
            return "";
        }
    }
    return "bad up axis '" + text + "' (+x, -x, +y, -y, +z or -z)";
}

std::array<double, 3> turnUpright(const std::array<double, 3>& p, UpAxis axis) {
    const double x = p[0], y = p[1], z = p[2];
    switch (axis) {
        case UpAxis::PlusX: return {-y, x, z};   // a quarter turn about z
        case UpAxis::MinusX: return {y, -x, z};
        case UpAxis::PlusY: return {x, y, z};
        case UpAxis::MinusY: return {x, -y, -z};  // a half turn about x
        // (0, 0, 1) becomes (0, 1, 0); swapping y and z without the negation would mirror the
        // model.
        case UpAxis::PlusZ: return {x, z, -y};    // a quarter turn about x
        case UpAxis::MinusZ: return {x, -z, y};
    }
    return p;
}
