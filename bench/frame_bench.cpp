// Frame benchmark: median and minimum renderFrame time per scene (the viewer's own loop,
// timed around the frame's drawing only, as ifsrender --stats does), frames per second,
// and, when the llvmpipe peer harness is given, its figure and the ratio from the same run.
//
//   frame_bench [--meshes DIR] [--peer PEER] [--frames N] [--rounds R] [--threads N[,N...]]
//               [--cpu C] [--size WxH] [--scene NAME]... [--shades]
//   frame_bench --stages MESH [--frames N] [--rounds R] [--cpu C]
//   frame_bench --make-sphere TRIANGLES PATH
//
// DIR defaults to $IFSVIEW_BENCH_MESHES, or else to the shared meshes beside the source.
// Every frame timed for the table's first columns and the ratio is a moving frame, drawn
// whole: a scene without keys turns on a turntable from the starting camera (a degree a
// frame, as ifsrender --orbit 1), so that no frame reuses the last one. "still ms" is the
// median of the still frames of the same scene with the camera held (the light going
// round; the frames drawn from the last one's owners alone), "still/moving" its share of
// the moving median.
// Scenes: every .ifs file in DIR, a fly-through into and through
// the largest sphere (w*120), the empty frame (a mesh without triangles: the two clears),
// the project's own scan-shaped meshes (coherent and scattered order) seen whole and a
// fly-through into the scattered one (w*100), and triangles reaching 2e9 rows above the
// screen against the same triangles on screen. Without DIR the made scenes still run.
// Each scene is measured R times, alternating with the peer's two modes; the figures are
// the medians of the rounds. With --threads N every frame is split across N threads (as
// ifsrender --threads draws it) and the peer's figure is its all-threads mode alone. With
// --threads N,M,... the table has a column for each count and for each of the peer's modes,
// all measured in turn within each round, and the ratios of the fastest count against the
// peer's better mode and of the first count against the peer's in-thread mode. --size WxH
// draws every frame (the peer's too) at W x H. --scene NAME (again for more) runs only the
// scenes of those names (a mesh's file name without .ifs, or a made scene's name).
// With --cpu C the one-thread measurements run on processor C alone: the frames, and the
// peer's in-thread mode; its all-threads mode keeps every processor. On a shared machine
// this keeps the scheduler from moving the frame loop between processors mid-run.
//
// --shades times every scene's moving frames flat and smooth (--shade smooth, the default
// crease) in turns, round by round, and prints their medians and smooth/flat.
//
// --stages times the frames of one mesh (the starting camera, the light circling) with a
// build of the hot path of the benchmark's own (raster_stages.cpp) that stops after a given
// stage: the clears and the transform, the triangle tests and set-up, the row walk, the
// shading, the span fill. Each stage's time is the difference between the medians of the
// frames up to it and up to the stage before, the stopping points alternating frame by
// frame; the drawing builds have no such stops.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/shared/app.h"
#include "app/shared/globals.h"
#include "app/shared/offscreen_frame.h"
#include "tools/ifsrender/scripted_loop.h"
#include "app/shared/key_script.h"
#include "app/shared/orbit.h"
#include "io/ifs/ifs_writer.h"
#include "render/drawing_order.h"
#include "render/frame.h"
#include "render/parallel_frame.h"
#include "render/raster.h"
#include "render/smooth_shading.h"
#include "render/still_frame.h"
#include "app/shared/frame_size_option.h"
#include "command_line/conventions.h"
#include "scan_mesh.h"

namespace fs = std::filesystem;

namespace raster_stages {
extern const RasterKernel KERNEL;
extern int g_lastStage;
}  // namespace raster_stages

