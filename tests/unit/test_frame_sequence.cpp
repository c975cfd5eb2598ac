// Frame sequences: the file-name pattern, the sequence against single runs, worker
// processes against one process, a worker failing mid-sequence, the turntable, and the
// progress line.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "app/frame_sequence.h"
#include "app/globals.h"
#include "app/headless.h"
#include "app/orbit.h"
#include "app/sequence_pattern.h"
#include "app/sequence_progress.h"
#include "io/ifs/ifs_writer.h"
#include "io/output/output_file.h"
#include "io/output/png_writer.h"
#include "render/frame.h"
#include "support/cameras.h"
#include "support/quiet_reader.h"
#include "support/scratch_folder.h"

namespace {

// ---- The file-name pattern ----

struct GoodPattern {
    const char* text;
    uint64_t frame;
    std::string path;
};

TEST(SequencePattern, FormatsTheFrameNumberAsPrintfWould) {
    // The width is a minimum: with %04d, 7 is padded to 0007 while 123456 keeps all six digits.
    // 18446744073709551615 is the largest uint64_t and has exactly 20 digits, so the widest
    // accepted width adds no padding to it. Each %% becomes one percent sign on either side of the
    // directive.
    const GoodPattern cases[] = {
        {"flight/f%04d.png", 7, "flight/f0007.png"},
        {"flight/f%04d.png", 123456, "flight/f123456.png"},
        {"%d.png", 123, "123.png"},
        {"%d", 1000000, "1000000"},
        {"%5d", 42, "   42"},
        {"%1d", 0, "0"},
        {"%0d.png", 5, "5.png"},
        {"a%20d", 1, "a                   1"},
        {"%020d", 18446744073709551615u, "18446744073709551615"},
        {"%020d", 9, "00000000000000000009"},
        {"100%%/%d%%.png", 3, "100%/3%.png"},
        {"%%%d%%%%", 8, "%8%%"},
    };
    for (const GoodPattern& c : cases) {
        SCOPED_TRACE(c.text);
        SequencePattern pattern;
        ASSERT_EQ(parseSequencePattern(c.text, pattern), "");
        EXPECT_EQ(formatSequencePath(pattern, c.frame), c.path);
    }
}

struct BadPattern {
    const char* text;
    const char* complaint;
};

TEST(SequencePattern, RefusesAnythingButOneDecimalDirective) {
    // The complaint quotes the directive up to the character that broke it, so %lld is reported as
    // '%l' and %5.2d as '%5.'. In "%%d.png" the first two characters are an escaped percent sign
    // and the d is plain text, which leaves no directive at all. One leading zero is a flag, a
    // second is refused. The long row of nines is a width far beyond the range of an int, so it
    // must be turned down without overflowing.
    const BadPattern cases[] = {
        {"", "no %d"},
        {"frame.png", "no %d"},
        {"%%d.png", "no %d"},
        {"%d_%d.png", "more than one %d"},
        {"%04d/%d.png", "more than one %d"},
        {"%s.png", "'%s'"},
        {"%n", "'%n'"},
        {"%x.png", "'%x'"},
        {"%i.png", "'%i'"},
        {"%u.png", "'%u'"},
        {"%ld.png", "'%l'"},
        {"%lld.png", "'%l'"},
        {"%-3d.png", "'%-'"},
        {"%+d.png", "'%+'"},
        {"% d.png", "'% '"},
        {"%#d.png", "'%#'"},
        {"%*d.png", "'%*'"},
        {"%.3d.png", "'%.'"},
        {"%5.2d.png", "'%5.'"},
        {"%00d.png", "'%00'"},
        {"%1$d.png", "'%1$'"},
        {"%21d.png", "more than 20"},
        {"%0999999999999999999999d", "more than 20"},
        {"f%", "at the end"},
        {"f%04", "at the end"},
        {"%d%", "at the end"},
        {"%d%s", "'%s'"},
    };
    for (const BadPattern& c : cases) {
        SCOPED_TRACE(c.text);
        SequencePattern pattern;
        // An old value is planted so that the checks below show a refused pattern being cleared,
        // not merely left as it was constructed.
        pattern.before = "stale";
        const std::string error = parseSequencePattern(c.text, pattern);
        EXPECT_NE(error.find(c.complaint), std::string::npos) << error;
        // Rows such as "%d%s" fail after a complete directive has already been read, so the
        // half-filled result has to be wiped as well.
        EXPECT_EQ(pattern.before, "");
        EXPECT_EQ(pattern.after, "");
        EXPECT_EQ(pattern.width, 0);
    }
}

// ---- Scenes and files ----

// Three squares at different depths and heights, off the axis: keys and the light both
// change what a frame shows.
IfsModel stepsModel() {
    IfsModel model{"steps", {}, {}};
    // The lower left corners come out at (-1.5, -0.8, 0), (-0.3, -0.3, 0.7) and (0.9, 0.2, 1.4),
    // so neighbouring squares overlap in x and y and differ in depth.
    for (int i = 0; i < 3; ++i) {
        const float x = -1.5f + 1.2f * static_cast<float>(i),
                    y = -0.8f + 0.5f * static_cast<float>(i);
        const float z = 0.7f * static_cast<float>(i);
        // Taken before the four pushes, so that it is the index of this square's first corner; the
        // triangles below count from it.
        const int32_t first = static_cast<int32_t>(model.vertices.size());
        model.vertices.push_back({x, y, z});
        model.vertices.push_back({x + 1.0f, y, z - 0.3f});
        model.vertices.push_back({x + 1.0f, y + 1.0f, z});
        model.vertices.push_back({x, y + 1.0f, z + 0.3f});
        // Both halves share the diagonal from corner 0 to corner 2 and wind the same way: (a - b)
        // x (c - b) is (0.3, -0.3, 1) for each, pointing to larger z. By the rule given in
        // scatteredModel they face a viewer at smaller z.
        model.triangles.push_back({first, first + 3, first + 2});
        model.triangles.push_back({first, first + 2, first + 1});
    }
    return model;
}

// A lat-long sphere of radius 1.8 and a wavy sheet behind it: tens of thousands of small
// triangles in shuffled order, facing outwards.
IfsModel scatteredModel() {
    IfsModel model{"scattered", {}, {}};
    // This makes 91 rows of 110 vertices, 10010 in all, and 90 * 110 * 2 = 19800 triangles. The
    // sheet adds 80 * 80 * 2 = 12800 more.
    const int rings = 90, segments = 110;
    const double pi = 3.14159265358979323846;
    for (int r = 0; r <= rings; ++r)
        for (int s = 0; s < segments; ++s) {
            // s stops at 109, so the column at the full turn is not stored twice; sphereIndex
            // closes the seam instead. At r = 0 all 110 vertices fall on the pole.
            const double theta = pi * r / rings, phi = 2.0 * pi * s / segments;
            model.vertices.push_back({static_cast<float>(1.8 * std::sin(theta) * std::cos(phi)),
                                      static_cast<float>(1.8 * std::cos(theta)),
                                      static_cast<float>(1.8 * std::sin(theta) * std::sin(phi))});
        }
    // The modulo applies to the column alone: s = 110 gives column 0 of the same row, which joins
    // the last strip to the first.
    auto sphereIndex = [&](int r, int s) { return r * segments + s % segments; };
    // Appends one triangle, choosing its winding from (inX, inY, inZ), a direction that leads away
    // from the viewer and need not have unit length because just the sign of the dot product
    // counts.
    auto addFacing = [&](int32_t a, int32_t b, int32_t c, double inX, double inY, double inZ) {
        // Front-facing from outside when (a - b) x (c - b) points away from the viewer.
        const auto& A = model.vertices[a];
        const auto& B = model.vertices[b];
        const auto& C = model.vertices[c];
        const double ux = A[0] - B[0], uy = A[1] - B[1], uz = A[2] - B[2];
        const double wx = C[0] - B[0], wy = C[1] - B[1], wz = C[2] - B[2];
        const double nx = uy * wz - uz * wy, ny = uz * wx - ux * wz, nz = ux * wy - uy * wx;
        // Swapping b and c reverses the normal. A triangle collapsed at the r = 0 pole has a zero
        // normal, passes this test and keeps its order.
        if (nx * inX + ny * inY + nz * inZ >= 0)
            model.triangles.push_back({a, b, c});
        else
            model.triangles.push_back({a, c, b});
    };
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            const int32_t a = sphereIndex(r, s), b = sphereIndex(r, s + 1),
                          c = sphereIndex(r + 1, s + 1), d = sphereIndex(r + 1, s);
            // The reference stays valid through both calls because addFacing appends to the
            // triangles and leaves the vertices alone.
            const auto& v = model.vertices[a];
            // The sphere is centred on the origin, so the negated position of a vertex points
            // inwards, away from someone looking from outside.
            addFacing(a, b, c, -v[0], -v[1], -v[2]);
            addFacing(a, c, d, -v[0], -v[1], -v[2]);
        }
    // Must be read once the sphere's vertices are complete and before the sheet's are added; the
    // sheet's indices are offset by it.
    const int32_t sheetFirst = static_cast<int32_t>(model.vertices.size());
    const int cells = 80;
    for (int j = 0; j <= cells; ++j)
        for (int i = 0; i <= cells; ++i) {
            // The sheet's z stays between 3.1 and 3.9, clear of the sphere, which ends at 1.8.
            const double x = -6.0 + 12.0 * i / cells, y = -4.5 + 9.0 * j / cells;
            model.vertices.push_back(
                {static_cast<float>(x), static_cast<float>(y),
                 static_cast<float>(3.5 + 0.4 * std::sin(2 * x) * std::cos(2 * y))});
        }
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i) {
            // A row holds cells + 1 = 81 vertices, so a + 81 is the vertex one row on and a + 82
            // the one diagonally opposite a.
            const int32_t a = sheetFirst + j * (cells + 1) + i;
            addFacing(a, a + 1, a + cells + 2, 0, 0, 1);
            addFacing(a, a + cells + 2, a + cells + 1, 0, 0, 1);
        }
    // A fixed seed gives the same shuffle on each run with the same standard library, so a
    // difference between frames can be reproduced.
    std::mt19937 random(16);
    std::shuffle(model.triangles.begin(), model.triangles.end(), random);
    return model;
}

