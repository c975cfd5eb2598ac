/*
 * Owns a mesh's arrays and places its points in the world. Allocation comes first, then setVertex
 * fills the base points, and setPosition or setScale recomputes the world points from them. A
 * failed allocation ends in release, which drops vertices, triangles and name together.
 */
#include "scene/mesh.h"

#include <cstddef>
#include <new>

Mesh::~Mesh() {
    release();
}

bool Mesh::allocateVertices(uint32_t count) {
    delete[] baseVertices;
    delete[] worldVertices;
    delete[] cameraVertices;
    baseVertices = worldVertices = cameraVertices = nullptr;
    look.pointColours = {};
    smooth = SmoothShading{};

    vertexCount = count;
    baseVertices = new (std::nothrow) Vector3[count];
    worldVertices = baseVertices ? new (std::nothrow) Vector3[count] : nullptr;
    // Zeroed now, so that its pages are in place before the first frame writes it.
    cameraVertices = worldVertices ? new (std::nothrow) Vector3[count]() : nullptr;
    // Each array is tried after the one before it succeeded, so this last pointer is null if any
    // failed.
    if (!cameraVertices) {
        release();
        return false;
    }
    return true;
}

bool Mesh::allocateTriangles(uint32_t count) {
    delete[] triangles;
    triangles = nullptr;
    drawingCorners = {};
    drawingIndex = {};
    look.triangleColours = {};
    smooth = SmoothShading{};

    triangleCount = count;
    triangles = new (std::nothrow) int32_t[3 * static_cast<std::size_t>(count)];
    if (!triangles) {
        release();
        return false;
    }
    return true;
}

void Mesh::setVertex(int32_t index, double x, double y, double z) {
    if (index < 0 || static_cast<uint32_t>(index) >= vertexCount) return;
    baseVertices[index] = {x, y, z};
    // Scale and position are not applied here; updateWorld must run afterwards for them to count.
    worldVertices[index] = {x, y, z};
}

void Mesh::setPosition(double x, double y, double z) {
    position = {x, y, z};
    updateWorld();
}

void Mesh::setScale(double s) {
    scale = s;
    updateWorld();
}

// Starts from the base points, so changes never accumulate: base x 2, scale 3, position 1 gives 7;
// scale 1 then gives 3.
void Mesh::updateWorld() {
    for (uint32_t i = 0; i < vertexCount; ++i) {
        worldVertices[i].x = baseVertices[i].x * scale + position.x;
        worldVertices[i].y = baseVertices[i].y * scale + position.y;
        worldVertices[i].z = baseVertices[i].z * scale + position.z;
    }
}

void Mesh::release() {
    delete[] baseVertices;
    delete[] worldVertices;
    delete[] cameraVertices;
    delete[] triangles;
    delete[] name;
    drawingCorners = {};
    drawingIndex = {};
    look = MeshLook{};
    smooth = SmoothShading{};
    baseVertices = worldVertices = cameraVertices = nullptr;
    triangles = nullptr;
    name = nullptr;
    // Zero counts keep updateWorld and setVertex off the null arrays.
    vertexCount = 0;
    triangleCount = 0;
}
