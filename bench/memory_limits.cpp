// Measures the memory and time of loading an IFS mesh and drawing one frame of it, for
// meshes of increasing size, and extrapolates from the measured bytes per vertex and per
// triangle the largest mesh that fits in this machine's memory. It also checks that files
// whose headers claim huge counts allocate no more than their bytes can fill.
//
// Every measurement runs in a child process of its own (this program with --measure FILE),
// so that each peak resident set (VmHWM) belongs to one load alone. The generated files go
// to a folder below /tmp and are deleted after use.
//
//   memory_limits                 all measurements, one table
//   memory_limits --measure FILE  one load and frame; prints a RESULT line
#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/shared/app.h"
#include "app/shared/globals.h"
#include "render/drawing_order.h"
#include "render/frame.h"

namespace {

// ---- measuring one load, in the child ----

// A field of /proc/self/status in KiB, or -1.
long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
            return std::strtol(line.c_str() + length + 1, nullptr, 10);
    return -1;
}

// Lowers the peak resident set to the current one (Linux 4.0 and later), so that the peak
// read afterwards belongs to what follows.
bool resetPeak() {
    FILE* file = std::fopen("/proc/self/clear_refs", "w");
    if (!file) return false;
    const bool ok = std::fputs("5", file) >= 0;
    return std::fclose(file) == 0 && ok;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int measure(const char* path) {
    SDL_Surface* surface = SDL_CreateRGBSurface(SDL_SWSURFACE, SCREEN_WIDTH, SCREEN_HEIGHT, 32,
                                                0x00FF0000, 0x0000FF00, 0x000000FF, 0);
    if (!surface || !g_mesh || !g_depthBuffer) {
        std::fprintf(stderr, "memory_limits: cannot create the drawing buffers\n");
        return 1;
    }
    g_screen = surface;
    placeCameraAndLight();
    drawFrame(surface);  // touches the frame buffers before the baseline is taken

    const long baseline = statusKiB("VmRSS");
    const bool peakReset = resetPeak();
    const auto loadStart = std::chrono::steady_clock::now();
    const int result = g_mesh->loadIfs(path);
    if (result == 0) {
        g_mesh->setScale(100.0);
        chooseDrawingOrder(*g_mesh);  // as the viewer does before its first frame
    }
    const double loadSeconds = secondsSince(loadStart);
    double drawSeconds = 0.0;
    if (result == 0) {
        const auto drawStart = std::chrono::steady_clock::now();
        drawFrame(surface);
        drawSeconds = secondsSince(drawStart);
    }
    const long peak = statusKiB("VmHWM");
    std::fflush(stdout);
    std::printf("\nRESULT %d %" PRIu32 " %" PRIu32 " %ld %ld %d %.6f %.6f\n", result,
                g_mesh->vertexCount, g_mesh->triangleCount, baseline, peak, peakReset ? 1 : 0,
                loadSeconds, drawSeconds);
    return 0;
}

// ---- generating the files, in the parent ----

class IfsFileWriter {
public:
    explicit IfsFileWriter(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {
        if (!file_) {
            std::perror(path.c_str());
            std::exit(1);
        }
        buffer_.reserve(1 << 20);
    }

    void u32(uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) buffer_.push_back(static_cast<char>(value >> shift));
        flushIfFull();
    }
    void f32(float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        u32(bits);
    }
    void string(const char* text) {
        const uint32_t length = static_cast<uint32_t>(std::strlen(text) + 1);
        u32(length);
        buffer_.append(text, length);
        flushIfFull();
    }
    void header(const char* name) {
        string("IFS");
        f32(1.0f);
        string(name);
    }
    void raw(const std::string& bytes) { buffer_ += bytes; }

    void close() {
        flush();
        if (std::fclose(file_) != 0) {
            std::perror("fclose");
            std::exit(1);
        }
    }

private:
    void flushIfFull() {
        if (buffer_.size() >= (1 << 20) - 64) flush();
    }
    void flush() {
        if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
            std::perror("fwrite");
            std::exit(1);
        }
        buffer_.clear();
    }

    FILE* file_;
    std::string buffer_;
};

// A square grid of k x k cells in the plane z = 0, facing the starting camera, spanning
// -1..1 (200 x 200 units, 400 pixels wide once scaled): (k+1)^2 vertices, 2k^2 triangles.
void writeGrid(const std::string& path, uint32_t k) {
    IfsFileWriter out(path);
    out.header("grid");
    out.string("VERTICES");
    out.u32((k + 1) * (k + 1));
    for (uint32_t j = 0; j <= k; ++j)
        for (uint32_t i = 0; i <= k; ++i) {
            out.f32(static_cast<float>(-1.0 + 2.0 * i / k));
            out.f32(static_cast<float>(1.0 - 2.0 * j / k));
            out.f32(0.0f);
        }
    out.string("TRIANGLES");
    out.u32(2 * k * k);
    // Wound clockwise on the screen, so that every cell faces the camera.
    for (uint32_t j = 0; j < k; ++j)
        for (uint32_t i = 0; i < k; ++i) {
            const uint32_t topLeft = j * (k + 1) + i, topRight = topLeft + 1;
            const uint32_t bottomLeft = topLeft + k + 1, bottomRight = bottomLeft + 1;
            for (uint32_t corner : {bottomLeft, topLeft, bottomRight, topLeft, topRight, bottomRight})
                out.u32(corner);
        }
    out.close();
}

