// The options of ifsview and ifsrender that choose how the model looks: its own colours or
// greys (--color), flat or smooth shading (--shade, --crease), the side of a point cloud's
// squares (--point-size) and the colour of the pixels nothing drew (--background). With
// none of them a file draws as it always has.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class Mesh;

enum class ColourMode {
    Auto,  // the file's colours where it has some
    Grey,  // greys only: a foreign file draws as the IFS file converted from it
};

enum class ShadeMode { Flat, Smooth };

struct LookOptions {
    ColourMode colour = ColourMode::Auto;
    ShadeMode shade = ShadeMode::Flat;
    double creaseDegrees = 60.0;
    bool creaseGiven = false;
    int pointSize = 2;
    std::optional<uint32_t> background;  // 0xRRGGBB; none: black as always
    // --background transparent (ifsrender's PNGs alone): no background colour, and alpha 0
    // where nothing drew.
    bool transparent = false;
};

// Each parses one option's value into options; "" on success, else the line saying why it
// is refused.
std::string parseColourMode(const std::string& text, LookOptions& options);
std::string parseShadeMode(const std::string& text, LookOptions& options);
std::string parseCrease(const std::string& text, LookOptions& options);
std::string parsePointSize(const std::string& text, LookOptions& options);
// #rrggbb (either case), or one of the names backgroundNames() lists; and, where
// transparentAllowed (a picture written with an alpha channel), transparent.
std::string parseBackground(const std::string& text, LookOptions& options, bool transparentAllowed = false);
std::string backgroundNames();

// "" when the options go together, else why not (--crease without --shade smooth).
std::string checkLookOptions(const LookOptions& options);

// After the mesh is loaded: greys only drop its colours; smooth shading gets its normals.
// "" or, where there is no room for the normals, the warning to print (the mesh is then
// drawn flat).
std::string applyLookToMesh(Mesh& mesh, const LookOptions& options);
// Before the first frame: the background and the points' size for every frame, the squares
// drawn scale times as wide in a frame drawn scale times as large as its picture
// (ifsrender --supersample), so that the picture shows them --point-size pixels wide.
void applyLookToFrames(const LookOptions& options, int scale = 1);
