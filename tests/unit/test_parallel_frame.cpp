// One frame split across threads against the same frame drawn by one thread: every pixel
// word and depth cell of every frame of a fly-through, through the scripted loop that
// ifsrender runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/globals.h"
#include "app/headless.h"
#include "io/ifs/ifs_writer.h"
#include "render/frame.h"
#include "render/frame_look.h"
#include "render/parallel_frame.h"
#include "render/smooth_shading.h"
#include "support/quiet_reader.h"
#include "support/scratch_folder.h"

namespace {

// A fixed pseudo-random sequence (64-bit LCG), the same on every machine.
class Numbers {
public:
    explicit Numbers(uint64_t seed) : state_(seed) {}
    // A float in [lo, hi).
    float next(float lo, float hi) {
        state_ = state_ * 6364136223846793005u + 1442695040888963407u;
        return lo + (hi - lo) * static_cast<float>(state_ >> 40) / 16777216.0f;
    }

private:
    uint64_t state_;
};

// Triangles in scattered order like a scan's: many lying in two planes facing the
// camera, overlapping one another at equal depths (so that which one keeps a cell is
// decided by index order alone), among triangles of any size and orientation crossing
// them and each other.
IfsModel scatteredModel(int triangles) {
    IfsModel model{"scattered", {}, {}};
    Numbers numbers(12345);
    for (int i = 0; i < triangles; ++i) {
        const int32_t base = static_cast<int32_t>(model.vertices.size());
        const float cx = numbers.next(-1, 1), cy = numbers.next(-1, 1);
        const float size = numbers.next(0.01f, i % 17 == 0 ? 0.8f : 0.15f);
        if (i % 3 != 2) {
            const float z = i % 3 == 0 ? 0.0f : 0.3f;
            model.vertices.push_back({cx, cy + size, z});
            model.vertices.push_back({cx + size, cy - size, z});
            model.vertices.push_back({cx - size, cy - size, z});
        } else {
            for (int k = 0; k < 3; ++k)
                model.vertices.push_back({cx + numbers.next(-size, size), cy + numbers.next(-size, size),
                                          numbers.next(-1, 1)});
        }
        model.triangles.push_back({base, base + 1, base + 2});
    }
    return model;
}

// Every frame's pixels and depth cells, in the order drawn.
struct Flight {
    std::vector<std::vector<Uint32>> pixels;
    std::vector<std::vector<uint32_t>> depths;
};

// The script flown over the mesh at path, each frame drawn by parallel (drawFrame when
// null), every frame kept.
Flight fly(const std::string& path, const std::string& keys, ParallelFrame* parallel,
           SDL_Surface* surface, const std::function<void(Mesh&)>& look = nullptr) {
    Flight flight;
    KeyScript script;
    EXPECT_EQ(parseKeyScript(keys, script), "");
    EXPECT_EQ(setUpSceneQuietly(path), 0);
    if (look) look(*g_mesh);
    runScriptedLoop(
        script, script.totalCount, surface,
        [&](uint64_t) {
            std::vector<Uint32> pixels(DEPTH_CELLS);
            for (int row = 0; row < SCREEN_HEIGHT; ++row)
                std::memcpy(&pixels[static_cast<size_t>(row) * SCREEN_WIDTH],
                            static_cast<unsigned char*>(surface->pixels) + row * surface->pitch,
                            SCREEN_WIDTH * 4);
            flight.pixels.push_back(std::move(pixels));
            flight.depths.emplace_back(g_depthBuffer, g_depthBuffer + DEPTH_CELLS);
        },
        nullptr, parallel);
    return flight;
}

// The first frame and cell where the flights differ.
testing::AssertionResult sameFlight(const Flight& expected, const Flight& actual) {
    if (expected.pixels.size() != actual.pixels.size())
        return testing::AssertionFailure() << actual.pixels.size() << " frames, expected "
                                           << expected.pixels.size();
    for (size_t frame = 0; frame < expected.pixels.size(); ++frame) {
        for (int i = 0; i < DEPTH_CELLS; ++i) {
            if (expected.depths[frame][i] != actual.depths[frame][i] ||
                expected.pixels[frame][i] != actual.pixels[frame][i]) {
                std::ostringstream where;
                where << "frame " << frame + 1 << ", cell (" << i % SCREEN_WIDTH << ", "
                      << i / SCREEN_WIDTH << "): pixel 0x" << std::hex << actual.pixels[frame][i]
                      << " depth " << std::dec << actual.depths[frame][i] << ", expected 0x"
                      << std::hex << expected.pixels[frame][i] << " depth " << std::dec
                      << expected.depths[frame][i];
                return testing::AssertionFailure() << where.str();
            }
        }
    }
    return testing::AssertionSuccess();
}

struct MeshCase {
    const char* name;
    IfsModel model;
    const char* keys;  // from the start camera: still frames, then into and through the mesh
};

TEST(ParallelFrame, EveryThreadCountDrawsTheOneThreadFrames) {
    const ScratchFolder folder("parallel_frame");
    ASSERT_FALSE(folder.path().empty());
    const MeshCase cases[] = {
        // Enough triangles for a chunk per thread at every count below.
        {"scattered", scatteredModel(16 * MIN_CHUNK_TRIANGLES + 100), "-*2,w*12,left+up*3,w*8,z*2"},
        // Fewer chunks than threads, the last one a triangle longer.
        {"three chunks", scatteredModel(3 * MIN_CHUNK_TRIANGLES + 1), "-*1,w*14"},
        // Fewer triangles than threads: most threads have none to draw.
        {"three triangles", scatteredModel(3), "-*1,w*10"},
        {"no triangles", IfsModel{"empty", {{0, 0, 0}, {1, 0, 0}}, {}}, "-*1,w*2"},
        {"nothing", IfsModel{"nothing", {}, {}}, "-*2"},
    };
    SDL_Surface* surface = createOffscreenSurface();
    ASSERT_NE(surface, nullptr);
    for (const MeshCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file("mesh.ifs");
        ASSERT_TRUE(writeIfsFile(path, c.model));
        const Flight alone = fly(path, c.keys, nullptr, surface);
        for (unsigned threads : {1u, 2u, 3u, 7u, 16u}) {
            SCOPED_TRACE(threads);
            ParallelFrame parallel(threads);
            EXPECT_EQ(parallel.threads(), threads);
            EXPECT_TRUE(sameFlight(alone, fly(path, c.keys, &parallel, surface)));
        }
    }
    g_screen = nullptr;
    SDL_FreeSurface(surface);
}

// Short flights on four threads, small enough for the race checker's build to run in
// seconds. Moving: every step of a frame shared out, and the threads' frames reused. A pause:
// the frame kept with the chunks' owner cells merged, the still frames after it shaded and
// painted by every thread, then a move.
TEST(ParallelFrame, ShortFlightAndPauseOnFourThreads) {
    struct Case {
        const char* name;
        const char* keys;
    };
    const Case cases[] = {
        {"moving", "-*1,w*2"},
        {"paused, then moved", "-*4,w*1"},
    };
    const ScratchFolder folder("parallel_frame");
    ASSERT_FALSE(folder.path().empty());
    const std::string path = folder.file("mesh.ifs");
    ASSERT_TRUE(writeIfsFile(path, scatteredModel(4 * MIN_CHUNK_TRIANGLES + 3)));
    SDL_Surface* surface = createOffscreenSurface();
    ASSERT_NE(surface, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Flight alone = fly(path, c.keys, nullptr, surface);
        ParallelFrame parallel(4);
        EXPECT_TRUE(sameFlight(alone, fly(path, c.keys, &parallel, surface)));
    }
    g_screen = nullptr;
    SDL_FreeSurface(surface);
}

// The looks on four threads, for the race checker too: smooth shading of coloured triangles
// on a background (the shade points' greys shared out, the bands drawing them), and the
// vertices as a point cloud, paused (its still frames) and moved.
TEST(ParallelFrame, ShortFlightOfTheLooksOnFourThreads) {
    const ScratchFolder folder("parallel_frame");
    ASSERT_FALSE(folder.path().empty());
    const std::string path = folder.file("mesh.ifs");
    ASSERT_TRUE(writeIfsFile(path, scatteredModel(4 * MIN_CHUNK_TRIANGLES + 3)));
    SDL_Surface* surface = createOffscreenSurface();
    ASSERT_NE(surface, nullptr);
    g_frameLook.background = 0x204060;
    const std::function<void(Mesh&)> looks[] = {
        [](Mesh& mesh) {
            mesh.look.triangleColours.resize(mesh.triangleCount);
            for (uint32_t i = 0; i < mesh.triangleCount; ++i) mesh.look.triangleColours[i] = i * 2654435761u & 0xFFFFFF;
            ASSERT_TRUE(prepareSmoothShading(mesh, 60.0));
        },
        [](Mesh& mesh) {
            mesh.allocateTriangles(0);
            mesh.look.pointCloud = true;
        },
    };
    for (const auto& look : looks) {
        const Flight alone = fly(path, "-*3,w*2", nullptr, surface, look);
        ParallelFrame parallel(4);
        EXPECT_TRUE(sameFlight(alone, fly(path, "-*3,w*2", &parallel, surface, look)));
    }
    g_frameLook = FrameLook{};
    g_screen = nullptr;
    SDL_FreeSurface(surface);
}

// A background chosen between two frames into the same buffers reaches every pixel the
// second frame leaves, where only the first frame's drawn area would be cleared otherwise: on
// one thread and in bands.
TEST(ParallelFrame, ABackgroundChosenBetweenFramesReachesEveryPixelLeft) {
    const ScratchFolder folder("parallel_frame");
    ASSERT_FALSE(folder.path().empty());
    const std::string path = folder.file("mesh.ifs");
    // Small in the frame, so that the drawn area leaves pixels around it.
    IfsModel model = scatteredModel(4 * MIN_CHUNK_TRIANGLES + 3);
    for (auto& v : model.vertices)
        for (float& c : v) c *= 0.25f;
    ASSERT_TRUE(writeIfsFile(path, model));
    SDL_Surface* surface = createOffscreenSurface();
    ASSERT_NE(surface, nullptr);
    struct Case {
        const char* name;
        unsigned threads;
        std::optional<uint32_t> first, second;
    } cases[] = {
        {"none, then blue, one thread", 1, std::nullopt, 0x0000FF},
        {"blue, then none, one thread", 1, 0x0000FF, std::nullopt},
        {"blue, then grey, one thread", 1, 0x0000FF, 0x808080},
        {"none, then blue, four threads", 4, std::nullopt, 0x0000FF},
        {"blue, then none, four threads", 4, 0x0000FF, std::nullopt},
        {"blue, then grey, four threads", 4, 0x0000FF, 0x808080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(setUpSceneQuietly(path), 0);
        ParallelFrame parallel(c.threads);
        forgetFrameContents();
        g_frameLook.background = c.first;
        parallel.draw(windowFrame(surface));
        g_frameLook.background = c.second;
        parallel.draw(windowFrame(surface));
        const Uint32 left = backgroundWord(surface->format);
        int wrong = 0, leftCount = 0;
        for (int y = 0; y < SCREEN_HEIGHT; ++y)
            for (int x = 0; x < SCREEN_WIDTH; ++x) {
                if (g_depthBuffer[y * SCREEN_WIDTH + x] != DEPTH_CLEAR) continue;
                ++leftCount;
                const Uint32 pixel =
                    reinterpret_cast<const Uint32*>(static_cast<unsigned char*>(surface->pixels) + y * surface->pitch)[x];
                wrong += pixel != left;
            }
        EXPECT_GT(leftCount, 1000) << "too few pixels left to guard anything";
        EXPECT_EQ(wrong, 0) << "pixels nothing drew that hold the first frame's background";
    }
    g_frameLook = FrameLook{};
    g_screen = nullptr;
    SDL_FreeSurface(surface);
}

// A small surface has no room for the frame: nothing is drawn, as with drawFrame.
TEST(ParallelFrame, LeavesASmallSurfaceAlone) {
    SDL_Surface* small = SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 240, 32, 0x00FF0000, 0x0000FF00,
                                              0x000000FF, 0);
    ASSERT_NE(small, nullptr);
    std::memset(small->pixels, 0x5A, static_cast<size_t>(small->pitch) * small->h);
    ParallelFrame parallel(4);
    parallel.draw(small);
    const auto* bytes = static_cast<const unsigned char*>(small->pixels);
    for (size_t i = 0; i < static_cast<size_t>(small->pitch) * small->h; ++i)
        ASSERT_EQ(bytes[i], 0x5A) << "byte " << i;
    SDL_FreeSurface(small);
}

}  // namespace
