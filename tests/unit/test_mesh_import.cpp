// Import of foreign meshes into IFS models and export back, through assimp.
#include <assimp/scene.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "io/ifs/ifs_writer.h"
#include "io/foreign/mesh_export.h"
#include "io/foreign/import_reply.h"
#include "io/foreign/mesh_import.h"
#include "io/foreign/model_builder.h"
#include "scene/camera.h"
#include "scene/mesh.h"
#include "support/address_limit.h"
#include "support/address_sanitizer.h"
#include "support/quiet_reader.h"
#include "support/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

const std::string MODELS = "/usr/share/assimp/models/";

// A fatal failure in SetUp keeps the test's body from running, so a missing models folder gives
// one clear message per test instead of a trail of failed imports.
class MeshImport : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::is_directory(MODELS)) << MODELS << " is missing: install assimp-testmodels";
    }
};

// gtest's ASSERT macros work only in functions returning void, so a failed import is recorded here
// and the caller still gets a result, perhaps an empty one. Callers that index into the triangles
// check their number with ASSERT first.
ImportResult importOrFail(const std::string& path, const ImportOptions& options = {}) {
    ImportResult result;
    std::string error;
    EXPECT_TRUE(importMeshFile(path, options, result, error)) << error;
    return result;
}

// The index is not checked, so it must be one of the model's own vertices.
Vector3 at(const IfsModel& model, int32_t index) {
    const auto& v = model.vertices[static_cast<size_t>(index)];
    return {v[0], v[1], v[2]};
}

// For a convex solid around the origin, the vector from the origin to this point leads out through
// the triangle, which lets a normal be judged inward or outward by the sign of a dot product.
Vector3 centroid(const IfsModel& model, const std::array<int32_t, 3>& t) {
    const Vector3 a = at(model, t[0]), b = at(model, t[1]), c = at(model, t[2]);
    return {(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3};
}

// The viewer's own back-face test, with the model where the viewer's camera sees it:
// 500 units in front, looking along +z.
bool viewerSeesFront(const IfsModel& model, const std::array<int32_t, 3>& t) {
    Vector3 a = at(model, t[0]), b = at(model, t[1]), c = at(model, t[2]);
    a.z += 500;
    b.z += 500;
    c.z += 500;
    // Asking a Camera, rather than repeating its sign rule here, ties these tests to what the
    // viewer really draws as a front face.
    return Camera().isFrontFacing(a, b, c);
}

// The tolerance covers float rounding and the six decimals to which the table gives its bounds.
void expectBox(const BoundingBox& box, Vector3 min, Vector3 max) {
    EXPECT_NEAR(box.min.x, min.x, 1e-6);
    EXPECT_NEAR(box.min.y, min.y, 1e-6);
    EXPECT_NEAR(box.min.z, min.z, 1e-6);
    EXPECT_NEAR(box.max.x, max.x, 1e-6);
    EXPECT_NEAR(box.max.y, max.y, 1e-6);
    EXPECT_NEAR(box.max.z, max.z, 1e-6);
}

struct RealFile {
    const char* path;
    size_t vertices;  // after joining identical positions
    size_t triangles;
    // Bounds in the file's own coordinates, before centring, scaling and the negated z: the
    // sphere's z runs from 0 to 3 here, not from -3 to 0.
    Vector3 sourceMin, sourceMax;
};

// The vertex counts show the joining at work. An STL file repeats the corners of each triangle, so
// the sphere's 285 triangles bring 855 corners, which must come down to 146 distinct positions.
const RealFile REAL_FILES[] = {
    {"OBJ/box.obj", 8, 12, {-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5}},
    {"PLY/cube_binary.ply", 8, 12, {0, 0, 0}, {1, 1, 1}},
    {"STL/sphereWithHole.stl", 146, 285, {0, 0, 0}, {3, 3, 3}},
    {"OFF/Wuson.off",
     2117,
     3732,
     {-0.459976, -0.000566, -1.622242},
     {0.459976, 1.515251, 1.622242}},
};

TEST_F(MeshImport, RealFilesConvertWithTheirCountsAndBoundsAndLoadInTheViewer) {
    for (const RealFile& file : REAL_FILES) {
        SCOPED_TRACE(file.path);
        const ImportResult result = importOrFail(MODELS + file.path);
        EXPECT_EQ(result.model.vertices.size(), file.vertices);
        EXPECT_EQ(result.model.triangles.size(), file.triangles);
        EXPECT_EQ(result.droppedPoints, 0u);
        EXPECT_EQ(result.droppedLines, 0u);
        expectBox(result.sourceBounds, file.sourceMin, file.sourceMax);

        // Centred, largest half-extent 1; z is negated, which a centred box does not show.
        const BoundingBox& s = result.sourceBounds;
        // Half of the longest side is the divisor for all three axes, which keeps the proportions.
        // Wuson's sides are about 0.920, 1.516 and 3.244, so half is 1.622 and the placed box
        // reaches about 0.284, 0.467 and 1 from the origin.
        const double half = std::max({s.max.x - s.min.x, s.max.y - s.min.y, s.max.z - s.min.z}) / 2;
        expectBox(result.placedBounds,
                  {-(s.max.x - s.min.x) / 2 / half, -(s.max.y - s.min.y) / 2 / half,
                   -(s.max.z - s.min.z) / 2 / half},
                  {(s.max.x - s.min.x) / 2 / half, (s.max.y - s.min.y) / 2 / half,
                   (s.max.z - s.min.z) / 2 / half});

        ScratchFolder folder;
        // A copy, since the name is set for writing while the result stays as it was imported.
        IfsModel model = result.model;
        model.name = "real";
        ASSERT_TRUE(writeIfsFile(folder.file("real.ifs"), model));
        Mesh mesh;
        ASSERT_EQ(loadIfsQuietly(mesh, folder.file("real.ifs")), 0);
        // The viewer's loader must find the same counts in the written file, so neither the writer
        // nor the loader may join, drop or add anything.
        EXPECT_EQ(mesh.vertexCount, file.vertices);
        EXPECT_EQ(mesh.triangleCount, file.triangles);
    }
}

// The convex models' outsides must face the viewer's camera wherever it sees them. In the
// viewer's convention the normal (a - b) x (c - b) of an outside face points into the solid.
TEST_F(MeshImport, OutsideFacesOfConvexModelsAreTheViewersFrontFaces) {
    for (const char* path : {"OBJ/box.obj", "PLY/cube_binary.ply", "STL/sphereWithHole.stl"}) {
        for (const bool flip : {false, true}) {
            SCOPED_TRACE(std::string(path) + (flip ? " flipped" : ""));
            ImportOptions options;
            options.flipWinding = flip;
            // The default placement centres the model on the origin, and the sign test below
            // depends on that.
            const ImportResult result = importOrFail(MODELS + path, options);
            size_t inward = 0;
            for (const auto& t : result.model.triangles) {
                Vector3 normal;
                triangleNormal(at(result.model, t[0]), at(result.model, t[1]),
                               at(result.model, t[2]), normal);
                // The normal and the outward vector to the centroid disagree in sign when the
                // normal points into the solid, which is the viewer's front. The box must give 12
                // such triangles by default and none when flipped.
                if (dot(normal, centroid(result.model, t)) < 0) ++inward;
            }
            EXPECT_EQ(inward, flip ? 0u : result.model.triangles.size());
        }
    }
}

// One file mixes triangles with points and lines. The triangles must come through as if they stood
// alone, and each discarded kind is counted on its own so that the loss can be reported.
TEST_F(MeshImport, PointsAndLinesAreDroppedAndCounted) {
    const ImportResult result = importOrFail(MODELS + "OBJ/testmixed.obj");
    EXPECT_EQ(result.model.triangles.size(), 12u);
    EXPECT_EQ(result.model.vertices.size(), 8u);  // the points' and lines' own vertices go too
    EXPECT_EQ(result.droppedPoints, 24u);
    EXPECT_EQ(result.droppedLines, 18u);
}

// One triangle, counter-clockwise seen from +z as the authoring tool shows it.
const char* const FRONT_TRIANGLE = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

TEST_F(MeshImport, WindingIsReversedForTheViewerUnlessFlipped) {
    struct Case {
        bool flip;
        std::array<int32_t, 3> corners;
        bool front;
    };
    // The default keeps the first corner and swaps the other two. With a = (0,0,0), b = (0,1,0)
    // and c = (1,0,0), the normal (a - b) x (c - b) is (0,0,1), pointing away from a camera that
    // looks along +z, which is the viewer's front. The flipped order 0, 1, 2 gives (0,0,-1), a
    // back face.
    const Case cases[] = {{false, {0, 2, 1}, true}, {true, {0, 1, 2}, false}};
    ScratchFolder folder;
    const std::string path = folder.write("front.obj", FRONT_TRIANGLE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flip ? "flipped" : "default");
        ImportOptions options;
        options.flipWinding = c.flip;
        // Without scaling and centring the corners keep the file's x and y, so the winding is the
        // one thing that differs between the two runs.
        options.normalize = false;
        const ImportResult result = importOrFail(path, options);
        ASSERT_EQ(result.model.triangles.size(), 1u);
        EXPECT_EQ(result.model.triangles[0], c.corners);
        EXPECT_EQ(viewerSeesFront(result.model, result.model.triangles[0]), c.front);
    }
}