std::string writeModel(const ScratchFolder& dir, const IfsModel& model) {
    const std::string path = dir.file(model.name + ".ifs");
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one. A failed write is recorded and the path is still returned.
    EXPECT_TRUE(writeIfsFile(path, model));
    return path;
}

// Writes each frame's PNG to DIR/fNNN.png and its depth cells to DIR/dNNN.u32, as the
// tool writes them.
SequenceWriter fileWriter(const std::string& folder) {
    // The folder becomes part of the pattern text, so a percent sign in its name would be parsed
    // as a directive or an escape.
    SequencePattern frames, depths;
    EXPECT_EQ(parseSequencePattern(folder + "/f%03d.png", frames), "");
    EXPECT_EQ(parseSequencePattern(folder + "/d%03d.u32", depths), "");
    // The patterns are captured by copy because the writer outlives this function. An empty string
    // means success; any other is the reason the sequence passes on. If the PNG fails, the depth
    // file is not attempted.
    return [frames, depths](uint64_t frame, SDL_Surface* surface, const uint32_t* cells) {
        std::string error = writePngFile(formatSequencePath(frames, frame), surface);
        if (!error.empty()) return error;
        OutputError failure;
        if (!writeOutputFile(formatSequencePath(depths, frame), encodeDepthCells(cells, DEPTH_CELLS),
                             {}, failure))
            return failure.path + ": " + failure.reason;
        return std::string();
    };
}

