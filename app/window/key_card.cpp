/*
 * Shows a translucent text panel over a finished frame and takes it off again. toggle() opens the
 * font on first use and flips the visible state. While shown, drawOver() has build() render the
 * text into a cached surface whenever the lines change, saves the pixels underneath and blits the
 * panel on top; restore() copies those pixels back. One saved rectangle is held, so each
 * drawOver() needs its restore() on the same surface before the next frame.
 */
#include "app/window/key_card.h"

#include <SDL_ttf.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/window/viewer_controls.h"

namespace {

// Debian's fonts-dejavu-core.
const char* const FONT_PATHS[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
};
constexpr int FONT_POINTS = 14;
constexpr int MARGIN = 10, PADDING = 10, COLUMN_GAP = 16;
constexpr Uint8 CARD_ALPHA = 215;

const SDL_Color HEADING{255, 214, 120, 0};
const SDL_Color KEYS{170, 215, 255, 0};
const SDL_Color TEXT{235, 235, 235, 0};

// Empty text and a failed measurement both count as width 0, so such a line just does not widen
// its column.
int textWidth(TTF_Font* font, const std::string& text) {
    int w = 0, h = 0;
    if (text.empty() || TTF_SizeUTF8(font, text.c_str(), &w, &h) != 0) return 0;
    return w;
}

// Renders to a temporary surface with per-pixel alpha, which this function owns and frees. Text
// that cannot be rendered is left out, and the rest of the card still appears.
void drawText(TTF_Font* font, SDL_Surface* onto, const std::string& text, int x, int y,
              SDL_Color colour) {
    if (text.empty()) return;
    SDL_Surface* rendered = TTF_RenderUTF8_Blended(font, text.c_str(), colour);
    if (!rendered) return;
    SDL_Rect at{static_cast<Sint16>(x), static_cast<Sint16>(y), 0, 0};
    SDL_BlitSurface(rendered, nullptr, onto, &at);
    SDL_FreeSurface(rendered);
}

}  // namespace

KeyCard::~KeyCard() {
    if (card_) SDL_FreeSurface(card_);
    // The font goes before TTF_Quit, which shuts down the library it belongs to.
    if (font_) TTF_CloseFont(font_);
    if (fontTried_ && TTF_WasInit()) TTF_Quit();
}

bool KeyCard::openFont() {
    if (fontTried_) return font_ != nullptr;
    // Set before the attempt, so a failure is remembered too: later calls return false at once and
    // fontProblem_ keeps its reason.
    fontTried_ = true;
    if (!TTF_WasInit() && TTF_Init() != 0) {
        fontProblem_ = std::string("SDL_ttf does not start: ") + TTF_GetError();
        return false;
    }
    std::vector<std::string> paths;
    const char* named = std::getenv(FONT_VARIABLE);
    // A variable that is set but empty counts as unset. A named font is the sole candidate: if it
    // does not open, the built-in paths are not tried.
    if (named && *named)
        paths.push_back(named);
    else
        paths.assign(std::begin(FONT_PATHS), std::end(FONT_PATHS));
    for (const std::string& path : paths) {
        font_ = TTF_OpenFont(path.c_str(), FONT_POINTS);
        if (font_) return true;
    }
    fontProblem_ = named && *named
                       ? std::string("the font ") + named + " (" + FONT_VARIABLE + ") does not open"
                       : std::string("no font: ") + FONT_PATHS[0] +
                             " is missing (Debian's fonts-dejavu-core; " + FONT_VARIABLE +
                             " may name another TrueType file)";
    return false;
}

void KeyCard::toggle() {
    // Hiding keeps card_ and builtLines_, so showing the same lines again needs no new rendering.
    if (shown_) {
        shown_ = false;
        return;
    }
    if (!openFont()) {
        std::fprintf(stderr, "ifsview: the key card cannot be drawn, %s; the keys:\n%s",
                     fontProblem_.c_str(), keyListText().c_str());
        std::fflush(stderr);
        return;
    }
    shown_ = true;
}

