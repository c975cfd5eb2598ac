// drawSpan and depthToCell: clamping, 1/z depth interpolation, the strict unsigned
// depth test, and the addressing of pixels by the surface's pitch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "reference_raster.h"
#include "render_fixture.h"
#include "render/span.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

TEST(DepthToCell, TruncatesAndSaturates) {
    struct Case {
        double z;
        uint32_t cell;
    };
    const Case cases[] = {
        {10.0, 10u},
        {10.999999, 10u},
        {92.999999999999986, 92u},
        {1999999999.9, 1999999999u},
        {4294967295.0, 4294967295u},
        {4294967295.9, 4294967295u},
        {4294967296.0, 0xFFFFFFFFu},  // 2^32 would wrap to 0 if converted modulo 2^32
        {6000000000.0, 0xFFFFFFFFu},
        {1e300, 0xFFFFFFFFu},
        {INF, 0xFFFFFFFFu},
        {NaN, 0xFFFFFFFFu},
        {-0.5, 0u},
        {-7.0, 0u},
    };
    for (const Case& c : cases) EXPECT_EQ(depthToCell(c.z), c.cell) << "z = " << c.z;
}

// One span drawn on a cleared frame: which columns of its row are drawn, with which depths.
struct SpanCase {
    const char* what;
    int32_t xA, y, xB;
    double zA, zB;
    int lo, hi;                      // drawn columns; lo > hi for none
    std::vector<uint32_t> depthsAt;  // pairs of column and expected depth
};

TEST(DrawSpan, ColumnsAndDepthsOnAClearedRow) {
    const SpanCase cases[] = {
        {"row -1 is off the screen", 10, -1, 20, 10.0, 20.0, 1, 0, {}},
        {"row 480 is off the screen", 10, 480, 20, 10.0, 20.0, 1, 0, {}},
        {"one column", 100, 7, 100, 10.0, 20.0, 1, 0, {}},
        {"both ends left of the screen", -50, 7, -10, 10.0, 20.0, 1, 0, {}},
        {"both ends right of the screen", 700, 7, 650, 10.0, 20.0, 1, 0, {}},
        {"two pixels", 10, 7, 11, 10.0, 20.0, 10, 11, {10, 10, 11, 20}},
        {"two pixels reversed", 11, 7, 10, 20.0, 10.0, 10, 11, {10, 10, 11, 20}},
        // The off-screen end's depth moves with its clamped column.
        {"clamped left end", -100, 7, 100, 10.0, 20.0, 0, 100, {0, 10, 50, 13, 100, 20}},
        {"clamped right end", 600, 7, 900, 10.0, 20.0, 600, 639, {600, 10, 639, 20}},
        {"whole row", -5, 0, 5000, 30.0, 30.0, 0, 639, {0, 30, 639, 30}},
        {"last row", 0, 479, 3, 10.0, 10.0, 0, 3, {0, 10, 3, 10}},
        {"five pixels", 0, 7, 4, 10.0, 20.0, 0, 4, {0, 10, 1, 11, 2, 13, 3, 16, 4, 20}},
        {"five pixels reversed", 4, 7, 0, 20.0, 10.0, 0, 4, {0, 10, 1, 11, 2, 13, 3, 16, 4, 20}},
        // 1.0 / (1.0 / 93.0) is just below 93.
        {"integral end depth one below", 10, 7, 11, 93.0, 93.0, 10, 11, {10, 92, 11, 92}},
        {"extreme columns", INT32_MIN, 7, INT32_MAX, 50.0, 50.0, 0, 639, {0, 50, 639, 50}},
    };
    for (const SpanCase& c : cases) {
        SCOPED_TRACE(c.what);
        // One row more than the screen, so that a write to row 480 would show.
        OffscreenTarget target(SCREEN_WIDTH, SCREEN_HEIGHT + 1);
        drawSpan(c.xA, c.y, c.xB, c.zA, c.zB, 200, 100, 50);
        if (c.lo > c.hi) {
            EXPECT_TRUE(nothingDrawn());
            for (int x = 0; x < SCREEN_WIDTH; ++x) {
                ASSERT_EQ(target.pixel(x, 0), 0u) << x;
                ASSERT_EQ(target.pixel(x, SCREEN_HEIGHT), 0u) << x;
            }
            continue;
        }
        const RowExtent extent = drawnExtent(c.y);
        EXPECT_EQ(extent.lo, c.lo);
        EXPECT_EQ(extent.hi, c.hi);
        for (int x = c.lo; x <= c.hi; ++x) EXPECT_EQ(target.pixel(x, c.y), 0x00C86432u) << x;
        for (size_t i = 0; i + 1 < c.depthsAt.size(); i += 2) {
            const int column = static_cast<int>(c.depthsAt[i]);
            EXPECT_EQ(OffscreenTarget::depth(column, c.y), c.depthsAt[i + 1]) << column;
        }
        // Nothing outside the span's row.
        for (int y = 0; y < SCREEN_HEIGHT; ++y) {
            if (y != c.y) {
                ASSERT_TRUE(drawnExtent(y).empty()) << "row " << y;
            }
        }
    }
}