std::string frameName(const char* prefix, uint64_t frame, const char* extension) {
    // The largest frame number takes 20 digits, so with a one-letter prefix, the dot, a
    // three-letter extension and the terminator 26 characters are needed. The name is built
    // without SequencePattern, which keeps the expected names independent of the code under test.
    char name[32];
    std::snprintf(name, sizeof name, "%s%03llu.%s", prefix, static_cast<unsigned long long>(frame),
                  extension);
    return name;
}

std::string pngOf(SDL_Surface* surface) {
    std::string png, error;
    // Encodes the surface in memory with the encoder's own output as the reference, so callers can
    // compare whole files byte for byte.
    const std::vector<unsigned char> rgb = readSurfaceRgb(surface);
    EXPECT_TRUE(encodePng(rgb.data(), surface->w, surface->h, png, error)) << error;
    return png;
}

// ---- The sequence against single runs ----

struct SequenceCase {
    const char* keys;
    uint64_t frames, every;
    unsigned jobs;
    double orbitDegrees;  // 0: no orbit
};

// Draws each case once as a sequence, then rebuilds every kept frame from a freshly loaded scene
// with a run of exactly that many iterations. Images, depth cells and the list of files must all
// agree.
TEST(FrameSequence, EachKeptFrameIsWhatASingleRunOfThatLengthDraws) {
    ScratchFolder dir;
    const std::string mesh = writeModel(dir, stepsModel());
    const SequenceCase cases[] = {
        {"w*3,left*2,up+z*3", 8, 1, 1, 0},
        {"w*3,left*2,up+z*3", 8, 3, 1, 0},  // 3 and 6 only, not the 8th
        {"w*3,left*2,up+z*3", 8, 3, 3, 0},  // more workers than kept frames
        {"d+q*2,right*4,s*1", 9, 2, 3, 0},  // iterations past the script hold no key
        {"-*1", 10, 4, 2, 0},               // the light alone moves
        {"-*1", 6, 2, 2, 25.0},
    };
    SDL_Surface* surface = createOffscreenSurface();
    ASSERT_NE(surface, nullptr);
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.keys << " frames " << c.frames << " every " << c.every
                                        << " jobs " << c.jobs << " orbit " << c.orbitDegrees);
        ScratchFolder out;
        SequenceRun run;
        ASSERT_EQ(parseKeyScript(c.keys, run.script), "");
        run.frames = c.frames;
        run.every = c.every;
        run.jobs = c.jobs;
        // Has to come before makeOrbit, which reads g_mesh and g_camera. Loading again for each
        // case also keeps the camera movement of the previous one out of it.
        ASSERT_EQ(setUpSceneQuietly(mesh), 0);
        // Declared outside the if because run holds a bare pointer to it, which is used by the
        // sequence and again by the single runs further down.
        Orbit orbit;
        if (c.orbitDegrees != 0) {
            ASSERT_EQ(makeOrbit(*g_mesh, *g_camera, c.orbitDegrees, orbit), "");
            run.orbit = &orbit;
        }
        std::vector<uint64_t> progressed;
        ASSERT_EQ(renderFrameSequence(run, fileWriter(out.path()),
                                      [&](uint64_t done, uint64_t total) {
                                          // Integer division gives the number of kept frames: 8
                                          // frames with every = 3 make a total of 2.
                                          EXPECT_EQ(total, c.frames / c.every);
                                          progressed.push_back(done);
                                      }),
                  "");
        // g_keys is global and outlives the call, so a key the script held must have been released
        // by the time the sequence returns.
        for (int key = 0; key < KEY_TABLE_SIZE; ++key) ASSERT_EQ(g_keys[key], 0) << "key " << key;

        // Workers' reports may come in together: rising counts, ending at all frames.
        ASSERT_FALSE(progressed.empty());
        // is_sorted lets equal neighbours through and adjacent_find rules them out; together they
        // demand strictly rising counts.
        EXPECT_TRUE(std::is_sorted(progressed.begin(), progressed.end()) &&
                    std::adjacent_find(progressed.begin(), progressed.end()) == progressed.end())
            << testing::PrintToString(progressed);
        EXPECT_EQ(progressed.back(), c.frames / c.every);
        // With one process there are no reports to merge, so each kept frame must produce its own
        // call.
        if (c.jobs == 1) {
            EXPECT_EQ(progressed.size(), c.frames / c.every);
        }

        std::vector<std::string> expectedNames;
        for (uint64_t k = c.every; k <= c.frames; k += c.every) {
            SCOPED_TRACE(testing::Message() << "frame " << k);
            expectedNames.push_back(frameName("d", k, "u32"));
            expectedNames.push_back(frameName("f", k, "png"));
            ASSERT_EQ(setUpSceneQuietly(mesh), 0);
            runScriptedLoop(run.script, k, surface);
            // The scripted loop takes no orbit, so the camera is put on the circle after it and
            // the frame is drawn again before the comparison.
            if (run.orbit) {
                placeOrbitCamera(orbit, k, *g_camera);
                drawFrame(surface);
            }
            // Compared with == inside EXPECT_TRUE so that a mismatch prints a short message
            // instead of two binary files.
            EXPECT_TRUE(readFile(out.file(frameName("f", k, "png"))) == pngOf(surface))
                << "frame differs";
            EXPECT_TRUE(readFile(out.file(frameName("d", k, "u32"))) ==
                        encodeDepthCells(g_depthBuffer, DEPTH_CELLS))
                << "depth differs";
        }
        // The names were added in d, f pairs, frame by frame, and need sorting to match the folder
        // listing. Comparing the whole list also catches files written for frames that should have
        // been skipped.
        std::sort(expectedNames.begin(), expectedNames.end());
        EXPECT_EQ(out.entries(), expectedNames);
    }
    // Cleared before the surface is freed, so that the global cannot be left pointing at released
    // memory.
    g_screen = nullptr;
    SDL_FreeSurface(surface);
}

