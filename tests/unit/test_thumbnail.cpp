// The picture options and thumbnails of ifsrender: where --view puts the camera, file
// URIs as file managers pass them, the supersample reduction and alpha against the
// tests' reference, and the thumbnail's command line.
#include <gtest/gtest.h>

#include <png.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/fit_view.h"
#include "app/globals.h"
#include "app/headless.h"
#include "app/view_direction.h"
#include "io/ifs/ifs_writer.h"
#include "reference_raster.h"
#include "render/draw_mesh.h"
#include "render/frame.h"
#include "render/frame_image.h"
#include "render_fixture.h"
#include "support/quiet_reader.h"
#include "tools/common/file_uri.h"
#include "tools/common/tool_conventions.h"
#include "tools/ifsrender/render_command.h"
#include "tools/ifsrender/thumbnail_command.h"

namespace {

// ---- --view ----

TEST(ThumbnailView, ParsesNamesAndDirections) {
    struct Case {
        const char* text;
        double x, y, z;
    };
    // The numbers must come back exactly as written, not scaled to length one: "1,2,3" gives 1, 2
    // and 3. A leading sign and a missing digit before the point are accepted.
    const Case good[] = {
        {"front", 0, 0, 1},      {"iso", 1, 1, 1},        {"top", 0, 1, 0},
        {"1,2,3", 1, 2, 3},      {"-1,0,0", -1, 0, 0},    {"0,-.5,+2.25", 0, -0.5, 2.25},
        {"0,0,-1", 0, 0, -1},
    };
    for (const Case& c : good) {
        SCOPED_TRACE(c.text);
        ViewDirection direction;
        ASSERT_EQ(parseViewDirection(c.text, direction), "");
        EXPECT_EQ(direction.x, c.x);
        EXPECT_EQ(direction.y, c.y);
        EXPECT_EQ(direction.z, c.z);
    }
    // Names are case-sensitive, and a direction is exactly three plain decimal numbers with no
    // spaces, exponents, hex, nan or inf. All zeros is refused too, with or without a minus sign,
    // since it points nowhere.
    for (const char* bad : {"", "Front", "side", "0,0,0", "-0,0,0", "1,2", "1,2,3,4", "1,,2",
                            ",1,2", "1,2,", "a,b,c", "1, 2, 3", "nan,0,0", "inf,0,0", "0x1,0,0",
                            "1.2.3,0,0", "1e0,0,0"}) {
        SCOPED_TRACE(bad);
        ViewDirection direction;
        EXPECT_NE(parseViewDirection(bad, direction), "");
    }
}

// A cube of side 2 about (cx, cy, cz), scaled by 100 as the scene scales every mesh, so
// that its box's centre is 100 times that.
void makeCube(Mesh& mesh, double cx, double cy, double cz) {
    // ASSERT_TRUE returns from this helper only; the calling test would go on with an empty mesh.
    ASSERT_TRUE(mesh.allocateVertices(8));
    // Each of the three low bits of i picks a side on one axis. Corner 5, binary 101, lies at +x,
    // -y, +z.
    for (int i = 0; i < 8; ++i)
        mesh.setVertex(i, cx + (i & 1 ? 1 : -1), cy + (i & 2 ? 1 : -1), cz + (i & 4 ? 1 : -1));
    mesh.setScale(100.0);
}

// The camera's view of a world point: camera x (right on the screen), y (up) and depth.
Vector3 seen(const Camera& camera, Vector3 p) {
    // p is a copy, so the conversion in place leaves the caller's point as it was.
    camera.toCameraSpace(p);
    return p;
}

// The six faces of the cube in the model's own axes (z towards the front view's
// viewer): visible when the camera is on their outer side.
struct Face {
    const char* name;
    Vector3 modelNormal;
};
const Face FACES[] = {{"right", {1, 0, 0}},  {"left", {-1, 0, 0}}, {"top", {0, 1, 0}},
                      {"bottom", {0, -1, 0}}, {"front", {0, 0, 1}}, {"back", {0, 0, -1}}};

// Visibility is worked out from the camera's position alone, with no drawing: a face counts as
// visible when its outward normal points towards the camera. This checks the direction, while the
// checks on seen() pin distance, aim and which way is up.
TEST(ThumbnailView, CameraLooksFromTheDirectionInTheModelsAxes) {
    struct Case {
        const char* view;
        std::set<std::string> visible;
    };
    const Case cases[] = {
        {"front", {"front"}},
        {"top", {"top"}},
        {"iso", {"front", "right", "top"}},
        {"-1,-1,-1", {"back", "left", "bottom"}},
        {"0,0,-1", {"back"}},
        {"0,-3,0", {"bottom"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        Mesh mesh;
        makeCube(mesh, 0.5, -2.0, 3.0);  // off the origin: the camera aims at the box's centre
        const Vector3 centre{50.0, -200.0, 300.0};
        ViewDirection direction;
        ASSERT_EQ(parseViewDirection(c.view, direction), "");
        Camera camera;
        ASSERT_EQ(placeViewCamera(mesh, direction, camera), "");
        // The camera must stand at VIEW_DISTANCE from the box's centre whatever the length of the
        // direction given; "0,-3,0" is as far away as "top".
        const Vector3 offset{camera.position.x - centre.x, camera.position.y - centre.y,
                             camera.position.z - centre.z};
        EXPECT_NEAR(length(offset), VIEW_DISTANCE, 1e-9);
        // The point aimed at falls on the view axis: no offset sideways or upwards, and a depth
        // equal to the distance.
        const Vector3 atCentre = seen(camera, centre);
        EXPECT_NEAR(atCentre.x, 0.0, 1e-9);
        EXPECT_NEAR(atCentre.y, 0.0, 1e-9);
        EXPECT_NEAR(atCentre.z, VIEW_DISTANCE, 1e-9);
        EXPECT_NEAR(dot(camera.forward, camera.up), 0.0, 1e-15);
        std::set<std::string> visible;
        for (const Face& face : FACES) {
            // The model's axes are the world's with z turned round.
            const Vector3 n{face.modelNormal.x, face.modelNormal.y, -face.modelNormal.z};
            // The cube's half side is 1, or 100 after scaling, so each face's centre lies 100 from
            // the cube's along its normal. For "front" the normal is (0, 0, -1) and the face's
            // centre is at z = 200.
            const Vector3 faceCentre{centre.x + 100 * n.x, centre.y + 100 * n.y, centre.z + 100 * n.z};
            const Vector3 toCamera{camera.position.x - faceCentre.x, camera.position.y - faceCentre.y,
                                   camera.position.z - faceCentre.z};
            // The camera is 500 from the centre. From "iso" that is about 288.7 along each axis,
            // so the three near faces give about 188.7 and the far ones about -388.7. From "front"
            // the side faces give -100: in perspective they are hidden, not edge-on. The small
            // threshold keeps rounding from counting a face.
            if (dot(n, toCamera) > 1e-9) visible.insert(face.name);
        }
        EXPECT_EQ(visible, c.visible);
        // The world's up stays up on the screen, and the model's right is on the right
        // wherever the view has them.
        if (std::string(c.view) == "front" || std::string(c.view) == "iso") {
            EXPECT_GT(seen(camera, {centre.x, centre.y + 100, centre.z}).y, 0.0);
            EXPECT_GT(seen(camera, {centre.x + 100, centre.y, centre.z}).x, 0.0);
        }
        // Seen from straight above, the model's front is at the bottom of the picture.
        if (std::string(c.view) == "top") {
            // The model's front is towards negative world z, hence the minus 100.
            EXPECT_LT(seen(camera, {centre.x, centre.y, centre.z - 100}).y, 0.0);
            EXPECT_GT(seen(camera, {centre.x + 100, centre.y, centre.z}).x, 0.0);
        }
    }
}

// The front view of a mesh centred on the origin is the scene's starting camera, bit for
// bit (no negative zero anywhere), so that its frames are the default frames.
TEST(ThumbnailView, FrontOfACentredMeshIsTheStartingCamera) {
    Mesh mesh;
    makeCube(mesh, 0.0, 0.0, 0.0);
    Camera start;
    // The model's z is the world's turned round, so a viewer in front of the model stands at
    // negative world z and looks along positive z.
    start.setPosition(0.0, 0.0, -500.0);
    start.setForward(0.0, 0.0, 1.0);
    start.setUp(0.0, 1.0, 0.0);
    ViewDirection front;
    ASSERT_EQ(parseViewDirection("front", front), "");
    Camera camera;
    ASSERT_EQ(placeViewCamera(mesh, front, camera), "");
    // Comparing with == would take -0.0 for 0.0; comparing bytes tells them apart.
    EXPECT_EQ(std::memcmp(&camera.position, &start.position, sizeof(Vector3)), 0);
    EXPECT_EQ(std::memcmp(&camera.forward, &start.forward, sizeof(Vector3)), 0);
    EXPECT_EQ(std::memcmp(&camera.up, &start.up, sizeof(Vector3)), 0);
}

// With no vertices there is no box and so no centre to aim at; the placement must answer with a
// reason instead of a camera made from an empty range.
TEST(ThumbnailView, AMeshWithoutVerticesHasNoView) {
    Mesh mesh;
    ViewDirection direction;
    Camera camera;
    EXPECT_NE(placeViewCamera(mesh, direction, camera), "");
}

// ---- File URIs ----

TEST(ThumbnailUri, PathsAndLocalFileUris) {
    struct Case {
        const char* argument;
        const char* path;  // nullptr: refused
    };
    const Case cases[] = {
        {"models/duck.obj", "models/duck.obj"},
        {"/tmp/a b.obj", "/tmp/a b.obj"},
        {"-", "-"},
        {"a:b/c.obj", "a:b/c.obj"},  // no "//" after the scheme: a path
        {"./file:x.obj", "./file:x.obj"},
        {"file:///tmp/duck.obj", "/tmp/duck.obj"},
        {"FILE:///tmp/duck.obj", "/tmp/duck.obj"},
        {"file://localhost/tmp/duck.obj", "/tmp/duck.obj"},
        {"file://LocalHost/tmp/duck.obj", "/tmp/duck.obj"},
        {"file:/tmp/duck.obj", "/tmp/duck.obj"},
        {"file:///tmp/a%20b%2Ec.obj", "/tmp/a b.c.obj"},
        {"file:///tmp/%c3%a9t%C3%A9.ply", "/tmp/\xc3\xa9t\xc3\xa9.ply"},
        {"file:///tmp/100%25.stl", "/tmp/100%.stl"},
        {"file:///tmp/%3F%23.obj", "/tmp/?#.obj"},
        {"file:///", "/"},
        {"file://host/tmp/duck.obj", nullptr},
        {"file://127.0.0.1/tmp/duck.obj", nullptr},
        {"file://", nullptr},
        {"file:duck.obj", nullptr},
        {"file:///tmp/duck.obj?x=1", nullptr},
        {"file:///tmp/duck.obj#top", nullptr},
        {"file:///tmp/%zz.obj", nullptr},
        {"file:///tmp/%2", nullptr},
        {"file:///tmp/a%00b", nullptr},
        {"smb://server/share/duck.obj", nullptr},
        {"sftp://host/duck.obj", nullptr},
        {"trash:///duck.obj", nullptr},
        {"http://example.com/duck.obj", nullptr},
        {"x-nautilus-desktop:///duck.obj", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        std::string path, reason;
        const bool ok = fileArgumentPath(c.argument, path, reason);
        EXPECT_EQ(ok, c.path != nullptr) << reason;
        // c.path is tested as well, since a wrongly accepted argument has no expected path to
        // compare with; the mismatch is already reported above.
        if (ok && c.path) {
            EXPECT_EQ(path, c.path);
        }
        if (!ok) {
            EXPECT_NE(reason, "");
        }
    }
}

// ---- The reduction: supersampling and alpha ----

// A 32-bit surface of the given size holding the pixel words.
SDL_Surface* surfaceWith(const std::vector<uint32_t>& pixels, int width, int height) {
    SDL_Surface* surface = SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, 32, RED_MASK,
                                                GREEN_MASK, BLUE_MASK, 0);
    // Rows are copied one at a time because SDL may pad them: the pitch can be larger than four
    // bytes times the width.
    for (int y = 0; y < height; ++y)
        std::memcpy(static_cast<Uint8*>(surface->pixels) + static_cast<size_t>(y) * surface->pitch,
                    &pixels[static_cast<size_t>(y) * width], 4 * static_cast<size_t>(width));
    return surface;
}

std::vector<uint8_t> reduced(const std::vector<uint32_t>& pixels, const std::vector<uint32_t>& depth,
                             int width, int height, int factor, bool transparent) {
    SDL_Surface* surface = surfaceWith(pixels, width, height);
    // The depth rows are exactly width cells long here, with no padding. The image holds its own
    // bytes, so the surface can be freed before they are read.
    const FrameImage image = reduceFrame(surface, depth.data(), width, factor, transparent);
    SDL_FreeSurface(surface);
    // EXPECT, not ASSERT: gtest's ASSERT macros only work in functions that return void.
    EXPECT_EQ(image.width, width / factor);
    EXPECT_EQ(image.height, height / factor);
    EXPECT_EQ(image.alpha, transparent);
    return image.bytes;
}

// Worked cases of the rule: halves round up, edges keep the colour of what drew.
TEST(ThumbnailReduce, WorkedPixels) {
    // Any depth below the clear value means that something was drawn there, whatever the pixel's
    // colour; 5 is just one such value.
    const uint32_t drawn = 5, clear = DEPTH_CLEAR;
    struct Case {
        const char* what;
        std::vector<uint32_t> pixels, depth;  // 2 x 2 samples
        bool transparent;
        std::vector<uint8_t> pixel;
    };
    // Opaque pixels average all four samples: 200, 200, 0, 0 gives 100. Transparent ones average
    // only the drawn samples, so the same block gives 400 / 2 = 200, and the coverage goes into
    // alpha: 255 * 2 / 4 = 127.5, rounded up to 128. One sample of four gives 63.75, so 64, and
    // three give 191.25, so 191. In the three-sample case the white sample is not drawn and must
    // not count: (10 + 11 + 11) / 3 rounds to 11.
    const Case cases[] = {
        {"mean of 1, 0, 0, 1 is a half: up", {0x010101, 0, 0, 0x010101}, {drawn, clear, clear, drawn},
         false, {1, 1, 1}},
        {"quarters of 1, 2 and 3: down, a half up, up", {0x010203, 0, 0, 0},
         {drawn, clear, clear, clear}, false, {0, 1, 1}},
        {"opaque edge darkened by the background", {0xC86432, 0xC86432, 0, 0},
         {drawn, drawn, clear, clear}, false, {100, 50, 25}},
        {"transparent edge keeps its colour, half alpha", {0xC86432, 0xC86432, 0, 0},
         {drawn, drawn, clear, clear}, true, {200, 100, 50, 128}},
        {"one of four drawn", {0, 0xFF0000, 0, 0}, {clear, drawn, clear, clear}, true,
         {255, 0, 0, 64}},
        {"three of four drawn, colours averaged", {0x0A0000, 0x0B0000, 0x0B0000, 0xFFFFFF},
         {drawn, drawn, drawn, clear}, true, {11, 0, 0, 191}},
        {"nothing drawn", {0x123456, 0x123456, 0x123456, 0x123456}, {clear, clear, clear, clear},
         true, {0, 0, 0, 0}},
        {"a drawn black sample is opaque black", {0, 0, 0, 0}, {drawn, drawn, drawn, drawn}, true,
         {0, 0, 0, 255}},
        {"the cell just below the clear value is drawn", {0x102030, 0, 0, 0},
         {DEPTH_CLEAR - 1, clear, clear, clear}, true, {16, 32, 48, 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(reduced(c.pixels, c.depth, 2, 2, 2, c.transparent), c.pixel);
    }
}

// Random frames of every factor against the reference's own reading of the rule, with
// every kind of pixel: nothing drawn, all drawn, mixed, extreme channels.
TEST(ThumbnailReduce, RandomFramesMatchTheReference) {
    // The generator's sequence for a given seed is fixed by the C++ standard, so a failing frame
    // can be produced again anywhere.
    std::mt19937 random(32);
    for (int factor = 1; factor <= MAX_SUPERSAMPLE; ++factor) {
        for (bool transparent : {false, true}) {
            SCOPED_TRACE(testing::Message() << "factor " << factor << " transparent " << transparent);
            // Both sides are multiples of the factor, so the blocks cover the frame without a
            // remainder. The result is 12 x 7 for every factor; unequal sides show up swapped
            // axes.
            const int width = 12 * factor, height = 7 * factor;
            std::vector<uint32_t> pixels(static_cast<size_t>(width) * height), depth(pixels.size());
            for (size_t i = 0; i < pixels.size(); ++i) {
                const unsigned kind = random() % 4;
                // A quarter of the pixels are white, a quarter black and the rest random, so that
                // sums reach both ends of a channel's range.
                pixels[i] = kind == 0 ? 0xFFFFFF : kind == 1 ? 0 : random() & 0xFFFFFF;
                // About a third of the cells are left clear; the remainder keeps the others
                // strictly below the clear value. At factor 2 a block has nothing drawn about once
                // in 81, at factor 1 once in three.
                depth[i] = random() % 3 == 0 ? DEPTH_CLEAR : random() % DEPTH_CLEAR;
            }
            EXPECT_EQ(reduced(pixels, depth, width, height, factor, transparent),
                      referenceReduce(pixels, depth, width, height, factor, transparent));
        }
    }
}

// A frame the renderer drew (the reference's frame of a scan-like mesh is the renderer's,
// pinned elsewhere): reduced by 1, 2 and 4 as the reference reduces it, with alpha exactly
// where the reference drew.
TEST(ThumbnailReduce, DrawnFrameMatchesTheReference) {
    OffscreenTarget target;
    Mesh& mesh = *g_mesh;
    // The setup takes the function that fills the mesh and returns 0 on success; a false from the
    // function, when memory runs out, has to end the test here.
    ASSERT_EQ(setupHeadlessScene([](Mesh& m) {
                  // Small scattered triangles, as a scan has them, over part of the frame.
                  constexpr int count = 20000;
                  if (!m.allocateVertices(3 * count) || !m.allocateTriangles(count)) return false;
                  std::mt19937 random(7);
                  // Unlike the generator, the distributions may give other numbers in another
                  // standard library. The test therefore compares two results from the same mesh
                  // and keeps no stored picture.
                  std::uniform_real_distribution<double> at(-1.2, 1.2), size(-0.02, 0.02);
                  for (int t = 0; t < count; ++t) {
                      const double x = at(random), y = at(random), z = at(random) * 0.5;
                      // C++ leaves the order of the three random draws in the call open. That does
                      // no harm, as the renderer and the reference read the same finished mesh.
                      for (int k = 0; k < 3; ++k)
                          m.setVertex(3 * t + k, x + size(random), y + size(random), z + size(random));
                      // No triangle shares a vertex: triangle 2 uses vertices 6, 7 and 8.
                      m.triangles[3 * t] = 3 * t;
                      m.triangles[3 * t + 1] = 3 * t + 1;
                      m.triangles[3 * t + 2] = 3 * t + 2;
                  }
                  return true;
              }),
              0);
    // One iteration with no keys draws the frame. It has to run before the reference, which takes
    // the mesh and the light as the loop leaves them.
    runScriptedLoop(KeyScript{}, 1, target.surface);
    ReferenceFrame reference;
    referenceMesh(reference, mesh, g_light->position);
    size_t drawnCells = 0;
    // Each comparison adds 0 or 1, so this counts the cells that something was drawn to.
    for (uint32_t cell : reference.depth) drawnCells += cell < DEPTH_CLEAR;
    // The two bounds keep the test meaningful: enough drawn cells to compare, and enough
    // background left for holes and partly covered blocks.
    ASSERT_GT(drawnCells, 10000u);
    ASSERT_LT(drawnCells, reference.depth.size() / 2);
    for (int factor : {1, 2, 4}) {
        for (bool transparent : {false, true}) {
            SCOPED_TRACE(testing::Message() << "factor " << factor << " transparent " << transparent);
            const FrameImage image =
                reduceFrame(target.surface, g_depthBuffer, SCREEN_WIDTH, factor, transparent);
            EXPECT_EQ(image.bytes, referenceReduce(reference.pixels, reference.depth, SCREEN_WIDTH,
                                                   SCREEN_HEIGHT, factor, transparent));
        }
    }
    // The global must not carry this test's surface over into a later test.
    g_screen = nullptr;
}

// ---- Thumbnails against the reference ----

// Small triangles scattered through a box, as a scan has them, some facing away: a
// picture with edges everywhere, holes and overlaps.
IfsModel scatteredModel(int count, unsigned seed) {
    IfsModel model{"scattered", {}, {}};
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> at(-1.0f, 1.0f), size(-0.04f, 0.04f);
    // The centres fill a flat box of 2 x 1.4 x 1, and each corner strays at most 0.04 from its
    // centre per axis. The winding is left to chance, which is why some triangles face away.
    for (int t = 0; t < count; ++t) {
        const float x = at(random), y = at(random) * 0.7f, z = at(random) * 0.5f;
        for (int k = 0; k < 3; ++k)
            model.vertices.push_back({x + size(random), y + size(random), z + size(random)});
        model.triangles.push_back({3 * t, 3 * t + 1, 3 * t + 2});
    }
    return model;
}

// The RGBA bytes of a PNG file, rows from the top; empty when it is no RGBA PNG of the size.
std::vector<uint8_t> readRgbaPng(const std::string& path, int side) {
    // libpng's simplified reading needs a zeroed structure with the version set before the first
    // call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    // The format is compared, not set: setting it would make libpng convert the picture, and a
    // file without alpha would pass as RGBA.
    if (image.format != PNG_FORMAT_RGBA || image.width != static_cast<unsigned>(side) ||
        image.height != static_cast<unsigned>(side)) {
        // The first call holds memory that png_image_finish_read frees; leaving before that call
        // means freeing it here.
        png_image_free(&image);
        return {};
    }
    std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means packed rows, so byte i belongs to pixel i / 4, as the comparison
    // below assumes.
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) return {};
    return bytes;
}

// What the thumbnail of the mesh file must be: the scene set up as for it, the camera
// placed by the view and fitted to the picture, one iteration's light (at the camera), the reference's frame of
// factor x side pixels a side, reduced by the reference's reading of the rule.
std::vector<uint8_t> referenceThumbnail(const std::string& meshPath, const char* view, int side,
                                        int factor) {
    // The order matters. The scene's setup fills the global mesh and camera, the view replaces
    // that camera, the fit starts from the placed one, and the matrices are taken only when it no
    // longer moves. Vertices transformed earlier would belong to another camera.
    EXPECT_EQ(setUpSceneQuietly(meshPath), 0);
    ViewDirection direction;
    EXPECT_EQ(parseViewDirection(view, direction), "");
    EXPECT_EQ(placeViewCamera(*g_mesh, direction, *g_camera), "");
    // The fit gets the picture's side, not the supersampled one; the factor only enters with the
    // frame below. A 33-pixel picture at factor 4 is fitted at 33 and drawn at 132.
    EXPECT_TRUE(fitCamera(*g_mesh, side, side, *g_camera));
    Matrix4 translation, rotation;
    g_camera->viewMatrices(translation, rotation);
    g_mesh->transformVertices(translation, rotation);
    ReferenceFrame frame(side * factor, side * factor);
    // The light stands at the camera's fitted position, so this too depends on the fit having been
    // done.
    referenceMesh(frame, *g_mesh, g_camera->position);
    return referenceReduce(frame.pixels, frame.depth, frame.width, frame.height, factor, true);
}

// ifsrender --thumbnail's files, at small sizes, odd ones among them, every supersampling
// factor and a few views, against the reference: every pixel and its alpha.
TEST(ThumbnailFrames, SmallThumbnailsMatchTheReference) {
    // The process number keeps test programs running at the same time out of each other's folder.
    const std::string folder = testing::TempDir() + "thumbnail_frames_" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    const std::string mesh = folder + "/scattered.ifs";
    ASSERT_TRUE(writeIfsFile(mesh, scatteredModel(30000, 5)));
    const std::string out = folder + "/thumbnail.png";
    struct Case {
        int side;
        const char* supersample;  // nullptr: the thumbnail's own choice
        int factor;
        const char* view;
    };
    // Small pictures choose factor 4 by themselves; the explicit rows reach the other factors. The
    // odd sides give sample frames such as 75 x 75, whose centre does not fall between two pixels.
    const Case cases[] = {
        {16, nullptr, 4, "iso"},  {33, nullptr, 4, "iso"},   {64, nullptr, 4, "iso"},
        {24, "1", 1, "iso"},      {24, "2", 2, "top"},       {25, "3", 3, "1,-2,0.5"},
        {17, "4", 4, "front"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.side << " x " << c.side << " from " << c.view);
        std::vector<std::string> args = {"ifsrender", "--thumbnail", std::to_string(c.side),
                                         "--view", c.view};
        if (c.supersample) args.insert(args.end(), {"--supersample", c.supersample});
        args.insert(args.end(), {mesh, out});
        // The pointers refer to the strings inside args, so they are collected after the last
        // insert; growing the vector later could move the strings and leave them dangling.
        std::vector<const char*> argv;
        for (const std::string& arg : args) argv.push_back(arg.c_str());
        // The messages are captured so that they can be shown with a bad status. The capture has
        // to be ended before the assertion, which may leave the test.
        testing::internal::CaptureStderr();
        const int status = runIfsrender(static_cast<int>(argv.size()), argv.data());
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_EQ(status, 0) << err;
        const std::vector<uint8_t> made = readRgbaPng(out, c.side);
        ASSERT_FALSE(made.empty());
        // The tool's file has already been read into memory when the reference sets up the global
        // scene again for itself.
        const std::vector<uint8_t> expected = referenceThumbnail(mesh, c.view, c.side, c.factor);
        ASSERT_EQ(made.size(), expected.size());
        size_t partial = 0;
        for (size_t i = 0; i < made.size(); ++i) {
            // Byte 70 of a 16-pixel-wide picture is channel 2, blue, of pixel 17, which is
            // reported as (1, 1).
            ASSERT_EQ(made[i], expected[i]) << "byte " << i % 4 << " of pixel (" << i / 4 % c.side
                                            << ", " << i / 4 / c.side << ")";
            // Only every fourth byte is alpha; values strictly between 0 and 255 are partly
            // covered pixels.
            if (i % 4 == 3 && made[i] != 0 && made[i] != 255) ++partial;
        }
        // With one sample per pixel alpha can only be 0 or 255. With more, a picture full of edges
        // must have some partial values, or the comparison would have proved little about
        // coverage.
        if (c.factor > 1) {
            EXPECT_GT(partial, 0u);
        }
    }
    std::filesystem::remove_all(folder);
}

// ---- The thumbnail's command line ----

TEST(ThumbnailCommandLine, DefaultsAndWhatOverridesThem) {
    struct Case {
        std::vector<std::string> args;
        int size, supersample;
        LightMode light;
        bool transparent;
        const char* view;  // as --view would give it
        std::vector<std::string> inputs;
        std::string out, outDir;
        uint64_t maxSize;
    };
    // Without --supersample the factor is the largest up to 4 that keeps the sampled side within
    // 2048, and at least 1. So 512 * 4 = 2048 still gets 4, 513 * 4 = 2052 drops to 3, 683 * 3 =
    // 2049 drops to 2 and 1025 * 2 = 2050 drops to 1. An explicit factor is taken beyond that:
    // 2048 with 4 makes 8192. File URIs stay undecoded at this stage, and "--" lets a file's name
    // begin with a dash.
    const Case cases[] = {
        {{"--thumbnail", "256", "in.obj", "out.png"}, 256, 4, LightMode::Camera, true, "iso",
         {"in.obj"}, "out.png", "", 100},
        {{"--thumbnail=128", "file:///a%20b.obj", "/tmp/x"}, 128, 4, LightMode::Camera, true, "iso",
         {"file:///a%20b.obj"}, "/tmp/x", "", 100},
        {{"--thumbnail", "16", "a", "b"}, 16, 4, LightMode::Camera, true, "iso", {"a"}, "b", "", 100},
        {{"--thumbnail", "512", "a", "b"}, 512, 4, LightMode::Camera, true, "iso", {"a"}, "b", "", 100},
        {{"--thumbnail", "513", "a", "b"}, 513, 3, LightMode::Camera, true, "iso", {"a"}, "b", "", 100},
        {{"--thumbnail", "682", "a", "b"}, 682, 3, LightMode::Camera, true, "iso", {"a"}, "b", "", 100},
        {{"--thumbnail", "683", "a", "b"}, 683, 2, LightMode::Camera, true, "iso", {"a"}, "b", "", 100},
        {{"--thumbnail", "1024", "a", "b"}, 1024, 2, LightMode::Camera, true, "iso", {"a"}, "b", "", 100},
        {{"--thumbnail", "1025", "a", "b"}, 1025, 1, LightMode::Camera, true, "iso", {"a"}, "b", "", 100},
        {{"--thumbnail", "8192", "a", "b"}, 8192, 1, LightMode::Camera, true, "iso", {"a"}, "b", "", 100},
        {{"--thumbnail", "64", "--supersample", "1", "--light", "still", "--view", "top", "a", "b"},
         64, 1, LightMode::Still, true, "top", {"a"}, "b", "", 100},
        {{"--thumbnail", "2048", "--supersample", "4", "a", "b"}, 2048, 4, LightMode::Camera, true,
         "iso", {"a"}, "b", "", 100},
        {{"--max-size", "1", "--thumbnail", "64", "a", "-"}, 64, 4, LightMode::Camera, true, "iso",
         {"a"}, "-", "", 1},
        {{"--thumbnail", "256", "--out-dir", "thumbs", "a.obj", "b.stl", "c.ply"}, 256, 4,
         LightMode::Camera, true, "iso", {"a.obj", "b.stl", "c.ply"}, "", "thumbs", 100},
        {{"--thumbnail", "256", "--out-dir=thumbs", "--jobs", "3", "--", "-odd.obj"}, 256, 4,
         LightMode::Camera, true, "iso", {"-odd.obj"}, "", "thumbs", 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        RenderOptions options;
        ASSERT_EQ(parseCommandLine(c.args, options), "");
        EXPECT_TRUE(options.thumbnail);
        EXPECT_EQ(options.thumbnailSize, c.size);
        EXPECT_EQ(options.supersample, c.supersample);
        EXPECT_EQ(options.light, c.light);
        EXPECT_EQ(options.transparent, c.transparent);
        // Fitting and a given view are implied by --thumbnail, even in the rows that have no
        // --view.
        EXPECT_TRUE(options.fit);
        EXPECT_TRUE(options.viewGiven);
        ViewDirection view;
        // The expected direction comes from the same parser, so the default view is compared by
        // its numbers and not by its name.
        ASSERT_EQ(parseViewDirection(c.view, view), "");
        EXPECT_EQ(options.view.x, view.x);
        EXPECT_EQ(options.view.y, view.y);
        EXPECT_EQ(options.view.z, view.z);
        EXPECT_EQ(options.thumbnailInputs, c.inputs);
        EXPECT_EQ(options.outPath, c.out);
        EXPECT_EQ(options.outDir, c.outDir);
        EXPECT_EQ(options.maxSizeMiB, c.maxSize);
    }
}

TEST(ThumbnailCommandLine, RefusesWithTheReason) {
    struct Case {
        std::vector<std::string> args;
        const char* reason;  // a part of it
    };
    // Sizes run from 16 to 8192, and the first two rows lie just outside. The sampled side has a
    // limit of its own: 4096 * 3 = 12288 is refused though 4096 alone is allowed. The last rows
    // have no --thumbnail: there --max-size and --out-dir are refused, and so is supersampling
    // together with a depth output.
    const Case cases[] = {
        {{"--thumbnail", "15", "a", "b"}, "bad --thumbnail size '15'"},
        {{"--thumbnail", "8193", "a", "b"}, "bad --thumbnail size '8193'"},
        {{"--thumbnail", "0x10", "a", "b"}, "bad --thumbnail size"},
        {{"--thumbnail", "256", "a"}, "takes IN and OUT"},
        {{"--thumbnail", "256", "a", "b", "c"}, "takes IN and OUT"},
        {{"--thumbnail", "256", "", "b"}, "no IN file"},
        {{"--thumbnail", "256", "a", ""}, "no OUT file"},
        {{"--thumbnail", "256", "--out-dir", "d"}, "no FILE given"},
        {{"--thumbnail", "256", "--out-dir", "", "a"}, "--out-dir needs a folder"},
        {{"--thumbnail", "256", "--jobs", "2", "a", "b"}, "--jobs needs --out-dir"},
        {{"--thumbnail", "256", "--out", "x.png", "a", "b"}, "cannot take --out"},
        {{"--thumbnail", "256", "--keys", "w*3", "a", "b"}, "cannot take --keys"},
        {{"--thumbnail", "256", "--orbit", "3", "a", "b"}, "cannot take --orbit"},
        {{"--thumbnail", "256", "--threads", "2", "a", "b"}, "cannot take --threads"},
        {{"--thumbnail", "256", "--stats", "a", "b"}, "cannot take --stats"},
        {{"--thumbnail", "4096", "--supersample", "3", "a", "b"}, "larger than 8192"},
        {{"--thumbnail", "256", "--supersample", "5", "a", "b"}, "bad --supersample '5'"},
        {{"--thumbnail", "256", "--max-size", "0", "a", "b"}, "bad --max-size '0'"},
        {{"--thumbnail", "256", "--view", "0,0,0", "a", "b"}, "bad view"},
        {{"--thumbnail", "256", "--background", "pink", "a", "b"}, "bad --background 'pink'"},
        {{"--thumbnail", "256", "--crease", "30", "a", "b"}, "it needs --shade smooth"},
        {{"--thumbnail", "256", "--light", "sun", "a", "b"}, "bad light"},
        {{"m.ifs", "--out", "f.png", "--max-size", "5"}, "--max-size caps the files --thumbnail"},
        {{"m.ifs", "--out", "f.png", "--out-dir", "d"}, "--out-dir is the folder"},
        {{"m.ifs", "--out", "f.png", "--supersample", "2", "--depth", "d.u32"}, "depth cells"},
        {{"m.ifs", "--sequence", "f%d.png", "--supersample", "2", "--depth-sequence", "d%d"},
         "depth cells"},
        {{"m.ifs", "--out", "f.png", "--supersample", "0"}, "bad --supersample '0'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        RenderOptions options;
        const std::string error = parseCommandLine(c.args, options);
        // Only a part of the message is compared, so its wording can grow. If the command line
        // were accepted, the empty message would contain none of these parts and the row would
        // fail.
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

// Options added to a tool leave the abbreviations of the options it had before as they
// were: --ou is still --out, though --out-dir begins with it too.
TEST(ThumbnailCommandLine, EarlierAbbreviationsKeepTheirMeaning) {
    // Left to itself, getopt_long would call --ou ambiguous here, since two options with different
    // results begin with it.
    const option options[] = {{"out", required_argument, nullptr, 'o'},
                              {"out-dir", required_argument, nullptr, 'R'},
                              {"threads", required_argument, nullptr, 'T'},
                              {"thumbnail", required_argument, nullptr, 'N'},
                              {"fit", no_argument, nullptr, 'F'},
                              {"frames", required_argument, nullptr, 'f'},
                              {nullptr, 0, nullptr, 0}};
    // A prefix is matched against these names alone; "out-dir", "thumbnail" and "fit" count as
    // added later.
    const std::vector<std::string> earlier = {"out", "threads", "frames"};
    struct Case {
        std::vector<std::string> args, expanded;
    };
    // "--f" becomes "--frames" although "fit" begins with it too, because only "frames" is an
    // earlier name. "--thu" matches no earlier name and passes through for getopt_long to
    // complete. The options table is needed to know which options take a value: in "--ou --th" the
    // second word is the value of --out and is not expanded. Expansion stops at "--", but a lone
    // "-" is an ordinary argument and does not stop it.
    const Case cases[] = {
        {{"--ou", "x.png"}, {"--out", "x.png"}},
        {{"--ou=x.png"}, {"--out=x.png"}},
        {{"--out-", "d"}, {"--out-", "d"}},      // no earlier option: getopt_long's to judge
        {{"--th", "2"}, {"--threads", "2"}},
        {{"--thu", "64"}, {"--thu", "64"}},
        {{"--f", "3"}, {"--frames", "3"}},
        {{"--fi"}, {"--fi"}},
        {{"--out", "--ou"}, {"--out", "--ou"}},  // a value stays as it is
        {{"--ou", "--th"}, {"--out", "--th"}},
        {{"--", "--ou"}, {"--", "--ou"}},
        {{"-", "--t", "1"}, {"-", "--threads", "1"}},
        {{"--"}, {"--"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(expandEarlierAbbreviations(c.args, options, earlier), c.expanded);
    }
}

TEST(ThumbnailCommandLine, BatchNamesKeepTheWholeFileName) {
    // The extension stays in the name so that duck.obj and duck.stl in one batch get different
    // pictures. Folders are dropped, and a slash at the end is ignored, so "dir/" still yields a
    // name.
    const std::pair<const char*, const char*> cases[] = {
        {"duck.obj", "duck.obj.png"},         {"models/duck.obj", "duck.obj.png"},
        {"/a/b/duck.stl", "duck.stl.png"},    {"noext", "noext.png"},
        {"dir/", "dir.png"},                  {".hidden.ply", ".hidden.ply.png"},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(thumbnailName(path), name) << path;
}

}  // namespace
