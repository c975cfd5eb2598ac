// Inputs that fuzzing found troublesome, kept as ordinary cases so that each stays fixed.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "app/globals.h"
#include "render/frame.h"
#include "render/triangle.h"

namespace {

// A 640 x 480 offscreen surface as g_screen, both buffers cleared.
class FuzzRegressionRaster : public testing::Test {
protected:
    void SetUp() override {
        surface_ = SDL_CreateRGBSurface(SDL_SWSURFACE, SCREEN_WIDTH, SCREEN_HEIGHT, 32, 0x00FF0000,
                                        0x0000FF00, 0x000000FF, 0);
        ASSERT_NE(surface_, nullptr) << SDL_GetError();
        previous_ = g_screen;
        g_screen = surface_;
        std::memset(surface_->pixels, 0, static_cast<size_t>(surface_->pitch) * SCREEN_HEIGHT);
        std::fill(g_depthBuffer, g_depthBuffer + DEPTH_CELLS, DEPTH_CLEAR);
    }
    void TearDown() override {
        g_screen = previous_;
        if (surface_) SDL_FreeSurface(surface_);
    }

    // First and last column of row y whose depth cell was written; {640, -1} for none.
    static std::pair<int, int> drawnColumns(int y) {
        int lo = SCREEN_WIDTH, hi = -1;
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            if (g_depthBuffer[y * SCREEN_WIDTH + x] == DEPTH_CLEAR) continue;
            lo = std::min(lo, x);
            hi = x;
        }
        return {lo, hi};
    }

private:
    SDL_Surface* surface_ = nullptr;
    SDL_Surface* previous_ = nullptr;
};

// Found by the rasterizer target: a corner two billion rows above the screen made the fill
// walk every one of those rows, one addition each, before it reached row 0 (about 2.5 s for
// this one triangle). Those rows are now skipped in one go; the case pins what the skip must
// keep exact: the short edge's column on the screen rows is the one that stepping from the
// top corner reaches.
//
// The slope of the short edge is exactly 2^-23 columns per row and the long edge is
// vertical, so every stepped column is exact: on row y the short edge lies at
// 100 + (y + 1999999999) / 2^23 = 338.418..., and the upper part (rows 0 to 299) spans
// columns 100 to 338. A skip that restarted the short edge at either corner's column would
// draw 100 to 100 or 100 to 639 instead.
TEST_F(FuzzRegressionRaster, CornerTwoBillionRowsAboveKeepsTheSteppedColumns) {
    const double top = -2e9;
    const double middleRow = 300.0;
    const double shortEdgeWidth = (middleRow - top) / 8388608.0;  // (300 + 2e9) / 2^23, exact
    const ProjectedVertex p0{100.0, top, 10.0};
    const ProjectedVertex p1{100.0 + shortEdgeWidth, middleRow, 10.0};
    const ProjectedVertex p2{100.0, 400.0, 10.0};

    fillTriangle(p0, p1, p2, 200, 200, 200);

    for (int y : {0, 1, 150, 299, 300}) {
        SCOPED_TRACE(y);
        EXPECT_EQ(drawnColumns(y), std::make_pair(100, 338));
    }
    // The lower part narrows towards the bottom corner; the bottom row is not reached.
    EXPECT_EQ(drawnColumns(399).first, 100);
    EXPECT_LT(drawnColumns(399).second, 110);
    EXPECT_EQ(drawnColumns(400), std::make_pair(SCREEN_WIDTH, -1));
}

}  // namespace