TEST_F(MeshImport, PlacementCentresAndScalesOrKeepsCoordinatesWithZNegated) {
    struct Case {
        const char* name;
        const char* obj;
        bool normalize;
        // Compared exactly, which works because the expected values are all exact in a float.
        std::vector<std::array<float, 3>> vertices;
    };
    // In the first case the centre is (2, 1, 0.5) and the largest half-extent 2, so the corner (4,
    // 0, 1) becomes ((4-2)/2, (0-1)/2, -(1-0.5)/2) = (1, -0.5, -0.25). The last case also shows
    // three coincident corners joined into one vertex, with the triangle still accepted.
    const Case cases[] = {
        {"box (0,0,0)-(4,2,1) normalised",
         "v 0 0 0\nv 4 0 1\nv 0 2 0\nf 1 2 3\n",
         true,
         {{-1, -0.5f, 0.25f}, {1, -0.5f, -0.25f}, {-1, 0.5f, 0.25f}}},
        {"same box kept",
         "v 0 0 0\nv 4 0 1\nv 0 2 0\nf 1 2 3\n",
         false,
         {{0, 0, 0}, {4, 0, -1}, {0, 2, 0}}},
        // No extent to scale: only centred, no division by zero.
        {"all corners at one point", "v 3 3 3\nv 3 3 3\nv 3 3 3\nf 1 2 3\n", true, {{0, 0, 0}}},
    };
    ScratchFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImportOptions options;
        options.normalize = c.normalize;
        const ImportResult result = importOrFail(folder.write("placed.obj", c.obj), options);
        // Vertices are numbered in the order the file's corners first name them.
        EXPECT_EQ(result.model.vertices, c.vertices);
        // A negated zero is stored as +0, so that it joins with other zeros.
        for (const auto& v : result.model.vertices)
            for (float coordinate : v) EXPECT_FALSE(std::signbit(coordinate) && coordinate == 0);
    }
}

TEST_F(MeshImport, IdenticalPositionsAreJoinedAcrossMeshes) {
    // Two objects, one triangle each, sharing an edge through repeated vertex lines.
    ScratchFolder folder;
    // The six vertex lines hold four distinct positions: (1,0,0) and (0,1,0) appear in both
    // objects. Four vertices afterwards mean that the joining reaches across object borders and
    // not just within one mesh.
    const std::string path = folder.write("two.obj",
                                          "o first\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"
                                          "o second\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 4 5 6\n");
    const ImportResult result = importOrFail(path);
    EXPECT_EQ(result.model.vertices.size(), 4u);
    ASSERT_EQ(result.model.triangles.size(), 2u);
}

