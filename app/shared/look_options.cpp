/*
 * Parses the look options one by one into a LookOptions and later applies them to the mesh and to
 * the global frame settings. Each parser leaves its option unchanged when it refuses the text.
 * Because options may come in any order, rules between them wait for checkLookOptions, which is
 * meant to run once all are parsed. User text is passed through escapeBytes before it goes into a
 * message.
 */
#include "app/shared/look_options.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "io/console/escaped_text.h"
#include "render/frame_look.h"
#include "render/smooth_shading.h"
#include "scene/mesh.h"
#include "scene/mesh_look.h"

namespace {

struct NamedColour {
    const char* name;
    uint32_t rgb;
};
constexpr NamedColour BACKGROUND_NAMES[] = {
    {"black", 0x000000}, {"white", 0xFFFFFF},     {"grey", 0x808080},     {"gray", 0x808080},
    {"darkgrey", 0x404040}, {"darkgray", 0x404040}, {"lightgrey", 0xC0C0C0}, {"lightgray", 0xC0C0C0},
};

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string parseColourMode(const std::string& text, LookOptions& options) {
    if (text == "auto")
        options.colour = ColourMode::Auto;
    else if (text == "grey")
        options.colour = ColourMode::Grey;
    else
        return "bad --color '" + escapeBytes(text) + "' (auto or grey)";
    return "";
}

std::string parseShadeMode(const std::string& text, LookOptions& options) {
    if (text == "flat")
        options.shade = ShadeMode::Flat;
    else if (text == "smooth")
        options.shade = ShadeMode::Smooth;
    else
        return "bad --shade '" + escapeBytes(text) + "' (flat or smooth)";
    return "";
}

std::string parseCrease(const std::string& text, LookOptions& options) {
    const std::string refusal = "bad --crease '" + escapeBytes(text) + "' (degrees from 0 to 180)";
    // strtod skips leading blanks and reads nothing from an empty text, so both are refused before
    // it is called.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return refusal;
    char* end = nullptr;
    const double degrees = std::strtod(text.c_str(), &end);
    // The range test is written as a negation so that "nan", which strtod accepts, fails it too.
    // Trailing text such as "30x" leaves end short of the terminator.
    if (*end != '\0' || !(degrees >= 0.0 && degrees <= 180.0)) return refusal;
    options.creaseDegrees = degrees;
    // Remembered separately because a given 60 looks the same as the default of 60.
    options.creaseGiven = true;
    return "";
}

std::string parsePointSize(const std::string& text, LookOptions& options) {
    int size = 0;
    for (const char c : text) {
        // Testing size before the next digit is added stops long input before the int can
        // overflow. Zero then serves as the mark of a refused text.
        if (c < '0' || c > '9' || size > MAX_POINT_SIZE) {
            size = 0;
            break;
        }
        size = size * 10 + (c - '0');
    }
    // The length limit also refuses padded numbers such as "0005".
    if (text.empty() || text.size() > 3 || size < 1 || size > MAX_POINT_SIZE)
        return "bad --point-size '" + escapeBytes(text) + "' (pixels from 1 to " + std::to_string(MAX_POINT_SIZE) +
               ")";
    options.pointSize = size;
    return "";
}

std::string parseBackground(const std::string& text, LookOptions& options, bool transparentAllowed) {
    if (text == "transparent") {
        if (!transparentAllowed)
            return "--background transparent is for ifsrender's pictures; the window's background is a "
                   "colour (#rrggbb, or " +
                   backgroundNames() + ")";
        options.transparent = true;
        return "";
    }
    for (const NamedColour& named : BACKGROUND_NAMES)
        if (text == named.name) {
            options.background = named.rgb;
            return "";
        }
    if (text.size() == 7 && text[0] == '#') {
        uint32_t rgb = 0;
        bool digits = true;
        for (size_t i = 1; i < 7; ++i) {
            // A bad digit is shifted in as 0 and remembered in digits, so the -1 never reaches the
            // colour. For "#FF8000" the six shifts build 0xFF8000.
            const int d = hexDigit(text[i]);
            digits = digits && d >= 0;
            rgb = rgb << 4 | static_cast<uint32_t>(d < 0 ? 0 : d);
        }
        if (digits) {
            options.background = rgb;
            return "";
        }
    }
    return "bad --background '" + escapeBytes(text) + "' (#rrggbb, or " + backgroundNames() +
           (transparentAllowed ? ", or transparent)" : ")");
}

std::string backgroundNames() {
    std::string names;
    for (const NamedColour& named : BACKGROUND_NAMES)
        names += (names.empty() ? "" : ", ") + std::string(named.name);
    return names;
}

std::string checkLookOptions(const LookOptions& options) {
    if (options.creaseGiven && options.shade != ShadeMode::Smooth)
        return "--crease sets which edges smooth shading keeps; it needs --shade smooth";
    return "";
}

std::string applyLookToMesh(Mesh& mesh, const LookOptions& options) {
    // Dropping the colours changes the mesh itself, so going back to Auto needs the mesh loaded
    // again.
    if (options.colour == ColourMode::Grey) {
        mesh.look.triangleColours = {};
        mesh.look.pointColours = {};
    }
    if (options.shade == ShadeMode::Smooth && !prepareSmoothShading(mesh, options.creaseDegrees))
        return "no memory for smooth shading; the mesh is drawn flat";
    return "";
}

void applyLookToFrames(const LookOptions& options, int scale) {
    g_frameLook.background = options.background;
    // With a point size of 2 and a scale of 3 the squares are drawn 6 pixels wide, which is 2 once
    // the picture is reduced.
    g_frameLook.pointSize = options.pointSize * scale;
}