// Workers forked from one loaded scene write the same bytes as one process: every
// worker steps through the frames it does not draw, and its own buffers stay its own.
TEST(FrameSequence, WorkersWriteTheBytesOfOneProcess) {
    ScratchFolder dir;
    const std::string mesh = writeModel(dir, scatteredModel());
    struct Flight {
        const char* keys;
        uint64_t frames, every;
        double orbitDegrees;
    };
    // The key counts of the first flight add up to 88, its number of frames, so the script runs to
    // its last step. In the second, frame 16 stands at 15 * 22.5 = 337.5 degrees, one step short
    // of a full turn.
    const Flight flights[] = {
        // Up to the sphere, a look around, into it (every fourth frame: the workers step
        // through the frames they do not draw).
        {"w*60,left*3,right*3,up*2,w*8,down*2,w*6,z+a*4", 88, 4, 0},
        {"-*1", 16, 2, 22.5},
    };
    for (const Flight& flight : flights) {
        SCOPED_TRACE(flight.keys);
        SequenceRun run;
        ASSERT_EQ(parseKeyScript(flight.keys, run.script), "");
        run.frames = flight.frames;
        run.every = flight.every;
        ScratchFolder one, four;
        for (const auto& [jobs, folder] : {std::pair{1u, &one}, std::pair{4u, &four}}) {
            ASSERT_EQ(setUpSceneQuietly(mesh), 0);
            Orbit orbit;
            if (flight.orbitDegrees != 0) {
                ASSERT_EQ(makeOrbit(*g_mesh, *g_camera, flight.orbitDegrees, orbit), "");
                run.orbit = &orbit;
            }
            run.jobs = jobs;
            ASSERT_EQ(renderFrameSequence(run, fileWriter(folder->path())), "");
            // orbit is local to this pass of the loop, so the pointer is dropped before it goes
            // out of scope.
            run.orbit = nullptr;
        }
        const std::vector<std::string> names = one.entries();
        // Two files per kept frame: 88 frames with every = 4 keep 22 and leave 44 files.
        ASSERT_EQ(names.size(), 2 * keptFrameCount(flight.frames, flight.every));
        EXPECT_EQ(four.entries(), names);
        // The depth file of an untouched buffer. Without this check two runs that both drew
        // nothing would agree and the test would pass.
        const std::string nothingDrawn =
            encodeDepthCells(std::vector<uint32_t>(DEPTH_CELLS, DEPTH_CLEAR).data(), DEPTH_CELLS);
        size_t drawn = 0;
        for (const std::string& name : names) {
            const std::string bytes = readFile(one.file(name));
            EXPECT_TRUE(readFile(four.file(name)) == bytes) << name << " differs";
            if (name[0] == 'd' && bytes != nothingDrawn) ++drawn;
        }
        EXPECT_EQ(drawn, names.size() / 2) << "some frames show nothing";
    }
}