// A scene as assimp would deliver it: one front-facing triangle, placed by the nodes below.
std::unique_ptr<aiScene> triangleScene() {
    // Everything hung on the scene is made with new or new[], as aiScene's destructor frees it
    // with the matching delete. Stack or vector storage here would be freed wrongly.
    auto scene = std::make_unique<aiScene>();
    scene->mMeshes = new aiMesh* [1] { new aiMesh() };
    scene->mNumMeshes = 1;
    aiMesh& mesh = *scene->mMeshes[0];
    mesh.mVertices = new aiVector3D[3]{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh.mNumVertices = 3;
    mesh.mFaces = new aiFace[1];
    mesh.mNumFaces = 1;
    mesh.mFaces[0].mNumIndices = 3;
    mesh.mFaces[0].mIndices = new unsigned[3]{0, 1, 2};
    mesh.mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    // The root holds no mesh, so the triangle appears nowhere until addChild gives it a node.
    scene->mRootNode = new aiNode("root");
    return scene;
}

// Appends a node whose ownership passes to the parent, and so to the scene. The mesh index it may
// hold is 0, the single mesh of triangleScene.
aiNode* addChild(aiNode& parent, const aiMatrix4x4& transform, bool holdsMesh) {
    aiNode* child = new aiNode("child");
    child->mTransformation = transform;
    // The back pointer has to match the tree: sceneMeshDataSound refuses a child whose parent is
    // another node or null.
    child->mParent = &parent;
    if (holdsMesh) {
        child->mMeshes = new unsigned[1]{0};
        child->mNumMeshes = 1;
    }
    aiNode** children = new aiNode*[parent.mNumChildren + 1];
    for (unsigned i = 0; i < parent.mNumChildren; ++i) children[i] = parent.mChildren[i];
    children[parent.mNumChildren] = child;
    // Frees the old array of pointers only, as the nodes themselves live on in the new one. For a
    // first child the array is null, which delete[] accepts.
    delete[] parent.mChildren;
    parent.mChildren = children;
    ++parent.mNumChildren;
    return child;
}

TEST_F(MeshImport, NodeTransformsApplyFromTheRootAndMirroredInstancesKeepTheirFront) {
    auto scene = triangleScene();
    aiMatrix4x4 translate, scale, mirror;
    aiMatrix4x4::Translation({10, 0, 0}, translate);
    aiMatrix4x4::Scaling({2, 2, 2}, scale);
    aiMatrix4x4::Scaling({-1, 1, 1}, mirror);
    // A translation on the root and other transforms on the children make the order of
    // multiplication visible: applied the wrong way round, the scaled copy would start at x = 20
    // instead of 10.
    scene->mRootNode->mTransformation = translate;
    addChild(*scene->mRootNode, scale, true);   // 2p + (10, 0, 0), not 2(p + (10, 0, 0))
    addChild(*scene->mRootNode, mirror, true);  // (10 - x, y, z)

    ImportOptions options;
    options.normalize = false;
    ImportResult result;
    std::string error;
    // Calling the builder directly allows a scene made in memory, with transforms chosen for the
    // test and no file format in between.
    ASSERT_TRUE(buildIfsModel(*scene, options, result, error)) << error;
    ASSERT_EQ(result.model.triangles.size(), 2u);
    // The corner (1, 0, 0) goes to 2 * 1 + 10 = 12 in the scaled copy and to 10 - 1 = 9 in the
    // mirrored one. The triangles are expected in the order in which the children were added.
    const std::vector<std::vector<Vector3>> expected = {
        {{10, 0, 0}, {12, 0, 0}, {10, 2, 0}},
        {{10, 0, 0}, {9, 0, 0}, {10, 1, 0}},
    };
    for (size_t t = 0; t < 2; ++t) {
        SCOPED_TRACE(t == 0 ? "scaled" : "mirrored");
        for (const Vector3& p : expected[t]) {
            // Corners are looked for in any order, because the import rearranges them for the
            // winding. The facing is checked separately below.
            bool found = false;
            for (int32_t index : result.model.triangles[t]) {
                const Vector3 v = at(result.model, index);
                found = found || (v.x == p.x && v.y == p.y && v.z == p.z);
            }
            EXPECT_TRUE(found) << "corner (" << p.x << ", " << p.y << ") missing";
        }
        // Mirroring turns a triangle's winding round, so the builder has to make up for it.
        // Without that the mirrored copy would show its back.
        EXPECT_TRUE(viewerSeesFront(result.model, result.model.triangles[t]));
    }
    // The bounds span both copies in the source's coordinates: x from the mirrored 9 to the scaled
    // 12, y up to the scaled 2.
    expectBox(result.sourceBounds, {9, 0, 0}, {12, 2, 0});
}

// assimp's own test files whose triangles are sound but which its structure check refuses
// for a finding elsewhere import, with the finding as a note; sound files carry none.
TEST_F(MeshImport, FindingsBesideTheMeshDataBecomeNotes) {
    const struct {
        const char* file;
        size_t triangles;
        const char* finding;  // in the note; "" for no note
    } cases[] = {
        {"OpenGEX/camera.ogex", 12, "aiScene::mLights[1] has no corresponding node in the scene graph (light1)"},
        {"OpenGEX/collada.ogex", 6722, "aiScene::mLights[3] has no corresponding node in the scene graph (light3)"},
        {"STL/triangle_with_empty_solid.stl", 1, "The mesh emptySolid contains no vertices"},
        {"STL/triangle_with_two_solids.stl", 2, ""},
        {"OBJ/box.obj", 12, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const ImportResult result = importOrFail(MODELS + c.file);
        EXPECT_EQ(result.model.triangles.size(), c.triangles);
        // The first character is zero only for the empty string, so this asks whether a note is
        // expected. The note is compared whole, so a second finding or a changed ending fails.
        if (*c.finding)
            EXPECT_EQ(result.note, std::string("assimp's validation: ") + c.finding +
                                       "; the mesh data is sound, so the import went on");
        else
            EXPECT_EQ(result.note, "");
    }
}

// What the model is built from, checked where assimp's structure check is let pass: each
// broken part of a sound scene is found.
TEST(SceneMeshData, EveryBrokenPartIsFound) {
    // Each entry does one kind of damage to an otherwise sound scene. The bad indices are the
    // first ones out of range, corner 3 of three vertices and mesh 1 of one mesh, so a check that
    // is off by one lets them through and fails here.
    const struct {
        const char* what;
        // The damaged scene is still destroyed normally afterwards, so a function that frees
        // something must also set its pointer to null, or it would be freed twice.
        void (*breakIt)(aiScene& scene);
    } cases[] = {
        {"no vertex array", [](aiScene& s) { delete[] s.mMeshes[0]->mVertices; s.mMeshes[0]->mVertices = nullptr; }},
        {"no face array", [](aiScene& s) { delete[] s.mMeshes[0]->mFaces; s.mMeshes[0]->mFaces = nullptr; }},
        {"no corner array", [](aiScene& s) {
             delete[] s.mMeshes[0]->mFaces[0].mIndices;
             s.mMeshes[0]->mFaces[0].mIndices = nullptr;
         }},
        {"a corner past the vertices", [](aiScene& s) { s.mMeshes[0]->mFaces[0].mIndices[2] = 3; }},
        {"a face of no corners", [](aiScene& s) {
             delete[] s.mMeshes[0]->mFaces[0].mIndices;
             s.mMeshes[0]->mFaces[0].mIndices = nullptr;
             // With the count at 0 as well, this is a consistent but empty face. The case before
             // leaves the count at 3 with no array behind it, which is a different fault.
             s.mMeshes[0]->mFaces[0].mNumIndices = 0;
         }},
        {"a missing mesh", [](aiScene& s) { delete s.mMeshes[0]; s.mMeshes[0] = nullptr; }},
        {"a node's mesh past the meshes", [](aiScene& s) { s.mRootNode->mChildren[0]->mMeshes[0] = 1; }},
        {"a child with another parent", [](aiScene& s) { s.mRootNode->mChildren[0]->mParent = nullptr; }},
        {"no root", [](aiScene& s) { delete s.mRootNode; s.mRootNode = nullptr; }},
    };
    {
        // The undamaged scene must pass first, or the refusals below would prove nothing. It has
        // the same child node, which several of the cases need to break.
        auto sound = triangleScene();
        addChild(*sound->mRootNode, aiMatrix4x4(), true);
        EXPECT_TRUE(sceneMeshDataSound(*sound));
        ImportResult result;
        std::string error;
        EXPECT_TRUE(buildIfsModel(*sound, {}, result, error)) << error;
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh scene for each case, so that damage does not add up.
        auto scene = triangleScene();
        addChild(*scene->mRootNode, aiMatrix4x4(), true);
        c.breakIt(*scene);
        EXPECT_FALSE(sceneMeshDataSound(*scene));
    }
}

TEST_F(MeshImport, BrokenOrEmptyInputsAreRefusedWithOneLine) {
    ScratchFolder folder;
    // These cover a path that cannot be read, files with nothing usable in them, and numbers a
    // model cannot hold: 1e39 is beyond the largest float, about 3.4e38, so it cannot be stored as
    // a finite coordinate.
    const std::string cases[] = {
        folder.file("missing.obj"),
        folder.file(""),  // the folder itself
        MODELS + "invalid/empty.obj",
        MODELS + "invalid/empty.ply",
        MODELS + "invalid/malformed.obj",
        // invalid/OutOfMemory.off is left to the program tests: assimp fills a 16 GB
        // vertex array for it before refusing it, unless memory is limited.
        folder.write("nan_points.ply", "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\n"
                                       "property float y\nproperty float z\nend_header\n0 0 0\nnan 1 1\n"),
        folder.write("nan.obj", "v nan 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"),
        folder.write("huge.obj", "v 1e39 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"),
        folder.write("garbage.stl", "solid \x01\x02\xff garbage\n"),
    };
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        ImportResult result;
        std::string error;
        EXPECT_FALSE(importMeshFile(path, {}, result, error));
        EXPECT_FALSE(error.empty());
        // Callers print the reason as a single line, so a longer message from the library must not
        // come through with its line breaks.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        // A refused import leaves no half-built model behind for a caller to use by mistake.
        EXPECT_TRUE(result.model.vertices.empty());
        EXPECT_TRUE(result.model.triangles.empty());
    }
}

TEST(IfsCounts, LimitsOfTheFormatAreEnforced) {
    struct Case {
        // The counts are 64 bits wide so that an excess arrives whole: 2^40 cut to 32 bits would
        // be 0 and would pass.
        uint64_t vertices, triangles;
        bool ok;
    };
    const Case cases[] = {
        {0, 0, true},
        {MAX_IFS_VERTICES, MAX_IFS_TRIANGLES, true},
        {MAX_IFS_VERTICES + 1, 1, false},  // the next index would not fit a signed 32-bit field
        {1, MAX_IFS_TRIANGLES + 1, false},
        {uint64_t{1} << 40, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.vertices) + " vertices, " + std::to_string(c.triangles));
        std::string error;
        EXPECT_EQ(checkIfsCounts(c.vertices, c.triangles, error), c.ok);
        // A reason is given exactly when the counts are refused.
        EXPECT_EQ(error.empty(), c.ok);
    }
}

