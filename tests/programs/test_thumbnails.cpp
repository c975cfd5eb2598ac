// ifsrender's picture options and thumbnails run as a user runs them: --view front and
// a transparent background against today's frames, thumbnails by path and by URI,
// inputs refused before they are read, and batches with a bad file among good ones.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "io/ifs/ifs_writer.h"
#include "support/look_files.h"
#include "support/mesh_files.h"
#include "support/png_files.h"
#include "support/run_program.h"
#include "support/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

const std::string IFSRENDER = IFSRENDER_PATH;
const std::string IFSCONVERT = IFSCONVERT_PATH;

// Runs ifsrender; a run still going after a minute is killed, so that a refusal that
// should come before any import cannot hang the test on a file that keeps one busy.
Outcome runWatched(const std::vector<std::string>& args) {
    ScratchFolder logs("program_logs");
    const pid_t child = startProgram(IFSRENDER, args, logs);
    int status = 0;
    const auto start = std::chrono::steady_clock::now();
    while (waitpid(child, &status, WNOHANG) != child) {
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return outcomeOf(status, logs);
}

void expectOneLineFailure(const Outcome& outcome, const std::string& path, const std::string& reason) {
    EXPECT_EQ(outcome.exitCode, 1) << "signal " << outcome.signal << ": " << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    EXPECT_EQ(outcome.err.rfind("ifsrender: " + path + ": ", 0), 0u) << outcome.err;
    EXPECT_NE(outcome.err.find(reason), std::string::npos) << outcome.err;
}

// The square of side 2 about the origin, facing the starting camera.
std::string writeSquare(const ScratchFolder& folder) {
    const std::string path = folder.file("square.ifs");
    EXPECT_TRUE(writeIfsFile(
        path, {"square", {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}, {{0, 3, 2}, {0, 2, 1}}}));
    return path;
}

// ---- --view and --background against the frames of today ----

// A mesh centred on the origin seen from the front is the default frame, byte for byte.
TEST(ThumbnailPrograms, FrontViewOfACentredMeshIsTheDefaultFrame) {
    ScratchFolder folder("view_front");
    const std::string square = writeSquare(folder);
    const std::string obj = folder.write("box.obj", boxObj());
    for (const std::string& mesh : {square, obj}) {
        SCOPED_TRACE(mesh);
        ASSERT_EQ(runProgram(IFSRENDER, {mesh, "--out", folder.file("plain.png")}).exitCode, 0);
        ASSERT_EQ(runProgram(IFSRENDER, {mesh, "--view", "front", "--out", folder.file("front.png")})
                      .exitCode,
                  0);
        ASSERT_EQ(runProgram(IFSRENDER, {mesh, "--view", "iso", "--out", folder.file("iso.png")})
                      .exitCode,
                  0);
        EXPECT_EQ(readFile(folder.file("front.png")), readFile(folder.file("plain.png")));
        EXPECT_NE(readFile(folder.file("iso.png")), readFile(folder.file("plain.png")));
    }
}

// Alpha is 255 exactly on the depth cells a triangle wrote and 0 elsewhere; the colours
// where it is 255 are those of the opaque frame.
TEST(ThumbnailPrograms, TransparentBackgroundFollowsTheDepthCells) {
    ScratchFolder folder("transparent");
    const std::string obj = folder.write("box.obj", boxObj());
    ASSERT_EQ(runProgram(IFSRENDER, {obj, "--view", "iso", "--out", folder.file("opaque.png")}).exitCode, 0);
    const Outcome run = runProgram(IFSRENDER, {obj, "--view", "iso", "--background", "transparent",
                                               "--out", folder.file("clear.png"), "--depth",
                                               folder.file("depth.u32")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Png opaque = readPng(folder.file("opaque.png"));
    const Png clear = readPng(folder.file("clear.png"));
    ASSERT_TRUE(opaque.ok && clear.ok);
    EXPECT_FALSE(opaque.hasAlpha);
    EXPECT_TRUE(clear.hasAlpha);
    const std::string depth = readFile(folder.file("depth.u32"));
    ASSERT_EQ(depth.size(), 640u * 480u * 4u);
    size_t drawn = 0;
    for (size_t i = 0; i < 640u * 480u; ++i) {
        uint32_t cell;
        std::memcpy(&cell, depth.data() + 4 * i, 4);
        const bool isDrawn = cell < 2000000000u;
        drawn += isDrawn;
        ASSERT_EQ(clear.rgba[4 * i + 3], isDrawn ? 255 : 0) << "pixel " << i;
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(clear.rgba[4 * i + c], isDrawn ? opaque.rgba[4 * i + c] : 0) << "pixel " << i;
    }
    EXPECT_GT(drawn, 10000u);
}

// ---- Thumbnails ----

// The files of the formats a file manager meets, and the IFS file converted from the box.
std::vector<std::string> writeSamples(const ScratchFolder& folder) {
    const std::string obj = folder.write("box.obj", boxObj());
    EXPECT_EQ(runProgram(IFSCONVERT, {obj, folder.file("box.ifs")}).exitCode, 0);
    return {folder.file("box.ifs"), obj, folder.write("tetra.stl", TETRA_ASCII_STL),
            folder.write("tetra.ply", TETRA_PLY), folder.write("box.gltf", boxGltf())};
}

// By path and by file URI, percent-encoded, the same thumbnail.
TEST(ThumbnailPrograms, PathAndUriGiveTheSameThumbnail) {
    ScratchFolder folder("thumbnail_uri");
    const std::string obj = folder.write("a box.obj", boxObj());
    std::string encoded = obj;
    encoded.replace(encoded.find("a box"), 5, "a%20b%6Fx");
    const Outcome byPath = runProgram(IFSRENDER, {"--thumbnail", "64", obj, folder.file("path.png")});
    ASSERT_EQ(byPath.exitCode, 0) << byPath.err;
    for (const std::string& uri : {"file://" + encoded, "file://localhost" + encoded, "file:" + encoded}) {
        SCOPED_TRACE(uri);
        const Outcome byUri = runProgram(IFSRENDER, {"--thumbnail", "64", uri, folder.file("uri.png")});
        ASSERT_EQ(byUri.exitCode, 0) << byUri.err;
        EXPECT_EQ(byUri.out + byUri.err, "");
        EXPECT_EQ(readFile(folder.file("uri.png")), readFile(folder.file("path.png")));
    }
    const Png png = readPng(folder.file("path.png"));
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, 64u);
    EXPECT_EQ(png.height, 64u);
    EXPECT_TRUE(png.hasAlpha);
}

// A thumbnail shows the file as every run does: in its own colours, in greys with --color
// grey, on the background asked for, and a point cloud as its points, each square as wide
// in the thumbnail as --point-size asks although the frame is drawn four times as large.
TEST(ThumbnailPrograms, ThumbnailsShowTheLook) {
    ScratchFolder folder("thumbnail_look");
    const std::vector<std::array<int, 3>> colours = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},  {255, 255, 0},
                                                     {255, 0, 255}, {0, 255, 255}, {255, 128, 0}, {128, 0, 255}};
    const std::string box = folder.write("box.ply", look_files::plyBox(colours, true));
    const std::string cloud = folder.write("cloud.ply", look_files::plyBox(colours, false));
    // Pixels by what they show: drawn (alpha not 0, or not the background), and of those
    // the ones that are not grey.
    struct Counts {
        size_t drawn = 0, coloured = 0, white = 0;
    };
    auto countsOf = [](const Png& png) {
        Counts counts;
        for (size_t i = 0; i + 3 < png.rgba.size(); i += 4) {
            const uint8_t r = png.rgba[i], g = png.rgba[i + 1], b = png.rgba[i + 2], a = png.rgba[i + 3];
            if (r == 255 && g == 255 && b == 255) ++counts.white;
            if (a == 0 || (r == 255 && g == 255 && b == 255)) continue;
            ++counts.drawn;
            counts.coloured += r != g || g != b;
        }
        return counts;
    };
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> options;
        bool alpha, coloured, onWhite;
    } cases[] = {
        {"coloured box", box, {}, true, true, false},
        {"coloured box in greys", box, {"--color", "grey"}, true, false, false},
        {"coloured box on white", box, {"--background", "white"}, false, true, true},
        {"coloured box smooth", box, {"--shade", "smooth"}, true, true, false},
        {"point cloud", cloud, {"--point-size", "4"}, true, true, false},
        {"point cloud in greys", cloud, {"--point-size", "4", "--color", "grey"}, true, false, false},
    };
    std::vector<size_t> cloudPixels;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args{"--thumbnail", "64"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(c.file);
        args.push_back(folder.file("look.png"));
        const Outcome run = runProgram(IFSRENDER, args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Png png = readPng(folder.file("look.png"));
        ASSERT_TRUE(png.ok);
        EXPECT_EQ(png.hasAlpha, c.alpha);
        const Counts counts = countsOf(png);
        EXPECT_GT(counts.drawn, 8u);
        if (c.coloured) {
            EXPECT_GT(counts.coloured, counts.drawn / 2);
        } else {
            EXPECT_EQ(counts.coloured, 0u);
        }
        if (c.onWhite) {
            EXPECT_GT(counts.white, 64u * 64u / 4);
        }
        if (c.file == cloud) cloudPixels.push_back(counts.drawn);
    }
    // The box's corners seen from iso, the far one behind the near one: seven squares of 4 x 4
    // pixels (5 x 5 where one straddles the thumbnail's pixels), not of 1 or 2 as squares of
    // 4 pixels in the frame drawn four times as large would be.
    for (const size_t pixels : cloudPixels) {
        EXPECT_GE(pixels, 7u * 16u);
        EXPECT_LE(pixels, 8u * 25u);
    }
}

