// The scene's triangle model: base vertices as read, world vertices (base * scale + position)
// and camera-space vertices rewritten every frame, plus the triangles as index triples.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/mesh_look.h"
#include "scene/vector_math.h"

// Smooth shading's data (render/smooth_shading.h): the mesh's shade points, each a vertex
// with one of its normals, and each corner's point. Empty: the mesh is drawn flat.
struct SmoothShading {
    std::vector<uint32_t> vertex;  // each point's vertex
    std::vector<Vector3> normal;   // each point's unit normal (NaN where it has none)
    std::vector<uint32_t> corner;  // each corner's point, three per triangle in index order
    // The same in the mesh's drawing order, where it has one: drawingCorners' points, in turn.
    std::vector<uint32_t> drawingCorner;
    std::vector<uint8_t> grey;     // each point's grey level in the frame being drawn
};

class Mesh {
public:
    uint32_t vertexCount = 0;
    uint32_t triangleCount = 0;
    Vector3 position{0.0, 0.0, 0.0};
    Vector3 spare{0.0, 0.0, 0.0};  // carried for the record layout; nothing uses it
    char* name = nullptr;
    Vector3* baseVertices = nullptr;
    Vector3* worldVertices = nullptr;
    Vector3* cameraVertices = nullptr;
    int32_t* triangles = nullptr;  // three corner indices per triangle
    double scale = 1.0;
    // The triangles in the order the renderer draws them, when it has chosen one
    // (render/drawing_order.h): their corner triples, and each one's index in triangles.
    // Empty means index order. Made from the triangles as they are; allocateTriangles
    // and release empty it.
    std::vector<int32_t> drawingCorners;
    std::vector<uint32_t> drawingIndex;
    // What a foreign file gave beside the shape: colours, a point cloud. Filled after the
    // triangles and vertices; allocateTriangles empties the triangles' colours,
    // allocateVertices the points', release all of it.
    MeshLook look;
    // Made from the vertices and triangles as they are; allocateVertices, allocateTriangles
    // and release empty it.
    SmoothShading smooth;

    Mesh() = default;
    ~Mesh();
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    // Both give back any arrays already held first. On a failed allocation they
    // release everything, leave the mesh empty and return false.
    bool allocateVertices(uint32_t count);
    bool allocateTriangles(uint32_t count);

    // Sets base and world vertex to the point as given; an index outside the arrays does nothing.
    void setVertex(int32_t index, double x, double y, double z);
    void setPosition(double x, double y, double z);
    void setScale(double s);
    void updateWorld();
    // Gives back the arrays and the name and empties the mesh; safe to call again.
    void release();

    // Reads a binary IFS file; 0 on success, -1 on failure (the mesh is then left empty,
    // or untouched when the file could not be opened or is not an IFS file). Defined in
    // io/ifs/ifs_reader.cpp beside the reader it runs, which is io's: scene/ reads no file,
    // so a program that calls it links io/ifs.
    int loadIfs(const char* path);

    // Camera space: every world vertex through T, then R, with the arithmetic of
    // transformPoint. Defined in render/draw_mesh.cpp: it runs the rasterizer's transform
    // stage (four vertices at a time where the processor allows), which the split frame's
    // threads run in shares as well.
    void transformVertices(const Matrix4& T, const Matrix4& R);
};
