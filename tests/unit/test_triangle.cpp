// fillTriangle: corner ordering, the rows visited, the columns stepped along the edges,
// the 1/z depths handed to the span fill, and triangles too far out to draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "render/span.h"
#include "render/triangle.h"
#include "reference_raster.h"
#include "render_fixture.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// One drawSpan call.
struct Span {
    int32_t xA, y, xB;
    double zA, zB;
    int r = 200, g = 100, b = 50;
};

// The frame that the given spans draw on a cleared target.
FrameSnapshot frameOfSpans(OffscreenTarget& target, const std::vector<Span>& spans) {
    target.clear();
    for (const Span& s : spans) drawSpan(s.xA, s.y, s.xB, s.zA, s.zB, s.r, s.g, s.b);
    return target.snapshot();
}

FrameSnapshot frameOfTriangle(OffscreenTarget& target, ProjectedVertex a, ProjectedVertex b,
                              ProjectedVertex c) {
    target.clear();
    fillTriangle(a, b, c, 200, 100, 50);
    return target.snapshot();
}

// The rows first..last that hold something, and nothing drawn on any other row.
testing::AssertionResult drawnRowsAre(int first, int last) {
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        const bool inside = y >= first && y <= last;
        if (!inside && !drawnExtent(y).empty())
            return testing::AssertionFailure() << "row " << y << " is drawn";
        if (inside && drawnExtent(y).empty())
            return testing::AssertionFailure() << "row " << y << " is empty";
    }
    return testing::AssertionSuccess();
}

TEST(FillTriangle, WorkedExample) {
    OffscreenTarget target;
    const ProjectedVertex P0{10, 10, 10}, P1{30, 20, 20}, P2{0, 30, 40};
    const FrameSnapshot actual = frameOfTriangle(target, P0, P1, P2);
    // Row 11 is visited with both ends on column 10, which draws nothing.
    EXPECT_TRUE(drawnExtent(11).empty());
    EXPECT_TRUE(drawnRowsAre(12, 29));

    // The calls of the listed rows, with the exact depths of the formulas.
    const std::vector<Span> listed = {
        {10, 11, 10, 800.0 / 77, 200.0 / 19}, {9, 12, 12, 400.0 / 37, 100.0 / 9},
        {6, 19, 26, 800.0 / 53, 200.0 / 11},  {5, 20, 30, 16.0, 20.0},
        {5, 21, 27, 800.0 / 47, 400.0 / 19},  {1, 29, 3, 800.0 / 23, 400.0 / 11},
    };
    const FrameSnapshot expected = frameOfSpans(target, listed);
    for (const Span& s : listed) {
        SCOPED_TRACE(s.y);
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            const int cell = s.y * SCREEN_WIDTH + x;
            ASSERT_EQ(actual.depths[cell], expected.depths[cell]) << "column " << x;
            ASSERT_EQ(actual.pixels[cell], expected.pixels[cell]) << "column " << x;
        }
    }
}

TEST(FillTriangle, CornerOrderDoesNotMatter) {
    OffscreenTarget target;
    const ProjectedVertex corners[][3] = {
        {{10, 10, 10}, {30, 20, 20}, {0, 30, 40}},         // the worked example
        {{10, 10, 10}, {30, 10, 10}, {20, 30, 10}},        // flat top
        {{10, 30, 10}, {30, 30, 10}, {20, 10, 10}},        // flat bottom
        {{-50.5, -20.25, 7}, {700.5, 90.75, 300}, {310.125, 500.5, 12}},
    };
    for (const auto& c : corners) {
        const FrameSnapshot first = frameOfTriangle(target, c[0], c[1], c[2]);
        int order[3] = {0, 1, 2};
        while (std::next_permutation(order, order + 3)) {
            SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2]);
            const FrameSnapshot again =
                frameOfTriangle(target, c[order[0]], c[order[1]], c[order[2]]);
            EXPECT_TRUE(sameFrame(first, again));
        }
    }
}

// Which columns a row covers, for the shapes whose edge columns are easy to follow.
struct RowCheck {
    int y, lo, hi;  // lo > hi: the row holds nothing
};

struct ShapeCase {
    const char* what;
    ProjectedVertex P0, P1, P2;
    int firstRow, lastRow;  // rows holding something
    std::vector<RowCheck> rows;
};