// Vertices only: n points along a line, no triangles.
void writeVerticesOnly(const std::string& path, uint32_t n) {
    IfsFileWriter out(path);
    out.header("points");
    out.string("VERTICES");
    out.u32(n);
    for (uint32_t i = 0; i < n; ++i) {
        out.f32(static_cast<float>(i));
        out.f32(0.0f);
        out.f32(0.0f);
    }
    out.string("TRIANGLES");
    out.u32(0);
    out.close();
}

// Triangles only: n copies of one triangle behind the camera, which the near test rejects,
// so the frame measures the per-triangle cost of a frame without filling pixels.
void writeTrianglesOnly(const std::string& path, uint32_t n) {
    IfsFileWriter out(path);
    out.header("behind");
    out.string("VERTICES");
    out.u32(3);
    for (int i = 0; i < 3; ++i) {
        out.f32(static_cast<float>(i));
        out.f32(static_cast<float>(i & 1));
        out.f32(-10.0f);
    }
    out.string("TRIANGLES");
    out.u32(n);
    for (uint32_t i = 0; i < n; ++i) {
        out.u32(0);
        out.u32(1);
        out.u32(2);
    }
    out.close();
}

struct Measurement {
    int result = 0;
    uint32_t vertices = 0, triangles = 0;
    long baselineKiB = 0, peakKiB = 0;
    bool peakReset = false;
    double loadSeconds = 0.0, drawSeconds = 0.0;
    uint64_t fileBytes = 0;

    // Peak growth over the resident set before the load: what the load and the frame cost.
    long costKiB() const { return peakKiB - baselineKiB; }
};

std::string g_self;

Measurement measureInChild(const std::string& path) {
    Measurement m;
    FILE* size = std::fopen(path.c_str(), "rb");
    if (size) {
        std::fseek(size, 0, SEEK_END);
        m.fileBytes = static_cast<uint64_t>(std::ftell(size));
        std::fclose(size);
    }
    const std::string command = "'" + g_self + "' --measure '" + path + "'";
    FILE* child = popen(command.c_str(), "r");
    if (!child) {
        std::perror("popen");
        std::exit(1);
    }
    char line[512];
    bool found = false;
    while (std::fgets(line, sizeof line, child)) {
        int reset = 0;
        if (std::sscanf(line, "RESULT %d %" SCNu32 " %" SCNu32 " %ld %ld %d %lf %lf", &m.result,
                        &m.vertices, &m.triangles, &m.baselineKiB, &m.peakKiB, &reset,
                        &m.loadSeconds, &m.drawSeconds) == 8) {
            m.peakReset = reset != 0;
            found = true;
        }
    }
    if (pclose(child) != 0 || !found) {
        std::fprintf(stderr, "memory_limits: the measurement of %s failed\n", path.c_str());
        std::exit(1);
    }
    std::remove(path.c_str());
    return m;
}

void printRow(const char* kind, const Measurement& m) {
    std::printf("%-10s %11" PRIu32 " %11" PRIu32 " %12.1f %10.1f %9.3f %9.3f\n", kind, m.vertices,
                m.triangles, m.fileBytes / 1048576.0, m.costKiB() / 1024.0, m.loadSeconds,
                m.drawSeconds);
}

// Bytes per element from the first and last measurement of a series.
double bytesPerElement(const Measurement& small, const Measurement& large, uint32_t smallCount,
                       uint32_t largeCount) {
    return (large.costKiB() - small.costKiB()) * 1024.0 / (largeCount - smallCount);
}

std::string tinyFile(const std::string& folder, const char* name, const std::string& bytes) {
    const std::string path = folder + "/" + name;
    IfsFileWriter out(path);
    out.raw(bytes);
    out.close();
    return path;
}

std::string le32(uint32_t value) {
    std::string out;
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(value >> shift));
    return out;
}

std::string field(const std::string& bytes) {
    return le32(static_cast<uint32_t>(bytes.size())) + bytes;
}