// ---- A worker failing mid-sequence ----

bool noChildLeft() {
    // With WNOHANG, waitpid returns 0 while a child is still running and a process id when one has
    // ended but was not reaped. Just -1 with ECHILD means that no child exists in either state.
    return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

struct FailureCase {
    const char* what;
    void (*fail)();  // null: the writer returns a reason
    const char* complaint;
};

TEST(FrameSequence, AFailingWorkerStopsTheRunWithOneLine) {
    ScratchFolder dir;
    const std::string mesh = writeModel(dir, stepsModel());
    // Frame 2 is the first of the second worker's; the others' first frames take long
    // enough to be under way when it fails.
    constexpr uint64_t FRAMES = 200, FAILING = 2;
    // The fail functions are run by the writer inside a forked worker, so raise and _exit end that
    // worker and not the test program. The last row exits with status 0, which shows that a clean
    // status is not enough: the worker still owes its 50 frames, 200 shared among 4.
    const FailureCase cases[] = {
        {"the writer fails", nullptr, "cannot write frame 2: No space left on device"},
        {"killed by a signal", [] { raise(SIGKILL); }, "worker 2 was killed by signal 9"},
        {"exits with a status", [] { _exit(3); }, "worker 2 ended with status 3"},
        {"ends early", [] { _exit(0); }, "worker 2 ended after 0 of its 50 frames"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder out;
        SequenceRun run;
        run.frames = FRAMES;
        // More than one job is essential here: in a single process the writer would kill the test
        // itself.
        run.jobs = 4;
        ASSERT_EQ(setUpSceneQuietly(mesh), 0);
        const std::string folder = out.path();
        const SequenceWriter write = [&](uint64_t frame, SDL_Surface*, const uint32_t* cells) {
            if (frame == FAILING) {
                if (c.fail) c.fail();
                // The trailing newline is deliberate; the check for '\n' below requires the
                // sequence to remove it from the reported line.
                return std::string("cannot write frame 2: No space left on device\n");
            }
            // A stopped worker never gets past this.
            sleep(2);
            OutputError failure;
            return std::string(writeOutputFile(folder + "/" + frameName("d", frame, "u32"),
                                               encodeDepthCells(cells, DEPTH_CELLS), {}, failure)
                                   ? ""
                                   : "cannot write");
        };
        const std::string error = renderFrameSequence(run, write);
        EXPECT_NE(error.find(c.complaint), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_TRUE(noChildLeft()) << "a worker was left running or unreaped";
        // This is conclusive because the check above found no child alive: nothing remains that
        // could still write a file after the listing.
        EXPECT_EQ(out.entries(), std::vector<std::string>{}) << "the other workers went on";
    }
}

// The writer runs in the test's own process here, which is why it can record the frames in seen; a
// forked worker would fill its own copy.
TEST(FrameSequence, OneProcessStopsAtTheFirstFailure) {
    ScratchFolder dir;
    const std::string mesh = writeModel(dir, stepsModel());
    ASSERT_EQ(setUpSceneQuietly(mesh), 0);
    SequenceRun run;
    run.frames = 10;
    std::vector<uint64_t> seen;
    const std::string error =
        renderFrameSequence(run, [&](uint64_t frame, SDL_Surface*, const uint32_t*) {
            seen.push_back(frame);
            return std::string(frame == 4 ? "cannot write f4.png: Read-only file system" : "");
        });
    EXPECT_EQ(error, "cannot write f4.png: Read-only file system");
    EXPECT_EQ(seen, (std::vector<uint64_t>{1, 2, 3, 4}));
}

// ---- The turntable ----

// Vertices bunched at one end, so that the box's centre is not the vertices' mean, and
// the whole off the axis of the starting camera.
void fillLopsidedMesh(Mesh& mesh) {
    const double points[][3] = {{-1.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {1.0, 0.2, 0.1},
                                {1.0, 0.4, 0.2},  {0.9, 0.3, 0.2}, {0.3, 1.0, 2.0}};
    // ASSERT in a helper returns from the helper alone; the calling test carries on with the mesh
    // as it is.
    ASSERT_TRUE(mesh.allocateVertices(6));
    for (int i = 0; i < 6; ++i) mesh.setVertex(i, points[i][0], points[i][1], points[i][2]);
    mesh.setPosition(40.0, -30.0, 20.0);
    mesh.setScale(100.0);
}

double distance(const Vector3& a, const Vector3& b) {
    const Vector3 d{a.x - b.x, a.y - b.y, a.z - b.z};
    return length(d);
}

TEST(Orbit, CentreIsTheMiddleOfTheScaledBox) {
    Mesh mesh;
    fillLopsidedMesh(mesh);
    Vector3 centre;
    // The box runs from -1 to 1 in x, 0 to 1 in y and 0 to 2 in z, so its middle is (0, 0.5, 1).
    // Scaled by 100 and moved by (40, -30, 20) that is (40, 20, 120). The mean of the vertices
    // would give an x of about 93.
    ASSERT_TRUE(meshCentre(mesh, centre));
    EXPECT_DOUBLE_EQ(centre.x, 40.0);
    EXPECT_DOUBLE_EQ(centre.y, 20.0);
    EXPECT_DOUBLE_EQ(centre.z, 120.0);
}

// Frame 1 is the starting camera itself, bit for bit, and so is every frame a whole
// number of full turns later when the turn per frame divides 360 exactly; otherwise
// the frame after a full turn is back up to the rounding of the angle.
TEST(Orbit, FrameOneIsTheStartAndAFullTurnComesBack) {
    Mesh mesh;
    fillLopsidedMesh(mesh);
    Camera start = startingCamera();
    start.yaw(0.3);  // not looking at the centre: the view must turn with the camera
    start.setPosition(3.3, 0.7, -499.9);  // where centre + offset rounds off
    const double steps[] = {1.0, 0.5, 7.5, 45.0, 0.1, 0.6, -2.0, -0.25, 360.0, 0.0};
    for (double step : steps) {
        SCOPED_TRACE(step);
        Orbit orbit;
        ASSERT_EQ(makeOrbit(mesh, start, step, orbit), "");
        Camera first;
        placeOrbitCamera(orbit, 1, first);
        EXPECT_TRUE(sameCamera(first, start));
        // A zero step leaves no full turn to look for, and the next line would divide by it.
        if (step == 0.0) continue;
        // Rounded because the quotient may fall just beside a whole number for steps like 0.1 that
        // have no exact binary form; the result there is 3600.
        const auto frames = static_cast<uint64_t>(std::llround(360.0 / std::fabs(step)));
        Camera turned, before;
        // Frame k has turned by k - 1 steps, so a step of 7.5 needs 48 steps and is back at frame
        // 49.
        placeOrbitCamera(orbit, frames + 1, turned);
        placeOrbitCamera(orbit, frames, before);
        // The allowance grows with the distance to the centre, since the same error in angle moves
        // a distant camera further.
        const double position = 1e-9 * distance(orbit.start, orbit.centre);
        EXPECT_NEAR(turned.position.x, start.position.x, position);
        EXPECT_NEAR(turned.position.y, start.position.y, position);
        EXPECT_NEAR(turned.position.z, start.position.z, position);
        EXPECT_LT(distance(turned.forward, start.forward), 1e-12);
        EXPECT_LT(distance(turned.up, start.up), 1e-12);
        // The remainder is exactly zero for steps such as 7.5 or -0.25. The doubles nearest to 0.1
        // and 0.6 leave a remainder, so those steps are held to the tolerances above alone.
        if (std::fmod(360.0, step) == 0.0) {
            EXPECT_TRUE(sameCamera(turned, start));
        }
        // The last frame of a full turn is one step short of the start.
        if (frames > 1) {
            // At 360 degrees a step, frames is 1 and before is the start itself, hence the
            // condition. This check would catch a sequence that repeats its first view at the end.
            EXPECT_GT(distance(before.position, start.position), position);
        }
    }
}

// The whole camera turns as one: its distance, height and its view relative to the
// line to the centre stay as they were at the start, with no roll added.
TEST(Orbit, CameraTurnsRigidlyAboutTheCentre) {
    Mesh mesh;
    fillLopsidedMesh(mesh);
    Orbit orbit;
    Camera start = startingCamera();
    start.pitch(0.1);
    start.yaw(0.2);
    ASSERT_EQ(makeOrbit(mesh, start, 10.0, orbit), "");
    const Vector3 centre = orbit.centre;
    const double radius = distance(start.position, centre);
    auto toCentre = [&](const Camera& camera) {
        return Vector3{centre.x - camera.position.x, centre.y - camera.position.y,
                       centre.z - camera.position.z};
    };
    // At 10 degrees a frame, 36 steps make a turn, so 40 frames go past the starting point.
    for (uint64_t k = 1; k <= 40; ++k) {
        SCOPED_TRACE(k);
        Camera camera;
        placeOrbitCamera(orbit, k, camera);
        // The y components are compared exactly: a turn about the vertical axis has no reason to
        // touch them, so no rounding is allowed.
        EXPECT_EQ(camera.position.y, start.position.y);
        EXPECT_EQ(camera.forward.y, start.forward.y);
        EXPECT_EQ(camera.up.y, start.up.y);
        EXPECT_NEAR(distance(camera.position, centre), radius, 1e-9 * radius);
        // Equal dot products mean that the view keeps its angle to the line towards the centre.
        // That line is about radius long, so the tolerance is scaled by it.
        EXPECT_NEAR(dot(camera.forward, toCentre(camera)), dot(start.forward, toCentre(start)),
                    1e-9 * radius);
        EXPECT_NEAR(dot(camera.up, toCentre(camera)), dot(start.up, toCentre(start)),
                    1e-9 * radius);
        EXPECT_NEAR(length(camera.forward), 1.0, 1e-15);
        EXPECT_NEAR(length(camera.up), 1.0, 1e-15);
    }
    // A quarter turn on the camera has moved to its right: the start's side vector
    // points the way it went.
    Camera quarter;
    placeOrbitCamera(orbit, 10, quarter);
    Vector3 side;
    cross(start.up, start.forward, side);
    const Vector3 moved{quarter.position.x - start.position.x, 0.0,
                        quarter.position.z - start.position.z};
    // The chord of a quarter turn lies 45 degrees off the starting tangent, so a camera facing the
    // centre would give about 0.71. The yaw shifts that, hence the looser 0.5; a turn the other
    // way would come out negative.
    EXPECT_GT(dot(side, moved), 0.5 * length(moved));
}

TEST(Orbit, RefusesCirclesThatDoNotExist) {
    Camera above = startingCamera();
    // Shares x and z with the centre (40, 20, 120) of the lopsided mesh, so the circle would have
    // radius zero.
    above.setPosition(40.0, 600.0, 120.0);
    Mesh empty, lopsided, unreadable;
    fillLopsidedMesh(lopsided);
    ASSERT_TRUE(unreadable.allocateVertices(2));
    // Each of the two vertices has one coordinate that is not finite, so neither can count towards
    // the box and the complaint is the same as for an empty mesh.
    unreadable.setVertex(0, NAN, 0.0, 0.0);
    unreadable.setVertex(1, 0.0, INFINITY, 0.0);
    struct Refusal {
        const Mesh* mesh;
        Camera camera;
        const char* complaint;
    };
    const Refusal cases[] = {
        {&empty, startingCamera(), "no vertex"},
        {&unreadable, startingCamera(), "no vertex"},
        {&lopsided, above, "straight above or below"},
    };
    for (const Refusal& c : cases) {
        Orbit orbit;
        EXPECT_NE(makeOrbit(*c.mesh, c.camera, 1.0, orbit).find(c.complaint), std::string::npos)
            << c.complaint;
    }
}

TEST(Orbit, ParsesDegreesPerFrame) {
    const std::pair<const char*, double> good[] = {
        {"1", 1.0},     {"-2.5", -2.5},   {".75", 0.75}, {"+3", 3.0},
        {"360", 360.0}, {"-360", -360.0}, {"0", 0.0},    {"1.", 1.0},
    };
    for (const auto& [text, value] : good) {
        double degrees = 99.0;
        EXPECT_EQ(parseOrbitDegrees(text, degrees), "") << text;
        EXPECT_EQ(degrees, value) << text;
    }
    // Several of these, such as 1e3, inf, 0x10 and " 1", would be accepted by strtod; here just
    // plain decimals that fill the whole text pass. The limits are inclusive: 360 and -360 are
    // good, 360.5 and -361 are not.
    for (const char* text : {"", ".", "-", "+", "1e3", "inf", "nan", "0x10", "360.5", "-361", "1,5",
                             " 1", "1 ", "1..2", "--1", "1-"}) {
        double degrees = 99.0;
        EXPECT_NE(parseOrbitDegrees(text, degrees).find("bad orbit step"), std::string::npos)
            << text;
        // On failure the caller's value is left untouched, unlike parseSequencePattern, which
        // clears its result.
        EXPECT_EQ(degrees, 99.0) << text;
    }
}

// ---- The progress line ----

TEST(SequenceProgress, LineShowsFramesRateAndTimeLeft) {
    struct Line {
        uint64_t done, total;
        double seconds;
        const char* text;
    };
    // 12 frames in 2 seconds are 6.0 a second, and the remaining 348 take 58 seconds. Time left is
    // rounded: 54 / 7 = 7.7 shows as 0:08. 99999 frames at 10 seconds each are 999990 seconds, or
    // 277:46:30. With no frames done, no time passed or an absurdly long wait, dashes stand in.
    const Line cases[] = {
        {0, 360, 0.5, "frames 0/360, -- frames/s, -- left"},
        {5, 10, 0.0, "frames 5/10, -- frames/s, -- left"},
        {12, 360, 2.0, "frames 12/360, 6.0 frames/s, 0:58 left"},
        {7, 61, 1.0, "frames 7/61, 7.0 frames/s, 0:08 left"},
        {1, 3, 3.0, "frames 1/3, 0.3 frames/s, 0:06 left"},
        {90, 3690, 1.0, "frames 90/3690, 90.0 frames/s, 0:40 left"},
        {1, 100000, 10.0, "frames 1/100000, 0.1 frames/s, 277:46:30 left"},
        {1, 1000000, 1e6, "frames 1/1000000, 0.0 frames/s, -- left"},
        {360, 360, 10.0, "frames 360/360, 36.0 frames/s, 0:00 left"},
    };
    for (const Line& c : cases)
        EXPECT_EQ(formatSequenceProgress(c.done, c.total, c.seconds), c.text);
    EXPECT_EQ(formatSequenceProgress(12, 360, 2.0, "thumbnails"),
              "thumbnails 12/360, 6.0 thumbnails/s, 0:58 left");
}

std::string shownOn(bool isTerminal, const std::vector<std::pair<uint64_t, double>>& updates) {
    FILE* stream = std::tmpfile();
    SequenceProgress progress(stream, isTerminal);
    for (const auto& [done, seconds] : updates) progress.update(done, 100, seconds);
    progress.finish();
    // Repositions the stream, which C requires between writing and reading, and flushes what was
    // written.
    std::rewind(stream);
    std::string text;
    for (int c; (c = std::fgetc(stream)) != EOF;) text += static_cast<char>(c);
    std::fclose(stream);
    return text;
}

TEST(SequenceProgress, ShownOnlyOnATerminalAfterTheFirstSecond) {
    EXPECT_EQ(shownOn(true, {{10, 0.2}, {50, 0.9}, {100, 0.95}}), "");
    EXPECT_EQ(shownOn(false, {{10, 0.5}, {50, 2.0}, {100, 4.0}}), "");
    // The update at 2.05 comes just 0.05 seconds after a drawn line and is skipped; the one at 4.0
    // is drawn.
    EXPECT_EQ(shownOn(true, {{10, 0.5}, {50, 2.0}, {55, 2.05}, {100, 4.0}}),
              "\rframes 50/100, 25.0 frames/s, 0:02 left"
              "\rframes 100/100, 25.0 frames/s, 0:00 left\n");
    // A shorter line blanks what the longer one before it left.
    EXPECT_EQ(shownOn(true, {{10, 1.0}, {11, 10.0}}),
              "\rframes 10/100, 10.0 frames/s, 0:09 left"
              "\rframes 11/100, 1.1 frames/s, 1:21 left \n");
}

// A line printed while the progress is shown takes its place; the progress comes back
// below it at the next update, whenever that is.
TEST(SequenceProgress, LinesPrintedOverTheProgressLine) {
    FILE* stream = std::tmpfile();
    SequenceProgress progress(stream, true, "thumbnails");
    progress.update(10, 100, 1.0);
    progress.printLine("ifsrender: a.obj: broken");
    // Only 0.01 seconds after the last drawing, yet it is drawn, because printLine has removed the
    // line that was on show.
    progress.update(11, 100, 1.01);
    progress.printLine("quiet");
    progress.finish();
    std::rewind(stream);
    std::string text;
    for (int c; (c = std::fgetc(stream)) != EOF;) text += static_cast<char>(c);
    std::fclose(stream);
    const std::string first = "thumbnails 10/100, 10.0 thumbnails/s, 0:09 left";
    const std::string second = "thumbnails 11/100, 10.9 thumbnails/s, 0:08 left";
    // printLine returns to the column start, blanks the old line with spaces of its length,
    // returns again and writes the message. After "quiet" no progress is on show, so finish adds
    // nothing.
    EXPECT_EQ(text, "\r" + first + "\r" + std::string(first.size(), ' ') +
                        "\rifsrender: a.obj: broken\n\r" + second + "\r" +
                        std::string(second.size(), ' ') + "\rquiet\n");
}

}  // namespace
