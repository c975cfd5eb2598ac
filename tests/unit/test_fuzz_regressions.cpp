// Inputs that fuzzing found troublesome, kept as ordinary cases so that each stays fixed.
#include <gtest/gtest.h>

#include <utility>

#include "render/triangle.h"
#include "render_fixture.h"

namespace {

// First and last column of row y whose depth cell was written; {640, -1} for none.
std::pair<int, int> drawnColumns(int y) {
    const RowExtent extent = drawnExtent(y);
    return {extent.lo, extent.hi};
}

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
TEST(FuzzRegressionRaster, CornerTwoBillionRowsAboveKeepsTheSteppedColumns) {
    OffscreenTarget target;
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