// Files that claim far more than they hold; each must fail and allocate next to nothing.
bool checkClaims(const std::string& folder) {
    const std::string start = field(std::string("IFS\0", 4)) + le32(0x3F800000u);  // version 1.0
    const std::string named = start + field(std::string("big\0", 4));
    const std::string vertices = field(std::string("VERTICES\0", 9));
    const std::string triangles = field(std::string("TRIANGLES\0", 10));
    const std::string oneVertex = le32(1) + std::string(12, '\0');
    auto pad = [](std::string bytes) {
        bytes.resize(std::max<size_t>(bytes.size(), 100), '\0');
        return bytes;
    };
    struct Claim {
        const char* name;
        std::string bytes;
    };
    const Claim claims[] = {
        {"4e9 vertices in 100 bytes", pad(named + vertices + le32(4000000000u))},
        {"4e9 triangles in 100 bytes", pad(named + vertices + oneVertex + triangles + le32(4000000000u))},
        {"a 4e9-byte name in 100 bytes", pad(start + le32(4000000000u))},
        {"0x15555556 vertices (12x wraps to 8)", pad(named + vertices + le32(0x15555556u) + std::string(96, '\0'))},
        {"1e6 vertices, half of them present", named + vertices + le32(1000000) + std::string(6000000, '\0')},
    };

    std::printf("\nFiles that claim more than they hold (each must fail; the allowed growth is\n"
                "6 bytes per file byte, what a file that fills its counts may cost, plus 1 MiB):\n");
    bool allHeld = true;
    for (const Claim& claim : claims) {
        const Measurement m = measureInChild(tinyFile(folder, "claim.ifs", claim.bytes));
        const long allowedKiB = static_cast<long>(6 * m.fileBytes / 1024) + 1024;
        const bool held = m.result == -1 && m.costKiB() <= allowedKiB;
        allHeld = allHeld && held;
        std::printf("  %-40s %9" PRIu64 " bytes  result %2d  peak growth %6ld KiB  %s\n", claim.name,
                    m.fileBytes, m.result, m.costKiB(), held ? "held" : "EXCEEDED");
    }
    return allHeld;
}

int runAll() {
    char folderTemplate[] = "/tmp/ifs-limits-XXXXXX";
    if (!mkdtemp(folderTemplate)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string folder = folderTemplate;
    const std::string path = folder + "/mesh.ifs";

    std::printf("Peak memory of loading a mesh and drawing one frame (growth of the peak\n"
                "resident set over the process before the load), and the time of each:\n\n");
    std::printf("%-10s %11s %11s %12s %10s %9s %9s\n", "mesh", "vertices", "triangles", "file MiB",
                "peak MiB", "load s", "frame s");

    writeVerticesOnly(path, 0);
    const Measurement empty = measureInChild(path);
    printRow("empty", empty);

    const uint32_t counts[] = {100000, 1000000, 10000000, 30000000};
    std::vector<Measurement> vertexSeries, triangleSeries;
    for (uint32_t n : counts) {
        writeVerticesOnly(path, n);
        vertexSeries.push_back(measureInChild(path));
        printRow("vertices", vertexSeries.back());
    }
    for (uint32_t n : counts) {
        writeTrianglesOnly(path, n);
        triangleSeries.push_back(measureInChild(path));
        printRow("triangles", triangleSeries.back());
    }
    const uint32_t gridSizes[] = {100, 316, 1000, 3162};
    Measurement largestGrid;
    for (uint32_t k : gridSizes) {
        writeGrid(path, k);
        largestGrid = measureInChild(path);
        printRow("grid", largestGrid);
    }

    const double perVertex = bytesPerElement(vertexSeries.front(), vertexSeries.back(), counts[0], counts[3]);
    const double perTriangle =
        bytesPerElement(triangleSeries.front(), triangleSeries.back(), counts[0], counts[3]);
    const double machine = static_cast<double>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
    const double fixed = empty.peakKiB * 1024.0;  // the whole process with an empty mesh
    // A closed surface has about two triangles per vertex, like the grid.
    const double closedVertices = (machine - fixed) / (perVertex + 2 * perTriangle);
    const double countLimit = 4294967295.0;

    std::printf("\nMeasured: %.1f bytes per vertex, %.1f bytes per triangle (from the first and last\n"
                "of each series); the process itself with an empty mesh peaks at %.1f MiB.\n",
                perVertex, perTriangle, fixed / 1048576.0);
    std::printf("Machine memory: %.1f GiB. Extrapolated, not loaded: the largest closed mesh\n"
                "(2 triangles per vertex) that loads and draws in it has about %.3g vertices and\n"
                "%.3g triangles (file of %.1f GiB); vertices alone: %.3g, triangles alone: %.3g.\n",
                machine / 1073741824.0, closedVertices, 2 * closedVertices,
                (12.0 * closedVertices * 3) / 1073741824.0, std::min((machine - fixed) / perVertex, countLimit),
                std::min((machine - fixed) / perTriangle, countLimit));
    std::printf("The file format caps either count at 4294967295.\n");
    if (!empty.peakReset) std::printf("(The peak could not be reset; figures include start-up.)\n");

    const bool claimsHeld = checkClaims(folder);
    rmdir(folder.c_str());
    return claimsHeld ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--measure") == 0) return measure(argv[2]);
    if (argc != 1) {
        std::fprintf(stderr, "usage: %s [--measure FILE]\n", argv[0]);
        return 2;
    }
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        std::perror("readlink /proc/self/exe");
        return 1;
    }
    self[length] = '\0';
    g_self = self;
    return runAll();
}
