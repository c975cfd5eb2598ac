#include "app/shared/view_direction.h"

#include <cmath>
#include <cstdlib>

#include "app/shared/orbit.h"

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal number: an optional sign, digits with at most one point among them.
bool parseDecimal(const std::string& text, double& value) {
    size_t at = 0, digits = 0;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    while (at < text.size() && isDigit(text[at])) ++at, ++digits;
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && isDigit(text[at])) ++at, ++digits;
    }
    if (digits == 0 || at != text.size() || text.size() > 32) return false;
    // Only digits, a sign and a point: strtod reads them alike in the C locale.
    value = std::strtod(text.c_str(), nullptr);
    return std::isfinite(value);
}

}  // namespace

std::string parseViewDirection(const std::string& text, ViewDirection& direction) {
    if (text == "front") {
        direction = {0.0, 0.0, 1.0};
        return "";
    }
    if (text == "iso") {
        direction = {1.0, 1.0, 1.0};
        return "";
    }
    if (text == "top") {
        direction = {0.0, 1.0, 0.0};
        return "";
    }
    const std::string refused =
        "bad view '" + text + "' (front, iso, top, or x,y,z: three numbers, not all zero)";
    const size_t first = text.find(',');
    const size_t second = first == std::string::npos ? first : text.find(',', first + 1);
    if (second == std::string::npos || text.find(',', second + 1) != std::string::npos)
        return refused;
    ViewDirection parsed;
    if (!parseDecimal(text.substr(0, first), parsed.x) ||
        !parseDecimal(text.substr(first + 1, second - first - 1), parsed.y) ||
        !parseDecimal(text.substr(second + 1), parsed.z))
        return refused;
    if (parsed.x == 0.0 && parsed.y == 0.0 && parsed.z == 0.0) return refused;
    // Very small or very large components would make the length overflow or vanish.
    Vector3 world{parsed.x, parsed.y, parsed.z};
    const double size = length(world);
    if (!(size > 0.0) || !std::isfinite(size) || !(1.0 / size > 0.0) || !std::isfinite(1.0 / size))
        return refused;
    direction = parsed;
    return "";
}

std::string placeViewCamera(const Mesh& mesh, const ViewDirection& direction, Camera& camera) {
    Vector3 centre;
    if (!meshCentre(mesh, centre)) return "cannot place the view: the mesh has no vertex";
    // 0 - v rather than -v, so that no zero comes out negative: the front view of a
    // centred mesh is the starting camera bit for bit.
    Vector3 w{direction.x, direction.y, 0.0 - direction.z};
    normalize(w);
    camera.position = {w.x * VIEW_DISTANCE + centre.x, w.y * VIEW_DISTANCE + centre.y,
                       w.z * VIEW_DISTANCE + centre.z};
    camera.setForward(0.0 - w.x, 0.0 - w.y, 0.0 - w.z);
    if (w.x == 0.0 && w.z == 0.0)
        camera.setUp(0.0, 0.0, 1.0);
    else
        camera.setUp(0.0 - w.y * w.x, 1.0 - w.y * w.y, 0.0 - w.y * w.z);
    return "";
}