TEST(BaseName, DropsFoldersAndTheLastExtension) {
    // Only a dot after the last slash can begin an extension, so a.b/mesh keeps its name. A dot at
    // the start of the name does not count either, or .hidden would end up empty.
    const std::pair<const char*, const char*> cases[] = {
        {"models/box.obj", "box"},   {"box", "box"},         {"a.b/mesh", "mesh"},
        {"mesh.tar.gz", "mesh.tar"}, {".hidden", ".hidden"}, {"/abs/x.PLY", "x"},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(baseNameOf(path), name) << path;
}

TEST(ExportFormat, ChosenByExtensionInAnyCase) {
    // The empty string means that no format fits. In dir.obj/out the extension belongs to the
    // folder, so it must not choose one. objnomtl is assimp's OBJ writer without a material file,
    // which leaves a single file to put in place.
    const std::pair<const char*, const char*> cases[] = {
        {"out.obj", "objnomtl"}, {"OUT.OBJ", "objnomtl"}, {"dir/out.ply", "ply"},
        {"out.stl", "stl"},      {"out.xyz", ""},         {"out", ""},
        {"dir.obj/out", ""},
    };
    for (const auto& [path, id] : cases) EXPECT_EQ(exportFormatFor(path), id) << path;
}

bool samePosition(const std::array<float, 3>& a, const std::array<float, 3>& b) {
    for (int k = 0; k < 3; ++k)
        if (std::fabs(a[k] - b[k]) > 1e-6f) return false;
    return true;
}

// The same triangle: the same three positions in the same cyclic order. Positions may
// differ in the last bit, since assimp's text parsers do not always round correctly.
bool sameTriangle(const IfsModel& a, const std::array<int32_t, 3>& ta, const IfsModel& b,
                  const std::array<int32_t, 3>& tb) {
    // Tries the three rotations of the corners. Corners 0, 2, 1 match 2, 1, 0 and 1, 0, 2 but not
    // 0, 1, 2, so a triangle that came back with its winding reversed counts as different.
    for (int shift = 0; shift < 3; ++shift) {
        bool all = true;
        for (int k = 0; k < 3; ++k)
            all = all && samePosition(a.vertices[static_cast<size_t>(ta[k])],
                                      b.vertices[static_cast<size_t>(tb[(k + shift) % 3])]);
        if (all) return true;
    }
    return false;
}

TEST_F(MeshImport, RoundTripThroughEachExportFormatKeepsTheTriangles) {
    ScratchFolder folder;
    ImportResult original = importOrFail(MODELS + "OFF/Wuson.off");
    original.model.name = "wuson";
    ASSERT_TRUE(writeIfsFile(folder.file("wuson.ifs"), original.model));
    Mesh mesh;
    ASSERT_EQ(loadIfsQuietly(mesh, folder.file("wuson.ifs")), 0);

    for (const char* extension : {"obj", "ply", "stl"}) {
        SCOPED_TRACE(extension);
        const std::string exported = folder.file(std::string("wuson.") + extension);
        OutputError error;
        ASSERT_TRUE(exportMeshFile(mesh, exported, {}, {}, error)) << error.reason;

        ImportOptions keep;
        // Centring and scaling on the way back would hide an export that moved or resized the
        // model. With them off, the positions match only if the export undoes the negated z and
        // the reversed winding of the import.
        keep.normalize = false;
        const ImportResult back = importOrFail(exported, keep);
        ASSERT_EQ(back.model.triangles.size(), original.model.triangles.size());
        // STL keeps no shared vertices, so equal counts also show that the repeated corners still
        // meet exactly after the trip.
        EXPECT_EQ(back.model.vertices.size(), original.model.vertices.size());
        // Counted instead of checked one by one, so that a systematic error gives a single number
        // and not thousands of failure lines. Triangles are compared index by index, so the
        // formats must keep their order too.
        size_t differing = 0;
        for (size_t t = 0; t < back.model.triangles.size(); ++t)
            if (!sameTriangle(original.model, original.model.triangles[t], back.model,
                              back.model.triangles[t]))
                ++differing;
        EXPECT_EQ(differing, 0u);
    }
    // Only the exported files are there: no staging folder or temporary file left over.
    EXPECT_EQ(folder.entries().size(), 4u);
}

TEST_F(MeshImport, FailedExportLeavesNothingBehind) {
    ScratchFolder folder;
    ImportResult imported = importOrFail(MODELS + "OBJ/box.obj");
    ASSERT_TRUE(writeIfsFile(folder.file("box.ifs"), imported.model));
    Mesh mesh;
    ASSERT_EQ(loadIfsQuietly(mesh, folder.file("box.ifs")), 0);
    // A folder cannot be replaced by the exported file, which makes the export fail at its
    // destination and not in the conversion.
    fs::create_directory(folder.file("taken.obj"));  // a folder where the file should go

    const std::string cases[] = {
        folder.file("box.unknownformat"),
        folder.file("no/such/folder/box.obj"),
        folder.file("taken.obj"),
    };
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        OutputError error;
        EXPECT_FALSE(exportMeshFile(mesh, path, {}, {}, error));
        EXPECT_FALSE(error.reason.empty());
        EXPECT_EQ(error.reason.find('\n'), std::string::npos) << error.reason;
    }
    // A mesh into which nothing was loaded is refused as well, and before any empty.obj appears.
    Mesh empty;
    OutputError error;
    EXPECT_FALSE(exportMeshFile(empty, folder.file("empty.obj"), {}, {}, error));

    // The complete listing is compared, so a leftover temporary file under any name fails the
    // test, and the folder in the way must survive with nothing put inside it.
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"box.ifs", "taken.obj"}));
    EXPECT_TRUE(fs::is_empty(folder.file("taken.obj")));
}