namespace {

struct Scene {
    std::string name;
    std::string mesh;
    std::string keys;  // empty: no keys
    uint64_t frames;
    bool peerComparable;  // the peer draws the same scene
    bool emptyPeer;       // the peer's --empty mode
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Runs fn with standard output sent to /dev/null (the reader's progress lines).
template <class Fn>
auto quietly(Fn fn) {
    std::fflush(stdout);
    const int saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
    auto result = fn();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    return result;
}

// While it lives, this thread (and what it starts) runs on processor cpu alone; a negative
// cpu changes nothing.
class PinnedToProcessor {
public:
    explicit PinnedToProcessor(int cpu) {
        if (cpu < 0 || sched_getaffinity(0, sizeof saved_, &saved_) != 0) return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~PinnedToProcessor() {
        if (pinned_) sched_setaffinity(0, sizeof saved_, &saved_);
    }
    PinnedToProcessor(const PinnedToProcessor&) = delete;
    PinnedToProcessor& operator=(const PinnedToProcessor&) = delete;

private:
    cpu_set_t saved_;
    bool pinned_ = false;
};

// True when this process may run on processor cpu.
bool processorAllowed(long cpu) {
    cpu_set_t allowed;
    return cpu >= 0 && cpu < CPU_SETSIZE && sched_getaffinity(0, sizeof allowed, &allowed) == 0 &&
           CPU_ISSET(static_cast<int>(cpu), &allowed);
}

struct Measured {
    double medianMs = 0, minMs = 0, maxMs = 0;
};

// Moving frames: every frame drawn whole, a mesh seen from the start turning by a degree a
// frame (the turntable of ifsrender --orbit 1), as the peer draws every frame. Still frames:
// the camera held, the light going round; only the frames drawn from the last one count.
bool measureOurs(const Scene& scene, const FrameTarget& surface, ParallelFrame* parallel, int cpu,
                 bool still, Measured& out, bool smooth = false) {
    if (quietly([&] { return setupSceneFromFile(scene.mesh.c_str()); }) != 0) return false;
    if (smooth && !prepareSmoothShading(*g_mesh, 60.0)) return false;
    KeyScript script;
    if (!scene.keys.empty() && !parseKeyScript(scene.keys, script).empty()) return false;
    Orbit orbit;
    const Orbit* turntable = nullptr;
    if (!still) {
        allowStillFrames(false);
        if (scene.keys.empty() && makeOrbit(*g_mesh, *g_camera, 1.0, orbit).empty()) turntable = &orbit;
    }
    const PinnedToProcessor pinned(cpu);
    std::vector<bool> stillFrames;
    std::vector<double> times =
        runScriptedLoop(script, scene.frames, surface, nullptr, turntable, parallel, &stillFrames);
    if (still) {
        std::vector<double> kept;
        for (size_t i = 0; i < times.size(); ++i)
            if (stillFrames[i]) kept.push_back(times[i]);
        times = kept;
        if (times.empty()) return false;
    }
    out.medianMs = median(times);
    out.minMs = *std::min_element(times.begin(), times.end());
    out.maxMs = *std::max_element(times.begin(), times.end());
    return true;
}

// One run of the peer, on processor cpu alone when cpu >= 0; its median_ms, or a negative
// value when it did not run.
double measurePeer(const std::string& peer, const Scene& scene, bool inThread, int cpu,
                   FrameSize size) {
    const PinnedToProcessor pinned(cpu);
    std::string command = "GLIBC_TUNABLES=glibc.malloc.trim_threshold=4294967295 ";
    if (inThread) command += "LP_NUM_THREADS=0 ";
    command += "'" + peer + "' --method flat --frames " + std::to_string(scene.frames) + " ";
    if (size != WINDOW_FRAME_SIZE)
        command += "--size " + std::to_string(size.width) + "x" + std::to_string(size.height) + " ";
    command += scene.emptyPeer ? "--empty '" + scene.mesh + "'" : "'" + scene.mesh + "'";
    command += " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char line[1024];
    double result = -1;
    while (std::fgets(line, sizeof line, pipe)) {
        const char* field = std::strstr(line, "median_ms=");
        if (field) result = std::atof(field + 10);
    }
    pclose(pipe);
    return result;
}

uint32_t triangleCountOf(const std::string& path) {
    Mesh mesh;
    if (quietly([&] { return mesh.loadIfs(path.c_str()); }) != 0) return 0;
    return mesh.triangleCount;
}

// Meshes made for the benchmark: no triangles, and rows of slim triangles whose apex
// lies 2e9 rows above the screen (just beyond the near limit) or 2000 rows above it: on
// the screen both are nearly vertical bands over the same rows.
void writeMadeMeshes(const fs::path& folder) {
    writeIfsFile((folder / "empty.ifs").string(), IfsModel{"empty", {}, {}});
    for (const bool tall : {true, false}) {
        IfsModel model{tall ? "tall" : "ordinary", {}, {}};
        for (int i = 0; i < 1000; ++i) {
            const float x = -2.0f + 0.004f * static_cast<float>(i);
            const int32_t base = static_cast<int32_t>(model.vertices.size());
            // World z of the apex -494.99 puts it at camera depth 5.01; y 1e5 (x 100
            // scale) then projects 1000 * 1e7 / 5.01 rows above the centre.
            model.vertices.push_back({x, tall ? 1.0e5f : 11.2f, tall ? -4.9499f : 0.0f});
            model.vertices.push_back({x + 0.02f, -0.5f, 0.0f});
            model.vertices.push_back({x, -0.5f, 0.0f});
            model.triangles.push_back({base, base + 1, base + 2});
        }
        writeIfsFile((folder / (std::string(model.name) + ".ifs")).string(), model);
    }
    for (const TriangleOrder order : {TriangleOrder::Coherent, TriangleOrder::Scattered})
        writeIfsFile((folder / (scanMeshName(order) + ".ifs")).string(), makeScanMesh(order));
}

// A UV sphere of radius 1 with about the given number of triangles (2 * slices * (stacks -
// 1), slices = stacks - 1), each wound so that its outside faces the viewer from the front.
IfsModel makeSphere(uint64_t triangles) {
    const int rings = std::max(2, static_cast<int>(std::sqrt(static_cast<double>(triangles) / 2.0)));
    const int stacks = rings + 1, slices = rings;
    IfsModel model{"sphere", {}, {}};
    model.vertices.reserve(2 + static_cast<size_t>(stacks - 1) * slices);
    model.vertices.push_back({0.0f, 1.0f, 0.0f});
    for (int i = 1; i < stacks; ++i) {
        const double polar = M_PI * i / stacks;
        for (int j = 0; j < slices; ++j) {
            const double around = 2.0 * M_PI * j / slices;
            model.vertices.push_back({static_cast<float>(std::sin(polar) * std::cos(around)),
                                      static_cast<float>(std::cos(polar)),
                                      static_cast<float>(std::sin(polar) * std::sin(around))});
        }
    }
    model.vertices.push_back({0.0f, -1.0f, 0.0f});
    const int32_t south = static_cast<int32_t>(model.vertices.size() - 1);
    auto ring = [&](int i, int j) { return static_cast<int32_t>(1 + (i - 1) * slices + (j % slices)); };
    // Wound so that (a - b) x (c - b) points into the sphere: front faces then run clockwise.
    auto add = [&](int32_t a, int32_t b, int32_t c) {
        const auto& A = model.vertices[a];
        const auto& B = model.vertices[b];
        const auto& C = model.vertices[c];
        const double u[3] = {A[0] - B[0], A[1] - B[1], A[2] - B[2]};
        const double v[3] = {C[0] - B[0], C[1] - B[1], C[2] - B[2]};
        const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const double outward = n[0] * (A[0] + B[0] + C[0]) + n[1] * (A[1] + B[1] + C[1]) + n[2] * (A[2] + B[2] + C[2]);
        if (outward > 0.0) std::swap(a, c);
        model.triangles.push_back({a, b, c});
    };
    model.triangles.reserve(2 * static_cast<size_t>(slices) * (stacks - 1));
    for (int j = 0; j < slices; ++j) add(0, ring(1, j), ring(1, j + 1));
    for (int i = 1; i + 1 < stacks; ++i)
        for (int j = 0; j < slices; ++j) {
            add(ring(i, j), ring(i + 1, j), ring(i + 1, j + 1));
            add(ring(i, j), ring(i + 1, j + 1), ring(i, j + 1));
        }
    for (int j = 0; j < slices; ++j) add(south, ring(stacks - 1, j + 1), ring(stacks - 1, j));
    return model;
}

// drawFrame with the stage build, stopping after stage lastStage.
void drawFrameUpTo(SDL_Surface* surface, int lastStage) {
    forgetFrameContents();  // the stage build clears and writes the frame its own way
    raster_stages::g_lastStage = lastStage;
    const RasterKernel& kernel = raster_stages::KERNEL;
    const RasterTarget target = rasterTarget(surface, g_depthBuffer);
    kernel.clearDepthCells(target, DEPTH_CLEAR);
    Matrix4 translation, rotation;
    g_camera->viewMatrices(translation, rotation);
    kernel.transformVertices(*g_mesh, translation, rotation);
    for (int row = 0; row < SCREEN_HEIGHT; ++row)
        std::memset(static_cast<unsigned char*>(surface->pixels) + static_cast<size_t>(row) * surface->pitch,
                    0, SCREEN_WIDTH * 4);
    if (!hasDrawingOrder(*g_mesh)) return kernel.drawMesh(target, *g_mesh, g_light->position);
    static std::vector<uint32_t> owners(DEPTH_CELLS);
    RasterTarget ordered = target;
    ordered.depthOwners = owners.data();
    kernel.drawMeshInDrawingOrder(ordered, *g_mesh, g_light->position);
}

// The stage table of one mesh; false when it cannot be run.
bool printStages(const std::string& mesh, uint64_t frames, int rounds, int cpu,
                 SDL_Surface* surface) {
    if (!processorHasAvx2()) {
        std::fprintf(stderr, "frame_bench: --stages needs a processor with AVX2\n");
        return false;
    }
    if (quietly([&] { return setupSceneFromFile(mesh.c_str()); }) != 0) {
        std::fprintf(stderr, "frame_bench: %s: cannot load\n", mesh.c_str());
        return false;
    }
    g_screen = surface;
    // The full stage build draws what the frame draws.
    std::vector<unsigned char> drawn(static_cast<size_t>(surface->pitch) * SCREEN_HEIGHT);
    drawFrame(surface);
    std::memcpy(drawn.data(), surface->pixels, drawn.size());
    drawFrameUpTo(surface, 4);
    if (std::memcmp(drawn.data(), surface->pixels, drawn.size()) != 0) {
        std::fprintf(stderr, "frame_bench: the stage build draws another frame\n");
        return false;
    }
    const char* names[] = {"clears and transform", "tests and set-up", "row walk", "shading",
                           "span fill"};
    constexpr int STAGES = 5;
    std::vector<double> upTo[STAGES];
    const PinnedToProcessor pinned(cpu);
    for (int round = 0; round < rounds; ++round) {
        std::vector<double> times[STAGES];
        for (uint64_t frame = 0; frame < frames; ++frame) {
            advanceScene();
            for (int stage = 0; stage < STAGES; ++stage) {
                const auto start = std::chrono::steady_clock::now();
                drawFrameUpTo(surface, stage);
                const auto end = std::chrono::steady_clock::now();
                times[stage].push_back(std::chrono::duration<double, std::milli>(end - start).count());
            }
        }
        for (int stage = 0; stage < STAGES; ++stage) upTo[stage].push_back(median(times[stage]));
    }
    const double whole = median(upTo[STAGES - 1]);
    std::printf("| %s: stage | ms | share |\n|---|---:|---:|\n", fs::path(mesh).stem().c_str());
    double before = 0;
    for (int stage = 0; stage < STAGES; ++stage) {
        const double reached = median(upTo[stage]);
        std::printf("| %s | %.3f | %.0f %% |\n", names[stage], reached - before,
                    100.0 * (reached - before) / whole);
        before = reached;
    }
    std::printf("| whole frame | %.3f | |\n", whole);
    return true;
}

// The table of thread counts: per scene, the moving frames' median at each count (one
// thread through drawFrame, pinned to cpu where given), and the peer's two modes, all in
// turn within each round; the figures are the medians of the rounds.
void printThreadTable(const std::vector<Scene>& scenes, const std::vector<unsigned>& counts,
                      const std::string& peer, const FrameTarget& surface, int cpu, int rounds) {
    std::vector<std::unique_ptr<ParallelFrame>> splits;
    for (unsigned count : counts) splits.push_back(count > 1 ? std::make_unique<ParallelFrame>(count) : nullptr);
    std::printf("| scene | triangles |");
    for (unsigned count : counts) std::printf(" %u thread%s ms |", count, count == 1 ? "" : "s");
    if (!peer.empty()) std::printf(" llvmpipe 1 thread ms | llvmpipe all threads ms | fastest / llvmpipe's better | 1 thread / llvmpipe's 1 thread |");
    std::printf("\n|---|---:|");
    for (size_t i = 0; i < counts.size() + (peer.empty() ? 0 : 4); ++i) std::printf("---:|");
    std::printf("\n");
    for (const Scene& scene : scenes) {
        if (!scene.keys.empty()) continue;
        std::vector<std::vector<double>> ours(counts.size());
        std::vector<double> peerOne, peerAll;
        for (int round = 0; round < rounds; ++round) {
            for (size_t c = 0; c < counts.size(); ++c) {
                Measured measured;
                if (measureOurs(scene, surface, splits[c].get(), counts[c] == 1 ? cpu : -1, false, measured))
                    ours[c].push_back(measured.medianMs);
            }
            if (!peer.empty() && scene.peerComparable) {
                const double one = measurePeer(peer, scene, true, cpu, surface.size);
                const double all = measurePeer(peer, scene, false, -1, surface.size);
                if (one >= 0) peerOne.push_back(one);
                if (all >= 0) peerAll.push_back(all);
            }
        }
        if (ours[0].empty()) continue;
        std::printf("| %s | %u |", scene.name.c_str(), triangleCountOf(scene.mesh));
        double fastest = 1e300;
        for (const std::vector<double>& times : ours) {
            if (times.empty()) {
                std::printf(" |");
                continue;
            }
            fastest = std::min(fastest, median(times));
            std::printf(" %.3f |", median(times));
        }
        if (!peer.empty()) {
            if (peerOne.empty() || peerAll.empty()) {
                std::printf(" | | | |\n");
            } else {
                const double one = median(peerOne), all = median(peerAll);
                std::printf(" %.3f | %.3f | %.3f | %.3f |\n", one, all, fastest / std::min(one, all),
                            median(ours[0]) / one);
            }
        } else {
            std::printf("\n");
        }
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* meshEnvironment = std::getenv("IFSVIEW_BENCH_MESHES");
    std::string meshDir =
        meshEnvironment && *meshEnvironment ? meshEnvironment : IFSVIEW_SHARED_MESHES;
    std::string peer, stagesMesh;
    uint64_t frames = 200;
    int rounds = 3;
    unsigned threads = 0;  // 0: drawFrame, one thread, the peer's better mode
    std::vector<unsigned> threadCounts;  // with more than one, the table of thread counts
    int cpu = -1;          // -1: wherever the scheduler puts the measurements
    bool shades = false;   // flat against smooth shading instead of the peer's table
    FrameSize size;
    std::vector<std::string> onlyScenes;  // empty: every scene
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--meshes" && i + 1 < argc) {
            meshDir = argv[++i];
        } else if (arg == "--peer" && i + 1 < argc) {
            peer = argv[++i];
        } else if (arg == "--frames" && i + 1 < argc) {
            frames = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else if (arg == "--threads" && i + 1 < argc) {
            const std::string list = argv[++i];
            for (size_t at = 0; at <= list.size();) {
                const size_t comma = std::min(list.find(',', at), list.size());
                const long value = std::atol(list.substr(at, comma - at).c_str());
                threadCounts.push_back(value >= 1 && value <= static_cast<long>(MAX_FRAME_THREADS)
                                           ? static_cast<unsigned>(value)
                                           : MAX_FRAME_THREADS + 1);
                at = comma + 1;
            }
            threads = *std::max_element(threadCounts.begin(), threadCounts.end());
            if (threadCounts.size() == 1) threadCounts.clear();
        } else if (arg == "--scene" && i + 1 < argc) {
            onlyScenes.push_back(argv[++i]);
        } else if (arg == "--size" && i + 1 < argc) {
            const std::string problem = parseFrameSize(argv[++i], size);
            if (!problem.empty()) {
                std::fprintf(stderr, "frame_bench: %s\n", problem.c_str());
                return 2;
            }
        } else if (arg == "--cpu" && i + 1 < argc) {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (*argv[i] == '\0' || *end != '\0' || !processorAllowed(value)) {
                std::fprintf(stderr, "frame_bench: --cpu %s: not a processor this process may use\n",
                             argv[i]);
                return 2;
            }
            cpu = static_cast<int>(value);
        } else if (arg == "--make-sphere" && i + 2 < argc) {
            // For the window benchmark (window_fps.sh): a sphere of about N triangles.
            const uint64_t triangles = std::strtoull(argv[i + 1], nullptr, 10);
            const std::string path = argv[i + 2];
            if (triangles < 8 || triangles > 100000000ull || !writeIfsFile(path, makeSphere(triangles))) {
                std::fprintf(stderr, "frame_bench: cannot make a sphere of %s triangles at %s\n",
                             argv[i + 1], path.c_str());
                return 1;
            }
            return 0;
        } else if (arg == "--shades") {
            shades = true;
        } else if (arg == "--stages" && i + 1 < argc) {
            stagesMesh = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: frame_bench [--meshes DIR] [--peer PEER] [--frames N] [--rounds R]\n"
                         "                   [--threads N[,N...]] [--cpu C] [--size WxH] [--scene NAME]...\n"
                         "                   [--shades]\n"
                         "       frame_bench --stages MESH [--frames N] [--rounds R] [--cpu C]\n");
            return 2;
        }
    }
    if (frames == 0 || frames > MAX_FRAMES || rounds < 1 || threads > MAX_FRAME_THREADS) {
        std::fprintf(stderr, "frame_bench: bad --frames, --rounds or --threads\n");
        return 2;
    }
    if (threads != 0 && cpu >= 0 && threadCounts.empty()) {
        std::fprintf(stderr, "frame_bench: --cpu pins one thread; it does not go with --threads\n");
        return 2;
    }
    if (!stagesMesh.empty()) {
        SDL_Surface* surface = createOffscreenSurface();
        if (!surface) {
            std::fprintf(stderr, "frame_bench: no offscreen surface: %s\n", SDL_GetError());
            return 1;
        }
        const bool ran = printStages(stagesMesh, frames, rounds, cpu, surface);
        SDL_FreeSurface(surface);
        return ran ? 0 : 1;
    }

    const fs::path made = fs::temp_directory_path() / ("frame_bench." + std::to_string(getpid()));
    fs::create_directories(made);
    writeMadeMeshes(made);

    std::vector<Scene> scenes;
    std::vector<std::string> meshes;
    std::error_code error;
    if (fs::is_directory(meshDir, error)) {
        for (const auto& entry : fs::directory_iterator(meshDir, error))
            if (entry.path().extension() == ".ifs") meshes.push_back(entry.path().string());
        if (meshes.empty())
            std::fprintf(stderr, "frame_bench: no .ifs meshes in %s; only the made scenes run\n",
                         meshDir.c_str());
    } else {
        std::fprintf(stderr,
                     "frame_bench: mesh folder %s not found (give --meshes DIR or set "
                     "IFSVIEW_BENCH_MESHES); only the made scenes run\n",
                     meshDir.c_str());
    }
    std::sort(meshes.begin(), meshes.end(), [](const std::string& a, const std::string& b) {
        return triangleCountOf(a) < triangleCountOf(b);
    });
    scenes.push_back({"empty", (made / "empty.ifs").string(), "", frames, true, true});
    for (const std::string& mesh : meshes)
        scenes.push_back({fs::path(mesh).stem().string(), mesh, "", frames, true, false});
    if (!meshes.empty()) {
        // The fly-through uses the largest mesh under a million triangles, or the largest.
        std::string flyMesh = meshes.back();
        for (const std::string& mesh : meshes)
            if (triangleCountOf(mesh) < 1000000) flyMesh = mesh;
        scenes.push_back({fs::path(flyMesh).stem().string() + " fly-through (w*120)", flyMesh, "w*120",
                          120, false, false});
    }
    for (const TriangleOrder order : {TriangleOrder::Coherent, TriangleOrder::Scattered})
        scenes.push_back({scanMeshName(order), (made / (scanMeshName(order) + ".ifs")).string(), "",
                          frames, true, false});
    const std::string scattered = (made / (scanMeshName(TriangleOrder::Scattered) + ".ifs")).string();
    scenes.push_back({scanMeshName(TriangleOrder::Scattered) + " fly-through (w*100)", scattered,
                      "w*100", 100, false, false});
    scenes.push_back({"1000 triangles 2e9 rows tall", (made / "tall.ifs").string(), "", frames, false, false});
    scenes.push_back({"the same 1000, 2000 rows tall", (made / "ordinary.ifs").string(), "", frames, false, false});
    if (!onlyScenes.empty())
        std::erase_if(scenes, [&](const Scene& scene) {
            return std::find(onlyScenes.begin(), onlyScenes.end(), scene.name) == onlyScenes.end();
        });

    OffscreenFrame frame;
    if (const std::string problem = frame.create(size); !problem.empty()) {
        std::fprintf(stderr, "frame_bench: %s\n", problem.c_str());
        return 1;
    }
    const FrameTarget surface = frame.target();
    if (size != WINDOW_FRAME_SIZE) std::printf("frames of %dx%d\n\n", size.width, size.height);
    if (!threadCounts.empty()) {
        printThreadTable(scenes, threadCounts, peer, surface, cpu, rounds);
        fs::remove_all(made);
        return 0;
    }
    ParallelFrame parallel(threads == 0 ? 1 : threads);
    ParallelFrame* const split = threads == 0 ? nullptr : &parallel;
    if (split)
        std::printf("frames split across %u threads; llvmpipe in its all-threads mode\n\n", threads);
    if (cpu >= 0)
        std::printf("frames and llvmpipe's in-thread mode on processor %d; its all-threads mode on "
                    "every processor\n\n",
                    cpu);
    if (shades) {
        // Flat and smooth (the default crease) in turns, each round measuring both.
        std::printf("| scene | triangles | flat ms | smooth ms | smooth/flat |\n|---|---:|---:|---:|---:|\n");
        for (const Scene& scene : scenes) {
            std::vector<double> flat, smooth;
            for (int round = 0; round < rounds; ++round) {
                Measured one;
                if (!measureOurs(scene, surface, split, cpu, false, one, false)) break;
                flat.push_back(one.medianMs);
                if (!measureOurs(scene, surface, split, cpu, false, one, true)) break;
                smooth.push_back(one.medianMs);
            }
            if (flat.empty() || smooth.size() != flat.size()) continue;
            std::printf("| %s | %u | %.3f | %.3f | %.2f |\n", scene.name.c_str(), triangleCountOf(scene.mesh),
                        median(flat), median(smooth), median(smooth) / median(flat));
            std::fflush(stdout);
        }
        fs::remove_all(made);
        return 0;
    }
    std::printf("| scene | triangles | median ms | min ms | max/median | frames/s | still ms | still/moving | llvmpipe ms | ratio |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const Scene& scene : scenes) {
        std::vector<double> medians, minimums, maxRatios, stillMedians, peerMedians;
        for (int round = 0; round < rounds; ++round) {
            Measured ours;
            if (!measureOurs(scene, surface, split, cpu, false, ours)) {
                std::fprintf(stderr, "frame_bench: cannot run %s\n", scene.name.c_str());
                break;
            }
            medians.push_back(ours.medianMs);
            minimums.push_back(ours.minMs);
            maxRatios.push_back(ours.maxMs / ours.medianMs);
            Measured still;
            if (scene.keys.empty() && measureOurs(scene, surface, split, cpu, true, still))
                stillMedians.push_back(still.medianMs);
            if (!peer.empty() && scene.peerComparable) {
                // The peer's figure is the better of its two modes, or with --threads its
                // all-threads mode.
                const double threaded = measurePeer(peer, scene, false, -1, size);
                const double inThread = split ? -1 : measurePeer(peer, scene, true, cpu, size);
                const double best = std::min(threaded < 0 ? 1e300 : threaded, inThread < 0 ? 1e300 : inThread);
                if (best < 1e300) peerMedians.push_back(best);
            }
        }
        if (medians.empty()) continue;
        const double ourMedian = median(medians);
        std::printf("| %s | %u | %.3f | %.3f | %.2f | %.0f |", scene.name.c_str(),
                    triangleCountOf(scene.mesh), ourMedian, median(minimums), median(maxRatios),
                    1000.0 / ourMedian);
        if (!stillMedians.empty())
            std::printf(" %.3f | %.3f |", median(stillMedians), median(stillMedians) / ourMedian);
        else
            std::printf(" | |");
        if (!peerMedians.empty()) {
            const double peerMedian = median(peerMedians);
            std::printf(" %.3f | %.2f |\n", peerMedian, ourMedian / peerMedian);
        } else {
            std::printf(" | |\n");
        }
        std::fflush(stdout);
    }
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    std::printf("\npeak memory of the benchmark process: %.1f MiB\n", usage.ru_maxrss / 1024.0);
    fs::remove_all(made);
    return 0;
}
