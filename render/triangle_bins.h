// Triangles set up once and sorted into bands of rows, for a frame drawn by several threads
// at once: each band's triangles, in drawing order, are drawn by one thread into that band's
// rows alone (parallel_frame.h).
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// What the row walk of a triangle needs: its top and middle corners, the slopes of its
// three edges (0 for an edge without height, which is never stepped through a row), the
// reciprocals of the corner depths and of the edge heights, and its rows (screenEnd: the
// end of its rows within those drawn).
struct WalkSetUp {
    double x0, y0, x1, y1;
    double s02, s01, s12;
    double w0, w1, w2;
    double r02, r01, r12;
    int64_t firstRow, middleRow, screenEnd;
};

// A triangle set up for its walk over the whole frame, with its colour and its index in
// the mesh (the owner of the cells it writes).
struct BinnedTriangle {
    WalkSetUp walk;
    Uint32 colour;
    uint32_t meshIndex;
};

// One consecutive share of a mesh's triangles (in its drawing order): those that can draw,
// set up and shaded in that order, and for each band of rowsPerBand rows the positions in
// triangles of those whose rows reach it, in order. Kept from frame to frame so that their
// storage is reused.
struct TriangleBins {
    std::vector<BinnedTriangle> triangles;
    std::vector<std::vector<uint32_t>> bands;
    int32_t rowsPerBand = 1;

    void clear(size_t bandCount, int32_t rows) {
        triangles.clear();
        if (bands.size() < bandCount) bands.resize(bandCount);
        for (std::vector<uint32_t>& band : bands) band.clear();
        rowsPerBand = rows;
    }
    // The triangle just added to triangles joins the bands of its rows first <= y < end.
    void bin(int64_t first, int64_t end) {
        const uint32_t position = static_cast<uint32_t>(triangles.size() - 1);
        const int64_t last = (end - 1) / rowsPerBand;
        for (int64_t band = first / rowsPerBand; band <= last; ++band)
            bands[static_cast<size_t>(band)].push_back(position);
    }
};
