// The key card (F1 or H): the keys, the mouse and the model, drawn as text with SDL_ttf
// over the frame in the window, and taken off again after the flip so that the frame's
// own pixels, which still frames and screenshots use, are never changed by it.
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

#include "app/window/key_card_lines.h"

struct _TTF_Font;

// IFSVIEW_FONT names a TrueType file to use instead of the ones looked for.
constexpr const char* FONT_VARIABLE = "IFSVIEW_FONT";

class KeyCard {
public:
    KeyCard() = default;
    KeyCard(const KeyCard&) = delete;
    KeyCard& operator=(const KeyCard&) = delete;
    ~KeyCard();

    // Shows the card, or hides it. The font is opened the first time; without one the card
    // stays hidden and the key list is printed on standard error instead, with why.
    void toggle();
    bool shown() const { return shown_; }

    // Draws the card over the top left of the frame in screen, keeping the pixels it
    // covers for restore().
    void drawOver(SDL_Surface* screen, const std::vector<KeyCardLine>& lines);
    // Puts back what drawOver covered.
    void restore(SDL_Surface* screen);

private:
    bool openFont();
    void build(const SDL_PixelFormat* format, const std::vector<KeyCardLine>& lines);

    bool shown_ = false;
    bool fontTried_ = false;
    _TTF_Font* font_ = nullptr;
    std::string fontProblem_;
    std::vector<KeyCardLine> builtLines_;
    SDL_Surface* card_ = nullptr;
    SDL_Rect covered_{0, 0, 0, 0};
    std::vector<unsigned char> coveredPixels_;
};
