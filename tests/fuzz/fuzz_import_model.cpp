// Fuzz target: the import's post-processing (scene to IFS model: instancing, fan splitting,
// joining, placement) on small scenes built from the bytes, as a broken loader might
// deliver them: corner indices past the mesh, node references past the scene's meshes,
// coordinates and transforms at the edges of double and single precision. Beyond the
// sanitizers it checks that
//   - a model built has every corner inside its vertex list and only finite coordinates,
//     and with placement on every coordinate within [-1, 1] (up to the centre's rounding);
//     it has triangles, or is a point cloud of vertices alone; its colours cover all of
//     its triangles or points, or none;
//   - a failure says why in one line.
#include <assimp/material.h>
#include <assimp/scene.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_bytes.h"
#include "io/foreign/model_builder.h"

namespace {

void fail(const char* what) {
    std::fprintf(stderr, "fuzz_import_model: %s\n", what);
    std::abort();
}

aiNode* makeNode(fuzzbytes::Reader& in, unsigned meshCount, int depth) {
    aiNode* node = new aiNode();
    if (in.byte() & 1) {
        ai_real* m = &node->mTransformation.a1;
        for (int i = 0; i < 12; ++i) m[i] = static_cast<ai_real>(in.number());
    }
    node->mNumMeshes = in.byte() % 4;
    if (node->mNumMeshes > 0) {
        node->mMeshes = new unsigned[node->mNumMeshes];
        // One past the scene's meshes now and then.
        for (unsigned i = 0; i < node->mNumMeshes; ++i) node->mMeshes[i] = in.byte() % (meshCount + 1);
    }
    const unsigned children = depth < 3 ? in.byte() % 3 : 0;
    if (children > 0) {
        node->mChildren = new aiNode*[children];
        for (unsigned i = 0; i < children; ++i) {
            node->mChildren[i] = makeNode(in, meshCount, depth + 1);
            node->mChildren[i]->mParent = node;
        }
        node->mNumChildren = children;
    }
    return node;
}

aiMesh* makeMesh(fuzzbytes::Reader& in) {
    aiMesh* mesh = new aiMesh();
    mesh->mNumVertices = in.byte() % 16;
    if (mesh->mNumVertices > 0) {
        mesh->mVertices = new aiVector3D[mesh->mNumVertices];
        for (unsigned i = 0; i < mesh->mNumVertices; ++i)
            mesh->mVertices[i] = aiVector3D(static_cast<ai_real>(in.number()), static_cast<ai_real>(in.number()),
                                            static_cast<ai_real>(in.number()));
    }
    // Vertex colours now and then, any floats; a material index one past the scene's
    // materials now and then.
    if (mesh->mNumVertices > 0 && (in.byte() & 1)) {
        mesh->mColors[0] = new aiColor4D[mesh->mNumVertices];
        for (unsigned i = 0; i < mesh->mNumVertices; ++i)
            mesh->mColors[0][i] = aiColor4D(static_cast<float>(in.number()), static_cast<float>(in.number()),
                                            static_cast<float>(in.number()), 1.0f);
    }
    mesh->mMaterialIndex = in.byte() % 3;
    mesh->mNumFaces = in.byte() % 16;
    if (mesh->mNumFaces > 0) {
        mesh->mFaces = new aiFace[mesh->mNumFaces];
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            aiFace& face = mesh->mFaces[f];
            face.mNumIndices = in.byte() % 6;
            if (face.mNumIndices == 0) continue;
            face.mIndices = new unsigned[face.mNumIndices];
            // Up to two past the mesh's vertices.
            for (unsigned k = 0; k < face.mNumIndices; ++k) face.mIndices[k] = in.byte() % (mesh->mNumVertices + 2);
        }
    }
    return mesh;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzbytes::Reader in(data, size);
    ImportOptions options;
    const uint8_t flags = in.byte();
    options.normalize = flags & 1;
    options.flipWinding = flags & 2;

    aiScene scene;
    scene.mNumMeshes = in.byte() % 4;
    if (scene.mNumMeshes > 0) {
        scene.mMeshes = new aiMesh*[scene.mNumMeshes];
        for (unsigned i = 0; i < scene.mNumMeshes; ++i) scene.mMeshes[i] = makeMesh(in);
    }
    if (!(flags & 4)) scene.mRootNode = makeNode(in, scene.mNumMeshes, 0);
    scene.mNumMaterials = in.byte() % 3;
    if (scene.mNumMaterials > 0) {
        scene.mMaterials = new aiMaterial*[scene.mNumMaterials];
        for (unsigned i = 0; i < scene.mNumMaterials; ++i) {
            scene.mMaterials[i] = new aiMaterial();
            const aiColor4D colour(static_cast<float>(in.number()), static_cast<float>(in.number()),
                                   static_cast<float>(in.number()), 1.0f);
            if (in.byte() & 1)
                scene.mMaterials[i]->AddProperty(&colour, 1, AI_MATKEY_BASE_COLOR);
            else
                scene.mMaterials[i]->AddProperty(&colour, 1, AI_MATKEY_COLOR_DIFFUSE);
        }
    }

    ImportResult result;
    std::string error;
    if (buildIfsModel(scene, options, result, error)) {
        const IfsModel& model = result.model;
        const MeshLook& look = result.look;
        if (model.triangles.empty() != look.pointCloud) fail("a model without triangles that is no point cloud");
        if (look.pointCloud && model.vertices.empty()) fail("a point cloud without points");
        if (!look.triangleColours.empty() && look.triangleColours.size() != model.triangles.size())
            fail("colours for some triangles only");
        if (!look.pointColours.empty() && look.pointColours.size() != model.vertices.size())
            fail("colours for some points only");
        for (const auto& triangle : model.triangles)
            for (int32_t corner : triangle)
                if (corner < 0 || static_cast<size_t>(corner) >= model.vertices.size())
                    fail("a corner outside the vertex list");
        // Placed coordinates lie within [-1, 1], up to the rounding of the centre: a box
        // far smaller than its distance from the origin loses digits when it is centred.
        const BoundingBox& box = result.sourceBounds;
        const double halfExtent =
            std::fmax(std::fmax(box.max.x - box.min.x, box.max.y - box.min.y), box.max.z - box.min.z) * 0.5;
        const double farthest = std::fmax(std::fmax(std::fmax(std::fabs(box.min.x), std::fabs(box.max.x)),
                                                    std::fmax(std::fabs(box.min.y), std::fabs(box.max.y))),
                                          std::fmax(std::fabs(box.min.z), std::fabs(box.max.z)));
        const double bound = 1.0 + 0x1p-23 + 8.0 * farthest * 0x1p-52 / halfExtent;
        for (const auto& vertex : model.vertices)
            for (float c : vertex) {
                if (!std::isfinite(c)) fail("a coordinate that is not finite");
                if (options.normalize && halfExtent > 0.0 && std::fabs(c) > bound)
                    fail("a placed coordinate outside [-1, 1]");
            }
    } else {
        if (error.empty() || error.find('\n') != std::string::npos) fail("a failure without a one-line reason");
    }
    return 0;
}