// From here on come the functions the contained child runs in place of well-behaved work, each
// ending or hanging in its own way.
void raiseSegv() { std::raise(SIGSEGV); }
void abortChild() { std::abort(); }
void spin() {
    // The volatile accesses keep the loop real. C++ lets a compiler assume that a loop without
    // side effects ends, and could then remove it.
    volatile unsigned long turns = 0;
    for (;;) turns = turns + 1;
}
void sleepForever() {
    // pause returns after a handled signal, hence the loop. It uses almost no processor time, so
    // the CPU limit never stops it and the wall-clock limit has to.
    for (;;) pause();
}
// Takes memory in pieces until the limit stops it; every piece is touched.
void exhaustMemory() {
    // Keeping every piece stops the memory from being given back between turns. At 16 MiB each,
    // sixteen pieces already make up the 256 MiB the test allows.
    std::vector<std::unique_ptr<char[]>> pieces;
    for (;;) {
        pieces.emplace_back(new char[size_t{16} << 20]);
        std::memset(pieces.back().get(), 1, size_t{16} << 20);
    }
}

// Whatever the child does, the import or export ends with one line saying what happened,
// and nothing is written.
TEST_F(MeshImport, ContainedChildThatFailsGivesOneLineAndNoOutput) {
    struct Case {
        const char* what;
        void (*hook)();
        const char* reason;  // after "cannot read: " or "cannot write: "
        // True where the outcome depends on the system enforcing a limit on address space, which
        // not every environment does.
        bool needsAddressLimit;
        double wallSeconds = 30;  // far past the CPU limit, which a busy machine reaches late
    } cases[] = {
        {"segmentation fault", raiseSegv, "killed by signal SIGSEGV", false},
        {"abort", abortChild, "killed by signal SIGABRT", false},
        {"endless loop", spin, "CPU time limit of 1 s exceeded", false},
        {"waiting forever", sleepForever, "time limit of 2 s exceeded", false, 2},
        {"memory exhausted", exhaustMemory, "memory limit of 256 MiB exceeded", true},
    };
    ScratchFolder folder;
    ImportResult imported = importOrFail(MODELS + "OBJ/box.obj");
    ASSERT_TRUE(writeIfsFile(folder.file("box.ifs"), imported.model));
    Mesh mesh;
    ASSERT_EQ(loadIfsQuietly(mesh, folder.file("box.ifs")), 0);
    // The CPU and memory limits are shared by all cases, and the wall-clock limit is set for each
    // one. The sleeping case gets 2 s because nothing else would end it.
    ContainmentLimits limits;
    limits.memoryMiB = 256;
    limits.cpuSeconds = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // AddressSanitizer reserves far more address space than the limit allows, so the memory
        // case cannot run in such a build.
        if (c.needsAddressLimit && ADDRESS_SANITIZER) continue;
        if (c.needsAddressLimit && !addressSpaceLimitHolds()) {
            // Printed by hand, since GTEST_SKIP would end the whole test and not just this case.
            std::printf("[  SKIPPED ] the case \"%s\": %s\n", c.what, ADDRESS_LIMIT_IGNORED);
            continue;
        }
        // The hook is a global that both calls below pick up. It must be cleared again before the
        // loop goes on, or later imports and exports in this process would fail too.
        g_foreignFileChildHookForTests = c.hook;
        limits.wallSeconds = c.wallSeconds;
        ImportResult result;
        std::string error;
        // The input is a good file, so a failure can come only from the hook. This bool hides the
        // ImportResult of the same name outside the loop.
        const bool imported = importMeshFile(MODELS + "OBJ/box.obj", {}, result, error, limits);
        OutputError exportError;
        const bool exported = exportMeshFile(mesh, folder.file("box.obj"), {}, {}, exportError, limits);
        g_foreignFileChildHookForTests = nullptr;
        EXPECT_FALSE(imported);
        EXPECT_EQ(error, std::string("cannot read: ") + c.reason);
        EXPECT_TRUE(result.model.triangles.empty());
        EXPECT_FALSE(exported);
        EXPECT_EQ(exportError.reason, std::string("cannot write: ") + c.reason);
        // Only the model written at the start remains: no box.obj, complete or partial, and no
        // temporary file.
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"box.ifs"});
    }
}