TEST(DrawSpan, DepthTestIsStrictAndUnsigned) {
    OffscreenTarget target;
    // Of two coincident spans the first drawn stays.
    drawSpan(10, 5, 20, 40.0, 40.0, 255, 0, 0);
    drawSpan(10, 5, 20, 40.0, 40.0, 0, 255, 0);
    for (int x = 10; x <= 20; ++x) EXPECT_EQ(target.pixel(x, 5), target.mapped(255, 0, 0)) << x;

    // A nearer span replaces it, a farther one does not.
    drawSpan(10, 5, 15, 39.5, 39.5, 0, 0, 255);
    drawSpan(16, 5, 20, 41.0, 41.0, 0, 255, 0);
    EXPECT_EQ(target.pixel(15, 5), target.mapped(0, 0, 255));
    EXPECT_EQ(OffscreenTarget::depth(15, 5), 39u);
    EXPECT_EQ(target.pixel(16, 5), target.mapped(255, 0, 0));
    EXPECT_EQ(OffscreenTarget::depth(16, 5), 40u);
}

TEST(DrawSpan, DepthsAtOrBeyondTheClearValueAreNotDrawn) {
    struct Case {
        double z;
        uint32_t cell;  // what the cell holds before and must still hold after
    };
    const Case cases[] = {
        {2000000000.5, DEPTH_CLEAR},  // truncates to the clear value itself
        {2000000001.0, DEPTH_CLEAR},
        {3000000000.0, DEPTH_CLEAR},  // above 2^31: a signed comparison would draw it
        {5000000000.0, 0xFFFFFFFFu},  // 2^32 or more is stored as 0xFFFFFFFF, never below a cell
        {INF, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.z);
        OffscreenTarget target;
        target.clear(0, c.cell);
        drawSpan(0, 3, 639, c.z, c.z, 255, 255, 255);
        EXPECT_TRUE(nothingDrawn(c.cell));
        EXPECT_EQ(target.pixel(320, 3), 0u);
    }
    // Just below the clear value is drawn.
    OffscreenTarget target;
    drawSpan(0, 3, 1, 1999999990.0, 1999999990.0, 255, 255, 255);
    EXPECT_EQ(OffscreenTarget::depth(0, 3), 1999999990u);
}

TEST(DrawSpan, UsesTheSurfaceFormatAndPitch) {
    // A 700-pixel-wide surface in blue-green-red order: rows are 2800 bytes apart, while
    // the depth buffer keeps its 640-cell rows.
    OffscreenTarget target(700, 480, 32, 0x000000FFu, 0x0000FF00u, 0x00FF0000u);
    ASSERT_EQ(target.surface->pitch, 2800);
    drawSpan(630, 5, 700, 10.0, 10.0, 0x11, 0x22, 0x33);
    for (int x = 630; x <= 639; ++x) {
        EXPECT_EQ(target.pixel(x, 5), 0x00332211u) << x;
        EXPECT_EQ(g_depthBuffer[5 * 640 + x], 10u) << x;
    }
    EXPECT_EQ(target.pixel(640, 5), 0u);  // the surface's own extra columns are never drawn
    EXPECT_EQ(target.pixel(629, 5), 0u);
    EXPECT_EQ(target.pixel(630, 4), 0u);
    EXPECT_EQ(target.pixel(630, 6), 0u);
}

// ---------------------------------------------------------------------------------------
// The span fill of the plain reference (reference_raster.cpp), one pixel after the other.
// Many random spans through both must leave identical frames: this holds any faster
// arrangement of the inner loop to the same pixels and depths.
TEST(DrawSpan, MatchesThePlainLoopOnRandomSpans) {
    std::mt19937 random(20240611);
    auto between = [&](int lo, int hi) { return lo + static_cast<int>(random() % (hi - lo + 1)); };
    // Depths from a few coarse values make coincident and equal depths common; the
    // fine ones exercise the truncation.
    auto depth = [&]() {
        switch (random() % 4) {
            case 0: return 5.0 + between(0, 20);
            case 1: return 5.0 + between(0, 1000000) / 997.0;
            case 2: return 1000.0 + between(0, 1000000) * 3.7;
            default: return 1.0e9 + between(0, 1000000) * 2111.0;
        }
    };

    OffscreenTarget target;
    ReferenceFrame expected;
    for (int i = 0; i < 20000; ++i) {
        int32_t xA = between(-40, 680), xB = between(-40, 680);
        if (i % 3 == 0) xB = xA + between(-6, 6);  // short spans: the ends and any loop tail
        const int32_t y = between(-2, 481);
        const double zA = depth(), zB = depth();
        const int r = between(0, 255), g = between(0, 255), b = between(0, 255);
        drawSpan(xA, y, xB, zA, zB, r, g, b);
        referenceSpan(expected, xA, y, xB, zA, zB, r, g, b);
    }
    EXPECT_TRUE(sameFrame(snapshotOf(expected), target.snapshot()));
}

}  // namespace