TEST(FillTriangle, RowsAndEdgeColumns) {
    const ShapeCase cases[] = {
        {"flat top: lower part only", {10, 10, 10}, {30, 10, 10}, {20, 30, 10}, 11, 29,
         {{11, 10, 30}, {29, 19, 21}}},
        {"flat bottom given first: upper part only", {10, 30, 10}, {30, 30, 10}, {20, 10, 10}, 12,
         29, {{11, 1, 0}, {29, 11, 29}}},
        // Columns stepped from the top corner's x unchanged, whatever its distance to row 11;
        // row 20 lies on the middle corner and starts the lower part at its x.
        {"first-row columns", {10, 10.5, 10}, {40, 20, 10}, {10, 30, 10}, 12, 29,
         {{11, 1, 0}, {12, 10, 13}, {19, 10, 35}, {20, 10, 40}}},
        {"bottom on row 30 ends at 29", {20, 10, 10}, {10, 30, 10}, {30, 30, 10}, 12, 29, {}},
        {"bottom at 30.5 ends at 30", {20, 10, 10}, {10, 30.5, 10}, {30, 30.5, 10}, 12, 30,
         {{30, 10, 29}}},
        // Truncation toward zero: -0.5 starts at row 1, -1.5 at row 0.
        {"top at -0.5 starts at row 1", {100, -0.5, 10}, {200, -0.5, 10}, {150, 50, 10}, 1, 49,
         {{1, 100, 200}}},
        {"top at -1.5 starts at row 0", {100, -1.5, 10}, {200, -1.5, 10}, {150, 50, 10}, 0, 49,
         {{0, 100, 200}}},
        {"top on row 10 starts at 11", {100, 10, 10}, {200, 10, 10}, {150, 50, 10}, 11, 49,
         {{11, 100, 200}}},
        // Rows and columns off the screen are visited and clamped, not clipped.
        {"wider than the screen", {-1000, 100, 10}, {2000, 100, 10}, {320, 300, 10}, 101, 299,
         {{101, 0, 639}}},
        {"taller than the screen", {-10, -1000.5, 10}, {-10, 2000.5, 10}, {700, 500, 10}, 0, 479,
         {}},
        // Within the 32-bit range: drawn as usual, and the walk ends at the last screen row.
        {"corners at the 32-bit limits", {-2147483648.5, 100, 10}, {2147483647.0, 100, 10},
         {0, 2147483647.0, 10}, 101, 479, {{101, 0, 639}}},
    };
    OffscreenTarget target;
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.what);
        frameOfTriangle(target, c.P0, c.P1, c.P2);
        EXPECT_TRUE(drawnRowsAre(c.firstRow, c.lastRow));
        for (const RowCheck& row : c.rows) {
            const RowExtent extent = drawnExtent(row.y);
            if (row.lo > row.hi) {
                EXPECT_TRUE(extent.empty()) << "row " << row.y;
            } else {
                EXPECT_EQ(extent.lo, row.lo) << "row " << row.y;
                EXPECT_EQ(extent.hi, row.hi) << "row " << row.y;
            }
        }
    }
}

TEST(FillTriangle, TrianglesWithoutRowsOrOutOfRangeAreNotDrawn) {
    const double tooBig = 2147483648.0;  // the first value past the 32-bit signed range
    const ProjectedVertex cases[][3] = {
        {{10, 10.0, 10}, {30, 10.0, 10}, {20, 10.0, 10}},  // all on one row
        {{10, 10.2, 10}, {30, 10.5, 10}, {20, 10.9, 10}},  // all between rows 10 and 11
        {{10, 10.2, 10}, {30, 10.5, 10}, {20, 11.0, 10}},  // bottom exactly on the first row
        {{NaN, 10, 10}, {30, 20, 10}, {20, 30, 10}},
        {{10, 10, 10}, {30, NaN, 10}, {20, 30, 10}},
        {{10, 10, 10}, {30, 20, 10}, {20, NaN, 10}},
        {{10, 10, 10}, {INF, 20, 10}, {20, 30, 10}},
        {{10, -INF, 10}, {30, 20, 10}, {20, 30, 10}},
        {{10, 10, 10}, {30, 20, 10}, {20, INF, 10}},
        {{10, 10, 10}, {30, 20, 10}, {tooBig, 30, 10}},
        {{10, 10, 10}, {30, 20, 10}, {20, tooBig, 10}},
        {{-2147483649.0, 10, 10}, {30, 20, 10}, {20, 30, 10}},
        {{10, -2147483649.0, 10}, {30, 20, 10}, {20, 30, 10}},
        {{1e300, 10, 10}, {30, 20, 10}, {20, 1e300, 10}},
        {{10, -1e300, 10}, {30, 20, 10}, {20, 30, 10}},
    };
    OffscreenTarget target;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c[0].x << "," << c[0].y << " " << c[1].x << ","
                                        << c[1].y << " " << c[2].x << "," << c[2].y);
        frameOfTriangle(target, c[0], c[1], c[2]);
        EXPECT_TRUE(nothingDrawn());
    }
}

