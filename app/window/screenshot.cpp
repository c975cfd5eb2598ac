/*
 * Saves a surface as a numbered PNG and derives the file's base name from the model's. The pixels
 * are read and encoded in memory first, so a failed encoding creates no file and leaves the
 * caller's counter alone.
 */
#include "app/window/screenshot.h"

#include <vector>

#include "app/shared/offscreen_frame.h"
#include "io/output/numbered_file.h"
#include "io/output/png_writer.h"

namespace {

constexpr size_t MAX_BASE_NAME = 64;

bool keptInName(unsigned char c) {
    // Ranges are spelled out so that the locale cannot let other bytes through.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_' || c == '.';
}

}  // namespace

std::string screenshotBaseName(const char* modelName) {
    std::string base;
    for (const char* c = modelName ? modelName : ""; *c && base.size() < MAX_BASE_NAME; ++c) {
        // Dots are dropped only while nothing has been kept: "..a/b.off" becomes "a_b.off".
        if (base.empty() && *c == '.') continue;
        base += keptInName(static_cast<unsigned char>(*c)) ? *c : '_';
    }
    return base.empty() ? "ifsview" : base;
}

std::string saveScreenshot(SDL_Surface* surface, const std::string& folder,
                           const std::string& base, uint64_t& next) {
    const std::vector<unsigned char> rgb = readSurfaceRgb(surface);
    std::string png, reason;
    if (!encodePng(rgb.data(), surface->w, surface->h, png, reason))
        return "ifsview: " + base + ".png: " + reason + "\n";
    NumberedFile file;
    if (!writeNumberedFile(folder, base, "png", png, next, file))
        return "ifsview: " + file.path + ": " + file.reason + "\n";
    return "ifsview: screenshot " + file.path + "\n";
}
