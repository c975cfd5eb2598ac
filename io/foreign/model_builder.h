// The model an import makes from the scene assimp delivers: every mesh the scene's nodes
// place, merged, triangulated, with identical positions joined, placed for the viewer's fixed
// camera and turned from the usual right-handed, counter-clockwise-front convention into the
// viewer's (z negated, corners clockwise).
#pragma once

#include <cstdint>
#include <string>

#include "io/foreign/import_result.h"

class MaterialTextures;

struct aiScene;

// False, with the reason in error, when a count is beyond those limits.
bool checkIfsCounts(uint64_t vertexCount, uint64_t triangleCount, std::string& error);

// The parts of a scene the model is built from, checked as assimp's structure check
// would check them: every mesh's vertex and face arrays there, every face with corners, each
// naming one of its mesh's vertices, and the nodes a tree whose meshes exist. What else a scene holds
// (lights, cameras, materials, animations) is not looked at.
bool sceneMeshDataSound(const aiScene& scene);

// Builds the model from a scene as assimp delivers it. Faces of one corner count as
// dropped points, of two as dropped lines; faces of more than three corners are split
// into a fan. Where the placed meshes hold no triangle but vertices, the model is a point
// cloud of all their vertices. False, with a one-line reason in error, when nothing can be
// written.
bool buildIfsModel(const aiScene& scene, const ImportOptions& options, ImportResult& result,
                   std::string& error);

// The same, but a failed allocation throws std::bad_alloc: in the import's child it reaches
// the containment, which names the memory limit.
// textures: where the materials' textures come from; null reads none.
bool buildIfsModelThrowing(const aiScene& scene, const ImportOptions& options, ImportResult& result,
                           std::string& error, MaterialTextures* textures = nullptr);