// The parent takes nothing from the child on trust: every reply that is not exactly a
// model is refused, however its bytes arrive; a good one decodes alike in pieces of any size.
TEST(ImportReply, OnlyAWellFormedModelIsAccepted) {
    // Nearly every field gets its own value, so a field left out or swapped in the encoding shows
    // up after decoding.
    ImportResult sent;
    sent.droppedPoints = 2;
    sent.droppedLines = 3;
    sent.sourceBounds = {{-1, -2, -3}, {1, 2, 3}};
    sent.placedBounds = {{-0.5, -1, -1}, {0.5, 1, 1}};
    sent.closed = true;
    sent.signedVolume = -0.25;
    sent.note = "a note";
    sent.model = {"", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 2, 1}}};
    const std::string good = encodeImportResult(sent);
    // Piece sizes go up by one as far as 40 and then in steps of 17, up to the whole reply. The
    // small ones cut through every field at some point, and a size of 1 makes the decoder keep its
    // state across every byte.
    for (size_t piece = 1; piece <= good.size(); piece += piece < 40 ? 1 : 17) {
        SCOPED_TRACE(piece);
        ImportResult back;
        ImportReplyDecoder decoder(back);
        // The decoder is told the full length first, so it can weigh the counts in the reply
        // against the bytes that are to come. After a first refusal, taken keeps further pieces
        // away from it.
        bool taken = decoder.start(good.size());
        for (size_t at = 0; at < good.size(); at += piece)
            taken = taken && decoder.take(good.data() + at, std::min(piece, good.size() - at));
        // finish is needed besides take: only it can tell that the reply ended where a complete
        // model ends.
        ASSERT_TRUE(taken && decoder.finish());
        EXPECT_EQ(back.droppedPoints, 2u);
        EXPECT_EQ(back.droppedLines, 3u);
        EXPECT_EQ(back.sourceBounds.max.z, 3.0);
        EXPECT_EQ(back.placedBounds.min.x, -0.5);
        EXPECT_TRUE(back.closed);
        EXPECT_EQ(back.signedVolume, -0.25);
        EXPECT_EQ(back.note, "a note");
        EXPECT_EQ(back.model.vertices, sent.model.vertices);
        EXPECT_EQ(back.model.triangles, sent.model.triangles);
    }

    // Where the fields are: the head's last counts, the look's head, the note, the positions,
    // the corners.
    const size_t closed = 112, counts = 121, look = 133, note = look + 9, positions = note + 6;
    // The offsets add up from the widths: closed at 112 and the volume take 9 bytes, three 4-byte
    // counts lead to 133, the look's flag and two counts take 9 more, and the six letters of the
    // note end at 148. Three vertices of three floats are 36 bytes, so the corners begin at 184.
    // Any change to the encoding means changing these numbers.
    const size_t corners = positions + 36;
    // Overwrites bytes in place and keeps the total length, so that the patched field is the only
    // thing wrong with the reply.
    auto patched = [&](size_t at, const std::string& bytes) {
        std::string out = good;
        out.replace(at, bytes.size(), bytes);
        return out;
    };
    // Writes the lowest byte first, as the reply does: 0x01020304 becomes 04 03 02 01.
    const auto u32 = [](uint32_t value) {
        std::string out(4, '\0');
        for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(value >> (8 * i));
        return out;
    };
    // Goes through the real encoder, which does not judge what it is given, to make replies whose
    // lengths all agree but whose look does not fit the model. A point cloud loses its triangles
    // first, so that the colours are the only thing at fault.
    auto withLook = [&](bool pointCloud, std::vector<uint32_t> triangleColours, std::vector<uint32_t> pointColours) {
        ImportResult changed = sent;
        if (pointCloud) changed.model.triangles.clear();
        changed.look.pointCloud = pointCloud;
        changed.look.triangleColours = std::move(triangleColours);
        changed.look.pointColours = std::move(pointColours);
        return encodeImportResult(changed);
    };
    auto colours = [](size_t count) { return std::vector<uint32_t>(count, 0x123456); };
    ImportResult emptyCloud;
    emptyCloud.look.pointCloud = true;
    std::string infiniteBits(4, '\0');
    const float infinity = HUGE_VALF;
    // Copies the float's bytes unchanged, as no decimal text or integer cast would yield an
    // infinity's bit pattern.
    std::memcpy(infiniteBits.data(), &infinity, 4);
    ImportResult noTriangles = sent;
    noTriangles.model.triangles.clear();
    ImportResult longNote = sent;
    // Exactly at the limit, so this reply must be accepted at the end of the test, while the table
    // holds a count one larger that must be refused.
    longNote.note.assign(MAX_IMPORT_NOTE_BYTES, 'n');
    const std::string longNoteBytes = encodeImportResult(longNote);
    // Most entries spoil one thing in the good reply. A vertex count of 4, for instance, claims 48
    // bytes of positions where 36 were sent, and a corner of 0xffffffff reads as -1 in a signed
    // index.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"counts only", good.substr(0, 16)},
        {"cut in the head", good.substr(0, note - 1)},
        {"cut in the last triangle", good.substr(0, good.size() - 1)},
        {"a byte more", good + "x"},
        {"closed neither 0 nor 1", patched(closed, "\x02")},
        {"a note past the limit", patched(counts, u32(MAX_IMPORT_NOTE_BYTES + 1))},
        {"note longer than its bytes", patched(counts, u32(7))},
        {"vertex count past the bytes", patched(counts + 4, u32(4))},
        {"vertex count near 2^32", patched(counts + 4, u32(0xfffffffd))},
        {"triangle count past the bytes", patched(counts + 8, u32(2))},
        {"no triangles", encodeImportResult(noTriangles)},
        {"infinite coordinate", patched(positions + 4, infiniteBits)},
        {"corner past the vertices", patched(corners + 4, u32(3))},
        {"negative corner", patched(corners, u32(0xffffffff))},
        {"a point-cloud flag of 2", patched(look, "\x02")},
        {"a point cloud with triangles", patched(look, "\x01")},
        {"a point cloud of no points", encodeImportResult(emptyCloud)},
        {"colours for some triangles", withLook(false, colours(2), {})},
        {"a colour past 24 bits", withLook(false, {0x1000000}, {})},
        {"point colours of a mesh", withLook(false, {}, {0xFF})},
        {"triangle colours of a point cloud", withLook(true, colours(1), {})},
        {"colours for some points", withLook(true, {}, colours(2))},
        {"a colour count past the bytes", patched(look + 1, u32(0xffffff))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImportResult result;
        std::string reason;
        EXPECT_FALSE(decodeImportResult(c.bytes, result, reason));
        // The reason is the same whatever was wrong, so nothing taken from the reply's own bytes
        // reaches the message.
        EXPECT_EQ(reason, "malformed reply");
        // Holds even for a bad corner, which is found only after the positions have been read, so
        // a refusal has to empty what was already filled in.
        EXPECT_TRUE(result.model.vertices.empty());
    }
    ImportResult result;
    std::string reason;
    EXPECT_TRUE(decodeImportResult(longNoteBytes, result, reason)) << "a note at the limit";
}

TEST(ImportReply, CarriesTheLook) {
    ImportResult mesh;
    // Two triangles with two colours, and below two points with two colours: a look carries either
    // one colour for each element or none at all.
    mesh.model = {"", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 2, 1}, {1, 2, 3}}};
    mesh.look.triangleColours = {0xFF0000, 0x00FF80};
    ImportResult cloud;
    cloud.model = {"", {{0, 0, 0}, {1, 0, 0}}, {}};
    cloud.look.pointCloud = true;
    cloud.look.pointColours = {0x102030, 0xFFFFFF};
    // A cloud without colours is valid too, and must not be confused with one whose colours were
    // lost.
    ImportResult plainCloud = cloud;
    plainCloud.look.pointColours.clear();
    for (const ImportResult* sent : {&mesh, &cloud, &plainCloud}) {
        ImportResult back;
        std::string error;
        ASSERT_TRUE(decodeImportResult(encodeImportResult(*sent), back, error)) << error;
        EXPECT_EQ(back.model.vertices, sent->model.vertices);
        EXPECT_EQ(back.model.triangles, sent->model.triangles);
        EXPECT_EQ(back.look.pointCloud, sent->look.pointCloud);
        EXPECT_EQ(back.look.triangleColours, sent->look.triangleColours);
        EXPECT_EQ(back.look.pointColours, sent->look.pointColours);
    }
}