// What a thumbnail will not read ends with one line and status 1, writing nothing: other
// schemes and hosts, and files over --max-size, refused by their size before anything is
// imported (this one would keep an import busy until its time ran out).
TEST(ThumbnailPrograms, InputsRefusedBeforeTheyAreRead) {
    ScratchFolder folder("thumbnail_refused");
    std::string hopeless = "ply\nformat ascii 1.0\n";
    while (hopeless.size() < (3u << 20)) hopeless += "comment and on and on and on\n";
    const std::string busy = folder.write("busy.ply", hopeless);
    struct Case {
        std::vector<std::string> args;
        std::string path, reason;
    };
    const Case cases[] = {
        {{"--max-size", "2", "--timeout", "86400", busy}, busy, "larger than 2 MiB"},
        {{"--max-size", "2", "--timeout", "86400", "file://" + busy}, busy, "larger than 2 MiB"},
        {{"sftp://host" + busy}, "sftp://host" + busy, "scheme 'sftp'"},
        {{"file://host" + busy}, "file://host" + busy, "on the host 'host'"},
        {{"file://" + busy + "%zz"}, "file://" + busy + "%zz", "malformed escape"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = {"--thumbnail", "64"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(folder.file("out.png"));
        expectOneLineFailure(runWatched(args), c.path, c.reason);
        EXPECT_FALSE(fs::exists(folder.file("out.png")));
    }
}

// ---- Batches ----

std::vector<std::string> batchArgs(const std::string& outDir, const char* jobs,
                                   const std::vector<std::string>& files) {
    std::vector<std::string> args = {"--thumbnail", "48", "--out-dir", outDir, "--jobs", jobs};
    args.insert(args.end(), files.begin(), files.end());
    return args;
}

// One bad file among good ones: the others all get their thumbnail, the bad one one line
// and no file, the batch status 1; the thumbnails are the single runs' bytes, whatever
// the number of workers.
TEST(ThumbnailPrograms, BatchWithOneBadFileAmongSeveral) {
    ScratchFolder folder("thumbnail_batch");
    std::vector<std::string> files = writeSamples(folder);
    const std::string bad = folder.write("noise.obj", std::string(3000, '\x01'));
    files.insert(files.begin() + 2, bad);
    std::vector<std::string> expected;
    for (const std::string& file : files)
        if (file != bad) expected.push_back(fs::path(file).filename().string() + ".png");
    std::sort(expected.begin(), expected.end());

    std::vector<std::string> single;
    for (const std::string& file : files) {
        if (file == bad) continue;
        const Outcome one = runProgram(IFSRENDER, {"--thumbnail", "48", file, folder.file("one.png")});
        ASSERT_EQ(one.exitCode, 0) << one.err;
        single.push_back(readFile(folder.file("one.png")));
    }
    for (const char* jobs : {"1", "3", "16"}) {
        SCOPED_TRACE(testing::Message() << "--jobs " << jobs);
        const std::string outDir = folder.file(std::string("thumbs") + jobs + "/made/here");
        const Outcome batch = runProgram(IFSRENDER, batchArgs(outDir, jobs, files));
        expectOneLineFailure(batch, bad, "not an IFS file, nor a mesh");
        std::vector<std::string> made;
        for (const auto& entry : fs::directory_iterator(outDir)) made.push_back(entry.path().filename());
        std::sort(made.begin(), made.end());
        EXPECT_EQ(made, expected);  // no partial or temporary file
        size_t k = 0;
        for (const std::string& file : files) {
            if (file == bad) continue;
            EXPECT_EQ(readFile(outDir + "/" + fs::path(file).filename().string() + ".png"), single[k++])
                << file;
        }
    }
}

TEST(ThumbnailPrograms, BatchRefusesWhatItCannotDo) {
    ScratchFolder folder("thumbnail_batch_refused");
    const std::vector<std::string> files = writeSamples(folder);
    fs::create_directories(folder.file("other"));
    const std::string twin = folder.write("other/box.obj", boxObj());
    // Two files whose thumbnails would have one name: a usage error before anything is made.
    const Outcome twins = runProgram(IFSRENDER, batchArgs(folder.file("t"), "2", {files[1], twin}));
    EXPECT_EQ(twins.exitCode, 2) << twins.err;
    EXPECT_NE(twins.err.find("would both have the thumbnail"), std::string::npos) << twins.err;
    EXPECT_FALSE(fs::exists(folder.file("t")));
    // A folder that is a file.
    const std::string plain = folder.write("plain", "x");
    expectOneLineFailure(runProgram(IFSRENDER, batchArgs(plain, "2", {files[1]})), plain, "");
    // Every file bad: one line each, status 1, an empty folder.
    const Outcome allBad = runProgram(
        IFSRENDER, batchArgs(folder.file("none"), "2",
                             {folder.write("a.obj", "garbage\x01\x02"), folder.file("missing.ifs")}));
    EXPECT_EQ(allBad.exitCode, 1);
    EXPECT_EQ(std::count(allBad.err.begin(), allBad.err.end(), '\n'), 2) << allBad.err;
    EXPECT_TRUE(fs::is_empty(folder.file("none")));
}

}  // namespace