// Needs an open font_, which drawOver checks first. If the surface cannot be made, card_ stays
// null and the next drawOver tries again.
void KeyCard::build(const SDL_PixelFormat* format, const std::vector<KeyCardLine>& lines) {
    if (card_) SDL_FreeSurface(card_);
    card_ = nullptr;
    builtLines_ = lines;
    int left = 0, right = 0;
    for (const KeyCardLine& line : lines) {
        if (line.right.empty()) continue;  // headings and gaps span both columns
        left = std::max(left, textWidth(font_, line.left));
        right = std::max(right, textWidth(font_, line.right));
    }
    // Headings are measured apart from the left column, so a long one widens the card without
    // pushing the right column away.
    int heading = 0;
    for (const KeyCardLine& line : lines)
        if (line.right.empty()) heading = std::max(heading, textWidth(font_, line.left));
    const int row = TTF_FontLineSkip(font_);
    // With left 100, right 250 and heading 120 the width is max(100 + 16 + 250, 120) + 20 = 386.
    const int width = std::max(left + COLUMN_GAP + right, heading) + 2 * PADDING;
    const int height = static_cast<int>(lines.size()) * row + 2 * PADDING;
    // The screen's own masks spare a pixel conversion at every blit. The alpha mask is 0 because
    // SDL 1.2 ignores the whole-surface alpha set below on a surface with an alpha channel.
    card_ = SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, format->BitsPerPixel, format->Rmask,
                                 format->Gmask, format->Bmask, 0);
    if (!card_) return;
    SDL_FillRect(card_, nullptr, SDL_MapRGB(card_->format, 24, 26, 30));
    int y = PADDING;
    for (const KeyCardLine& line : lines) {
        if (line.right.empty()) {
            drawText(font_, card_, line.left, PADDING, y, HEADING);
        } else {
            drawText(font_, card_, line.left, PADDING, y, KEYS);
            drawText(font_, card_, line.right, PADDING + left + COLUMN_GAP, y, TEXT);
        }
        y += row;
    }
    SDL_SetAlpha(card_, SDL_SRCALPHA, CARD_ALPHA);
}

void KeyCard::drawOver(SDL_Surface* screen, const std::vector<KeyCardLine>& lines) {
    // Cleared before any early return, so that a frame without a card leaves restore() nothing to
    // do.
    covered_ = {0, 0, 0, 0};
    // The saving and restoring below copy 4 bytes a pixel, so other depths get no card.
    if (!shown_ || !font_ || screen->format->BytesPerPixel != 4) return;
    // The sizes are compared first because this form of std::equal would read past the end of a
    // shorter builtLines_.
    if (!card_ || lines.size() != builtLines_.size() ||
        !std::equal(lines.begin(), lines.end(), builtLines_.begin(),
                    [](const KeyCardLine& a, const KeyCardLine& b) {
                        return a.left == b.left && a.right == b.right;
                    }))
        build(screen->format, lines);
    if (!card_) return;
    // A card too big for the frame is cut at the right and bottom: a 640-pixel-wide screen leaves
    // it at most 630.
    const int width = std::min(card_->w, screen->w - MARGIN);
    const int height = std::min(card_->h, screen->h - MARGIN);
    if (width <= 0 || height <= 0) return;
    covered_ = {MARGIN, MARGIN, static_cast<Uint16>(width), static_cast<Uint16>(height)};

    // Saved rows are packed without gaps, while the screen's rows lie pitch bytes apart, hence the
    // copy row by row.
    const size_t rowBytes = 4 * static_cast<size_t>(width);
    coveredPixels_.resize(rowBytes * static_cast<size_t>(height));
    if (SDL_MUSTLOCK(screen)) SDL_LockSurface(screen);
    const auto* pixels = static_cast<const unsigned char*>(screen->pixels);
    for (int y = 0; y < height; ++y)
        std::memcpy(&coveredPixels_[rowBytes * static_cast<size_t>(y)],
                    pixels + static_cast<size_t>(MARGIN + y) * screen->pitch + 4 * MARGIN, rowBytes);
    // Unlocked before the blit, since SDL does not allow blitting to a locked surface.
    if (SDL_MUSTLOCK(screen)) SDL_UnlockSurface(screen);

    SDL_Rect source{0, 0, static_cast<Uint16>(width), static_cast<Uint16>(height)};
    // SDL_BlitSurface writes the clipped rectangle back into its argument, so it gets a copy and
    // covered_ stays as saved.
    SDL_Rect at = covered_;
    SDL_BlitSurface(card_, &source, screen, &at);
}

void KeyCard::restore(SDL_Surface* screen) {
    if (covered_.w == 0 || covered_.h == 0) return;
    const size_t rowBytes = 4 * static_cast<size_t>(covered_.w);
    if (SDL_MUSTLOCK(screen)) SDL_LockSurface(screen);
    auto* pixels = static_cast<unsigned char*>(screen->pixels);
    for (int y = 0; y < covered_.h; ++y)
        std::memcpy(pixels + static_cast<size_t>(covered_.y + y) * screen->pitch + 4 * covered_.x,
                    &coveredPixels_[rowBytes * static_cast<size_t>(y)], rowBytes);
    if (SDL_MUSTLOCK(screen)) SDL_UnlockSurface(screen);
    // Forgotten once restored, so a second call cannot put old pixels over a newer frame.
    covered_ = {0, 0, 0, 0};
}