// Control characters in a model's name never reach an export as they are.
TEST(ExportName, ControlCharactersBecomeUnderscores) {
    // Each control byte becomes one underscore, so \r\n gives two. The line break matters most: in
    // an OBJ file the text after it, v 1 2 3, would be read as a vertex. Bytes from 0x80 up stay,
    // which keeps UTF-8 letters whole.
    const std::pair<std::string, std::string> cases[] = {
        {"plain name", "plain name"},
        {"two\nlines\r\nv 1 2 3", "two_lines__v 1 2 3"},
        {"\x1b[31mred\x7f\t", "_[31mred__"},
        {"\xc5\xbeluv\xc3\xbd", "\xc5\xbeluv\xc3\xbd"},
    };
    for (const auto& [name, written] : cases) EXPECT_EQ(exportableName(name), written) << name;
}

}  // namespace

// The default CPU time: ten seconds, and one more for each 10 MiB begun of the file and
// of the files beside it of its name.
TEST(DefaultCpuTime, GrowsWithTheInputAndItsCompanions) {
    const uint64_t step = BYTES_PER_CPU_SECOND;
    // A part of a step counts as a whole one: a single byte already gives 11 s, a full step still
    // 11, one byte more 12. The largest size must neither overflow while rounding up nor go past
    // the cap of 86400 s.
    const std::pair<uint64_t, unsigned> table[] = {
        {0, 10}, {1, 11}, {step, 11}, {step + 1, 12}, {100 * step, 110}, {UINT64_MAX, 86400},
    };
    for (const auto& [bytes, seconds] : table) EXPECT_EQ(defaultCpuSeconds(bytes), seconds) << bytes;

    ScratchFolder folder;
    const std::string gltf = folder.write("scene.gltf", std::string(100, ' '));
    folder.write("scene.bin", std::string(30, ' '));
    folder.write("scene.textures.png", std::string(7, ' '));  // another name
    folder.write("other.bin", std::string(5, ' '));
    // A folder that shares the base name adds nothing: the total below is just the 100 bytes of
    // scene.gltf and the 30 of scene.bin.
    fs::create_directories(folder.file("scene.d"));
    EXPECT_EQ(importInputBytes(gltf), 130u);
    EXPECT_EQ(importInputBytes(folder.file("other.bin")), 5u);
    // A file that does not exist counts as zero bytes and raises no error here, so the import
    // itself is left to report it.
    EXPECT_EQ(importInputBytes(folder.file("missing.obj")), 0u);
}

namespace {

// An n by n grid as a mesh the viewer loaded, for exports of a known size.
void loadGrid(int n, const ScratchFolder& folder, Mesh& mesh) {
    IfsModel model{"grid", {}, {}};
    for (int row = 0; row <= n; ++row)
        for (int column = 0; column <= n; ++column)
            model.vertices.push_back({static_cast<float>(column), static_cast<float>(row), 0.0f});
    for (int row = 0; row < n; ++row)
        for (int column = 0; column < n; ++column) {
            // Vertices are stored row by row with n + 1 in each, so c lies one row beyond a. For n
            // = 2, row 1, column 0 the corners are a = 3, b = 4, c = 6 and d = 7. Each cell gives
            // two triangles, so a grid has 2 * n * n: 8 for n = 2 and 50 for n = 5.
            const int32_t a = row * (n + 1) + column, b = a + 1, c = a + n + 1, d = c + 1;
            model.triangles.push_back({a, c, b});
            model.triangles.push_back({b, c, d});
        }
    const std::string path = folder.file("grid" + std::to_string(n) + ".ifs");
    ASSERT_TRUE(writeIfsFile(path, model));
    ASSERT_EQ(loadIfsQuietly(mesh, path), 0);
    // The model file goes away once it is loaded, because the test using the grids counts the
    // folder's entries and expects only what the exports wrote.
    std::filesystem::remove(path);
}

// A refused import gives 0, which matches none of the expected counts, so a broken pair fails the
// comparison without a check of its own.
size_t trianglesOf(const std::string& path) {
    ImportResult result;
    std::string error;
    return importMeshFile(path, {}, result, error) ? result.model.triangles.size() : 0;
}

}  // namespace

// A glTF file and its buffer are one set: an export ended by SIGTERM between the renames
// leaves the old pair whole and nothing new; a finished one leaves the new pair alone; a
// link to another folder gets its buffer beside the link's target.
TEST_F(MeshImport, GltfPairIsNeverMixed) {
    ScratchFolder folder;
    Mesh small, large;
    // The two sizes tell the exports apart: 8 triangles mean the old pair and 50 the new one.
    loadGrid(2, folder, small);
    loadGrid(5, folder, large);
    const std::string gltf = folder.file("model.gltf");
    OutputError error;
    ASSERT_TRUE(exportMeshFile(small, gltf, {}, {}, error)) << error.reason;
    const std::vector<std::string> first = folder.entries();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(trianglesOf(gltf), 8u);

    // The export is ended by a real signal, which would take the test program with it, so it runs
    // in a child. The hook is set there alone and leaves the parent's exports as they are.
    const pid_t child = fork();
    if (child == 0) {
        g_betweenOutputRenamesHookForTests = [] { raise(SIGTERM); };
        OutputError ignored;
        exportMeshFile(large, gltf, {}, {}, ignored);
        // Reached only if the signal did not end the export. _exit then leaves without destructors
        // or gtest's own ending, which belong to the parent, and the normal exit status fails the
        // check below.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child must have died of SIGTERM itself. A clean-up that swallowed the signal and exited
    // normally would hide from a caller that the export was interrupted.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(folder.entries(), first);
    // Same names alone are not enough: reading the file back proves that it still fits its buffer.
    EXPECT_EQ(trianglesOf(gltf), 8u);

    ASSERT_TRUE(exportMeshFile(large, gltf, {}, {}, error)) << error.reason;
    EXPECT_EQ(folder.entries().size(), 2u);
    // The .gltf keeps its name, so the difference lies in the buffer's. With a new name the new
    // buffer can be put in place while the old pair is still complete, and the old buffer can go
    // afterwards.
    EXPECT_NE(folder.entries(), first);
    EXPECT_EQ(trianglesOf(gltf), 50u);

    std::filesystem::create_directories(folder.file("elsewhere"));
    // The link's target does not exist yet, so the export has to follow the link itself to find
    // the folder where both files belong.
    ASSERT_EQ(symlink(folder.file("elsewhere/real.gltf").c_str(), folder.file("link.gltf").c_str()), 0);
    ASSERT_TRUE(exportMeshFile(small, folder.file("link.gltf"), {}, {}, error)) << error.reason;
    EXPECT_EQ(folder.entries().size(), 4u);  // the pair, the link and the folder
    EXPECT_EQ(trianglesOf(folder.file("elsewhere/real.gltf")), 8u);
}

namespace {

// One triangle's 36 bytes of positions in buffer 0 (the file tri.bin unless bufferUri says
// otherwise), with members added to the accessor and its buffer view, and the buffer's.
std::string gltfTriangle(const std::string& accessorExtra, const std::string& viewExtra = "",
                         const std::string& bufferExtra = R"("byteLength":36)",
                         const std::string& bufferUri = "tri.bin") {
    // Added members come first: of a key given twice, the first counts, as in assimp's parser.
    auto with = [](const std::string& extra) { return extra.empty() ? "" : extra + ","; };
    // The defaults fit exactly: three positions of three 4-byte floats (component type 5126) take
    // the 36 bytes of both view and buffer, so an added offset of even 4 goes too far. An empty
    // bufferUri leaves the uri out, which is how a binary file refers to its own chunk.
    return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
           R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
           R"("accessors":[{)" + with(accessorExtra) + R"("bufferView":0,"componentType":5126,)"
           R"("count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]}],)"
           R"("bufferViews":[{)" + with(viewExtra) + R"("buffer":0,"byteLength":36}],)"
           R"("buffers":[{)" + (bufferUri.empty() ? "" : R"("uri":")" + bufferUri + R"(",)") +
           bufferExtra + "}]}";
}

