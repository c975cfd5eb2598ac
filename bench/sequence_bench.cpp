// Sequence benchmark: a turntable of one mesh (one degree a frame, 360 frames by default)
// rendered as a PNG sequence by one process and by one worker per online CPU, frames per
// second of each and the speed-up, with the load average before and after. Every round
// checks that the workers' files are byte for byte the single process's.
//
//   sequence_bench [MESH] [--frames N] [--jobs J] [--rounds R] [--draw-only]
//
// --draw-only hands the frames to a writer that does nothing, to show the drawing alone;
// by default each frame is encoded and written as a PNG file, as ifsrender would.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/ifsrender/frame_sequence.h"
#include "app/shared/globals.h"
#include "app/shared/offscreen_frame.h"
#include "app/shared/app.h"
#include "app/shared/orbit.h"
#include "tools/ifsrender/sequence_pattern.h"
#include "io/output/png_writer.h"

namespace fs = std::filesystem;

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

std::string loadAverage() {
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) != 3) return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

// The scene set-up with the reader's lines on standard output sent to /dev/null.
bool setUpQuietly(const std::string& mesh) {
    std::fflush(stdout);
    const int saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
    const bool loaded = setupSceneFromFile(mesh.c_str()) == 0;
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    return loaded;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Seconds for one turntable run into folder (files f0001.png ...), or a negative value
// after printing why it failed.
double timeRun(const std::string& mesh, uint64_t frames, unsigned jobs, bool drawOnly,
               const std::string& folder) {
    if (!setUpQuietly(mesh)) {
        std::fprintf(stderr, "sequence_bench: %s: cannot load the mesh\n", mesh.c_str());
        return -1.0;
    }
    Orbit orbit;
    const std::string orbitError = makeOrbit(*g_mesh, *g_camera, 1.0, orbit);
    if (!orbitError.empty()) {
        std::fprintf(stderr, "sequence_bench: %s: %s\n", mesh.c_str(), orbitError.c_str());
        return -1.0;
    }
    SequencePattern pattern;
    parseSequencePattern(folder + "/f%04d.png", pattern);
    SequenceRun run;
    run.frames = frames;
    run.jobs = jobs;
    run.orbit = &orbit;
    const SequenceWriter write = [&](uint64_t frame, SDL_Surface* surface, const uint32_t*) {
        return drawOnly ? std::string() : writePngFile(formatSequencePath(pattern, frame), surface);
    };
    const auto start = std::chrono::steady_clock::now();
    const std::string error = renderFrameSequence(run, write);
    const auto end = std::chrono::steady_clock::now();
    if (!error.empty()) {
        std::fprintf(stderr, "sequence_bench: %s\n", error.c_str());
        return -1.0;
    }
    return std::chrono::duration<double>(end - start).count();
}

bool sameFiles(const std::string& a, const std::string& b, uint64_t frames) {
    SequencePattern pattern;
    parseSequencePattern("/f%04d.png", pattern);
    for (uint64_t k = 1; k <= frames; ++k) {
        const std::string name = formatSequencePath(pattern, k);
        const std::string bytes = readFile(a + name);
        if (bytes.empty() || bytes != readFile(b + name)) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mesh = IFSVIEW_SHARED_MESHES "/armadillo.ifs";
    uint64_t frames = 360;
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    unsigned jobs = online > 0 ? static_cast<unsigned>(online) : 1;
    int rounds = 3;
    bool drawOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--frames" && i + 1 < argc) {
            frames = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--jobs" && i + 1 < argc) {
            jobs = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else if (arg == "--draw-only") {
            drawOnly = true;
        } else if (!arg.empty() && arg[0] != '-') {
            mesh = arg;
        } else {
            std::fprintf(stderr,
                         "usage: sequence_bench [MESH] [--frames N] [--jobs J] [--rounds R] "
                         "[--draw-only]\n");
            return 2;
        }
    }
    if (frames == 0 || frames > MAX_FRAMES || jobs == 0 || rounds < 1) {
        std::fprintf(stderr, "sequence_bench: bad --frames, --jobs or --rounds\n");
        return 2;
    }

    std::string scratch = (fs::temp_directory_path() / "sequence_bench_XXXXXX").string();
    if (!mkdtemp(scratch.data())) {
        std::perror("sequence_bench: mkdtemp");
        return 1;
    }
    const std::string single = scratch + "/single", parallel = scratch + "/parallel";
    fs::create_directory(single);
    fs::create_directory(parallel);

    std::printf("mesh %s, %llu frames of a turntable, %s, 1 job against %u; load before %s\n",
                mesh.c_str(), static_cast<unsigned long long>(frames),
                drawOnly ? "frames drawn only" : "PNG files written", jobs, loadAverage().c_str());
    std::vector<double> one, many, ratios;
    bool identical = true;
    int status = 0;
    for (int round = 0; round < rounds && status == 0; ++round) {
        const double a = timeRun(mesh, frames, 1, drawOnly, single);
        const double b = a < 0 ? -1.0 : timeRun(mesh, frames, jobs, drawOnly, parallel);
        if (a < 0 || b < 0) {
            status = 1;
            break;
        }
        if (!drawOnly && !sameFiles(single, parallel, frames)) identical = false;
        one.push_back(static_cast<double>(frames) / a);
        many.push_back(static_cast<double>(frames) / b);
        ratios.push_back(a / b);
        std::printf("round %d: 1 job %.1f frames/s, %u jobs %.1f frames/s, x%.2f\n", round + 1,
                    one.back(), jobs, many.back(), ratios.back());
        std::fflush(stdout);
    }
    if (status == 0) {
        std::printf("median: 1 job %.1f frames/s, %u jobs %.1f frames/s, speed-up x%.2f\n",
                    median(one), jobs, median(many), median(ratios));
        if (!drawOnly) std::printf("outputs identical: %s\n", identical ? "yes" : "NO");
        std::printf("load after %s\n", loadAverage().c_str());
    }
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return status != 0 ? status : identical ? 0 : 1;
}