// ---------------------------------------------------------------------------------------
// The scan conversion of the plain reference (reference_raster.cpp), as the list of
// drawSpan calls it makes. Random triangles through both must leave identical frames.

std::vector<Span> referenceSpans(ProjectedVertex P0, ProjectedVertex P1, ProjectedVertex P2) {
    std::vector<Span> spans;
    referenceTriangleSpans(P0, P1, P2, [&](int32_t xA, int32_t y, int32_t xB, double zA,
                                           double zB) { spans.push_back({xA, y, xB, zA, zB}); });
    return spans;
}

TEST(FillTriangle, ColumnsAreSteppedThroughRowsAboveTheScreen) {
    // Tops hundreds of thousands of rows above the screen. The columns on the screen are
    // what repeated addition from the top corner gives; jumping to row 0 by multiplying
    // the slope gives other columns on a few rows of these triangles.
    const ProjectedVertex cases[][3] = {
        {{-483118.15999999992, -287355.25, 30},
         {700, 150.5, 20},
         {186.90000000000001, 326.33333333333331, 25}},
        {{-2363446.3600000003, -1284248.25, 30}, {-50, 100, 20}, {181.30000000000001, 332, 25}},
    };
    OffscreenTarget target;
    for (const auto& c : cases) {
        const FrameSnapshot actual = frameOfTriangle(target, c[0], c[1], c[2]);
        EXPECT_TRUE(sameFrame(frameOfSpans(target, referenceSpans(c[0], c[1], c[2])), actual));
    }
}

TEST(FillTriangle, MatchesThePlainScanConversionOnRandomTriangles) {
    std::mt19937 random(7031);
    auto unit = [&]() { return static_cast<double>(random()) / 4294967296.0; };
    // Half of the coordinates lie on whole or half rows and columns, so that corners on a
    // row, flat edges and equal heights come up often.
    auto coordinate = [&](double lo, double hi) {
        const double v = lo + (hi - lo) * unit();
        return random() % 2 ? std::floor(v * 2) / 2 : v;
    };
    auto depth = [&]() { return random() % 3 ? 5.01 + 60 * unit() : 5.01 + 20000 * unit(); };

    // Batches of triangles drawn over one another in colours of their own, so that the
    // depth test between triangles is part of the check.
    OffscreenTarget target;
    int drawn = 0;
    for (int batch = 0; batch < 40; ++batch) {
        target.clear();
        std::vector<Span> expected;
        for (int i = 0; i < 50; ++i, ++drawn) {
            // Mostly small triangles anywhere around the screen, a few spanning all of it.
            const bool large = drawn % 25 == 0;
            const double cx = coordinate(-100, 740), cy = coordinate(-100, 580);
            const double reach = large ? 900 : 40;
            ProjectedVertex p[3];
            for (ProjectedVertex& v : p) {
                v.x = coordinate(cx - reach, cx + reach);
                v.y = coordinate(cy - reach, cy + reach);
                v.z = depth();
            }
            if (i % 4 == 1) p[2].y = p[random() % 2].y;  // a flat top or bottom
            const int r = drawn % 256, g = drawn / 256, b = 255 - r;
            fillTriangle(p[0], p[1], p[2], r, g, b);
            for (Span s : referenceSpans(p[0], p[1], p[2])) {
                s.r = r, s.g = g, s.b = b;
                expected.push_back(s);
            }
        }
        const FrameSnapshot actual = target.snapshot();
        ASSERT_TRUE(sameFrame(frameOfSpans(target, expected), actual)) << "batch " << batch;
    }
}

}  // namespace