std::string triangleBytes() {
    // The bytes are taken as the machine holds them, so this relies on a little-endian one, the
    // order glTF uses.
    const float corners[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    return std::string(reinterpret_cast<const char*>(corners), sizeof corners);
}

// A binary glTF file: the JSON chunk padded with spaces, then the binary chunk.
std::string glb(std::string json, const std::string& binary) {
    while (json.size() % 4) json += ' ';
    auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    // Each chunk is its length, its four-letter type and its bytes. The length given with BIN
    // keeps the zero byte that a plain literal would lose. The binary part is not padded, so
    // callers pass a multiple of four, as the triangle's 36 bytes are.
    const std::string chunks = u32(static_cast<uint32_t>(json.size())) + "JSON" + json +
                               u32(static_cast<uint32_t>(binary.size())) + std::string("BIN\0", 4) + binary;
    // The header is 12 bytes, made of the mark, the version and the total length, and that total
    // includes the header itself.
    return "glTF" + u32(2) + u32(static_cast<uint32_t>(12 + chunks.size())) + chunks;
}

}  // namespace

// Offsets and lengths that wrap around or reach past their buffers are refused before
// assimp reads them, with one line naming the accessor (or view, or buffer); sound ones
// import. Text and binary files alike.
TEST_F(MeshImport, GltfOffsetsOutsideTheirBuffersAreRefused) {
    // Numbers chosen to wrap in 64-bit sums: 2^64 - 12 plus 36 bytes comes to 24, which looks in
    // range, and 2^62 elements of 12 bytes come to exactly 0. A check that adds or multiplies
    // first would pass them, so the reader has to compare without overflow.
    const std::string max = "18446744073709551615", minus12 = "18446744073709551604",
                      minus4 = "18446744073709551612", big = "4611686018427387904";
    const std::string base64 = "AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA";  // the 36 bytes
    // The expected line names the chain from the accessor down to the part at fault, so a wrong
    // buffer length is reported as accessor 0, buffer view 0, buffer 0.
    struct Row {
        const char* what;
        std::string file;   // the .gltf's (or .glb's) bytes
        bool binary;
        std::string error;  // empty: it imports; else how the line begins
    } rows[] = {
        {"sound", gltfTriangle(""), false, ""},
        {"sound, inline", gltfTriangle("", "", R"("byteLength":36)",
                                       "data:application/octet-stream;base64," + base64), false, ""},
        {"sound, binary", glb(gltfTriangle("", "", R"("byteLength":36)", ""), triangleBytes()), true, ""},
        {"accessor offset 2^64-1", gltfTriangle(R"("byteOffset":)" + max), false,
         "accessor 0: byteOffset is not a whole number"},
        {"accessor offset 2^64-12", gltfTriangle(R"("byteOffset":)" + minus12), false,
         "accessor 0: byteOffset is not a whole number"},
        {"accessor offset 4", gltfTriangle(R"("byteOffset":4)"), false,
         "accessor 0: offset 4 and 3 elements of 12 bytes reach past the 36 bytes"},
        {"accessor offset a fraction", gltfTriangle(R"("byteOffset":4.5)"), false,
         "accessor 0: byteOffset is not a whole number"},
        {"accessor count 2^62", gltfTriangle(R"("count":)" + big), false, "accessor 0: offset 0 and "},
        {"view offset 2^64-4", gltfTriangle("", R"("byteOffset":)" + minus4), false,
         "accessor 0: buffer view 0: byteOffset is not"},
        {"view offset 2^62", gltfTriangle("", R"("byteOffset":)" + big), false,
         "accessor 0: buffer view 0: offset 4611686018427387904 and 36 bytes reach past the 36 bytes of buffer 0"},
        {"view stride 2^62", gltfTriangle("", R"("byteStride":)" + big), false, "accessor 0: offset 0 and 3"},
        {"buffer longer than its file", gltfTriangle("", "", R"("byteLength":1000)"), false,
         "accessor 0: buffer view 0: buffer 0: byteLength 1000 is more than its 36 bytes"},
        {"buffer longer than its data", gltfTriangle("", "", R"("byteLength":48)",
                                        "data:application/octet-stream;base64," + base64), false,
         "accessor 0: buffer view 0: buffer 0: byteLength 48 is more than its 36 bytes"},
        {"sparse indices past the view",
         gltfTriangle(R"("sparse":{"count":1,"indices":{"bufferView":0,"byteOffset":)" + big +
                      R"(,"componentType":5125},"values":{"bufferView":0}})"), false,
         "accessor 0: sparse indices: offset 4611686018427387904"},
        {"sparse values past the view",
         gltfTriangle(R"("sparse":{"count":3,"indices":{"bufferView":0,"componentType":5125},)"
                      R"("values":{"bufferView":0,"byteOffset":4}})"), false,
         "accessor 0: sparse values: offset 4 and 3 elements of 12 bytes"},
        {"binary, accessor offset 2^64-4",
         glb(gltfTriangle(R"("byteOffset":)" + minus4, "", R"("byteLength":36)", ""), triangleBytes()), true,
         "accessor 0: byteOffset is not"},
        {"binary, buffer longer than its chunk",
         glb(gltfTriangle("", "", R"("byteLength":40)", ""), triangleBytes()), true,
         "accessor 0: buffer view 0: buffer 0: byteLength 40 is more than its 36 bytes"},
    };
    ScratchFolder folder;
    // The buffer file that the text rows without inline data refer to. It is complete, so those
    // rows fail for their numbers and not for a missing file.
    folder.write("tri.bin", triangleBytes());
    int number = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The extension has to agree with the contents, and the running number gives each row a
        // file of its own beside the shared tri.bin.
        const std::string path =
            folder.write("m" + std::to_string(number++) + (row.binary ? ".glb" : ".gltf"), row.file);
        ImportResult result;
        std::string error;
        const bool imported = importMeshFile(path, {}, result, error);
        if (row.error.empty()) {
            EXPECT_TRUE(imported) << error;
            EXPECT_EQ(result.model.triangles.size(), 1u);
        } else {
            EXPECT_FALSE(imported);
            // Only the beginning is compared, since several rows give just the part of the line
            // that shows which check refused the file.
            EXPECT_EQ(error.rfind("broken glTF layout: " + row.error, 0), 0u) << error;
            EXPECT_EQ(error.find('\n'), std::string::npos);
        }
    }
}
