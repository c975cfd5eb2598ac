/*
 * Composes the two-column text of the key card from the control list, a mesh, the frame size and
 * an optional frame rate. Nothing is kept between calls, so the caller compares the result with
 * the lines it last drew. The box is measured afresh over every vertex, which makes the cost of a
 * call grow with the mesh.
 */
#include "app/window/key_card_lines.h"

#include <cmath>
#include <cstdio>

#include "app/window/frame_rate.h"
#include "app/window/viewer_controls.h"
#include "scene/mesh.h"

namespace {

// Long names are cut shorter than in the caption: the card is a few hundred pixels wide.
constexpr size_t MAX_CARD_NAME = 48;

// Four significant digits: 12.3456 becomes 12.35 and 1234567 becomes 1.235e+06.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", value);
    return text;
}

}  // namespace

std::string meshBoxText(const Mesh& mesh) {
    bool any = false;
    double lo[3] = {}, hi[3] = {};
    for (uint32_t i = 0; i < mesh.vertexCount; ++i) {
        const Vector3& v = mesh.worldVertices[i];
        const double c[3] = {v.x, v.y, v.z};
        // One bad coordinate drops the whole vertex.
        if (!std::isfinite(c[0]) || !std::isfinite(c[1]) || !std::isfinite(c[2])) continue;
        for (int k = 0; k < 3; ++k) {
            // The first finite vertex seeds both bounds. Starting from 0 would stretch the box to
            // the origin: x from 5 to 7 would measure 7, not 2.
            lo[k] = any ? std::fmin(lo[k], c[k]) : c[k];
            hi[k] = any ? std::fmax(hi[k], c[k]) : c[k];
        }
        any = true;
    }
    if (!any) return "empty";
    return number(hi[0] - lo[0]) + " x " + number(hi[1] - lo[1]) + " x " + number(hi[2] - lo[2]);
}

std::vector<KeyCardLine> keyCardLines(const Mesh& mesh, int width, int height,
                                      std::optional<uint32_t> framesPerSecond) {
    std::vector<KeyCardLine> lines;
    lines.push_back({"Keys and mouse", ""});
    for (const ControlHelp& help : controlHelp()) lines.push_back({help.keys, help.action});
    // An empty right side makes this a heading without text, which draws as a blank row.
    lines.push_back({"", ""});
    lines.push_back({"model", displayedName(mesh.name, MAX_CARD_NAME)});
    if (mesh.look.pointCloud)
        lines.push_back({"points", std::to_string(mesh.vertexCount)});
    else
        lines.push_back({"triangles", std::to_string(mesh.triangleCount)});
    lines.push_back({"size", meshBoxText(mesh) + " (world units)"});
    std::string window = std::to_string(width) + " x " + std::to_string(height);
    if (framesPerSecond) window += ", " + std::to_string(*framesPerSecond) + " frames/s";
    lines.push_back({"window", window});
    return lines;
}
