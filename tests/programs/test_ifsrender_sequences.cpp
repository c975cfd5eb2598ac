// ifsrender's frame sequences run as a user runs them: each file against a single run of
// that length, one worker against several on a scan-shaped mesh, failures and signals
// mid-sequence, and the turntable's full turn.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "io/ifs/ifs_writer.h"
#include "scan/scan_mesh.h"
#include "support/run_program.h"
#include "support/scratch_folder.h"
#include "support/shapes.h"

namespace fs = std::filesystem;

namespace {

const std::string IFSRENDER = IFSRENDER_PATH;

// Every file below the folder, as paths relative to it, sorted.
std::vector<std::string> filesBelow(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (!entry.is_directory()) names.push_back(fs::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

bool anyTemporaryBelow(const std::string& folder) {
    for (const std::string& name : filesBelow(folder))
        if (name.size() > 4 && name.substr(name.size() - 4) == ".tmp") return true;
    return false;
}

// Starts ifsrender in its own process group with standard output and error to files
// in logs; returns its pid.
pid_t start(const std::vector<std::string>& args, const ScratchFolder& logs) {
    ChildSetup setup;
    setup.ownProcessGroup = true;
    return startProgram(IFSRENDER, args, logs, setup);
}

Outcome run(const std::vector<std::string>& args) {
    ScratchFolder logs("program_logs");
    return finishProgram(start(args, logs), logs);
}

// A run that must succeed without a word: the progress line stays off a log.
void expectQuietSuccess(const Outcome& outcome) {
    EXPECT_EQ(outcome.exitCode, 0) << "signal " << outcome.signal << ": " << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "");
}

std::string writeModel(const ScratchFolder& folder, const std::string& name,
                       const IfsModel& model) {
    const std::string path = folder.file(name);
    EXPECT_TRUE(writeIfsFile(path, model));
    return path;
}

// The key script cut after its first count iterations, in the script's own words.
struct Step {
    const char* keys;
    uint64_t count;
};

std::string scriptOf(const std::vector<Step>& steps, uint64_t count) {
    std::string text;
    for (const Step& step : steps) {
        if (count == 0) break;
        const uint64_t taken = std::min(count, step.count);
        text += (text.empty() ? "" : ",") + std::string(step.keys) + "*" + std::to_string(taken);
        count -= taken;
    }
    return text;
}

std::string numbered(const char* prefix, uint64_t frame, const char* extension) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%04llu.%s", prefix, static_cast<unsigned long long>(frame),
                  extension);
    return name;
}

// ---- Each file against a single run ----

struct SequenceRow {
    std::vector<Step> steps;  // empty: no --keys
    uint64_t frames;          // 0: no --frames
    uint64_t every;
    const char* jobs;
    bool depth;               // also --depth-sequence
    const char* orbit;        // "" for none
    uint64_t expectedFrames;  // N, from --frames, the script or a full turn
};

TEST(ProgramsIfsrenderSequence, EachFileIsTheOutputOfASingleRunOfThatLength) {
    ScratchFolder folder;
    const std::string mesh = writeModel(folder, "octahedron.ifs", shapes::octahedron());
    const SequenceRow rows[] = {
        {{{"q", 3}, {"w+left", 2}, {"up", 2}}, 0, 1, "1", false, "", 7},
        {{{"q", 3}, {"w+left", 2}, {"up", 2}}, 0, 1, "3", true, "", 7},
        // Past the script no key is held; the 8th frame is not a multiple of 3.
        {{{"d+z", 2}, {"s", 1}}, 8, 3, "2", true, "", 8},
        {{}, 5, 2, "4", true, "", 5},
        {{}, 0, 1, "3", false, "90", 4},
        {{}, 6, 2, "2", true, "-25", 6},
    };
    for (const SequenceRow& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << scriptOf(row.steps, 1000) << " frames " << row.frames << " every "
                     << row.every << " jobs " << row.jobs << " orbit " << row.orbit);
        ScratchFolder out;
        std::vector<std::string> args{mesh,     "--sequence", out.path() + "/f%04d.png", "--jobs",
                                      row.jobs, "--out",      out.file("last.png")};
        auto addRunOptions = [&](std::vector<std::string>& to, uint64_t frames) {
            if (!row.steps.empty()) to.insert(to.end(), {"--keys", scriptOf(row.steps, frames)});
            if (*row.orbit) to.insert(to.end(), {"--orbit", row.orbit});
            if (row.frames != 0 || *row.orbit)
                to.insert(to.end(), {"--frames", std::to_string(frames)});
        };
        if (!row.steps.empty()) args.insert(args.end(), {"--keys", scriptOf(row.steps, 1000)});
        if (*row.orbit) args.insert(args.end(), {"--orbit", row.orbit});
        if (row.frames != 0) args.insert(args.end(), {"--frames", std::to_string(row.frames)});
        if (row.every != 1) args.insert(args.end(), {"--every", std::to_string(row.every)});
        if (row.depth) args.insert(args.end(), {"--depth-sequence", out.path() + "/d%04d.u32"});
        expectQuietSuccess(run(args));

        std::vector<std::string> expected{"last.png"};
        ScratchFolder single;
        for (uint64_t k = row.every; k <= row.expectedFrames; k += row.every) {
            SCOPED_TRACE(testing::Message() << "frame " << k);
            std::vector<std::string> one{mesh, "--out", single.file("f.png"), "--depth",
                                         single.file("d.u32")};
            addRunOptions(one, k);
            expectQuietSuccess(run(one));
            EXPECT_TRUE(readFile(out.file(numbered("f", k, "png"))) ==
                        readFile(single.file("f.png")))
                << "the frame differs";
            expected.push_back(numbered("f", k, "png"));
            if (row.depth) {
                EXPECT_TRUE(readFile(out.file(numbered("d", k, "u32"))) ==
                            readFile(single.file("d.u32")))
                    << "the depth differs";
                expected.push_back(numbered("d", k, "u32"));
            }
        }
        // --out beside a sequence is the run's final frame, as without one.
        std::vector<std::string> final{mesh, "--out", single.file("last.png")};
        addRunOptions(final, row.expectedFrames);
        expectQuietSuccess(run(final));
        EXPECT_TRUE(readFile(out.file("last.png")) == readFile(single.file("last.png")))
            << "the final frame differs";
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(filesBelow(out.path()), expected);
    }
}

// Workers forked from one loaded scan write the bytes of one process, along a flight that
// goes up to the blobs, turns and passes into them.
TEST(ProgramsIfsrenderSequence, ManyJobsWriteTheBytesOfOneOnAScan) {
    ScratchFolder folder;
    const std::string mesh = writeModel(folder, "scan.ifs", makeScanMesh(TriangleOrder::Scattered));
    const std::string flight = "w*40,left*3,up*2,w*12,right+z*4,w*6,down+d*3";
    ScratchFolder one, many;
    for (const auto& [jobs, out] : {std::pair{"1", &one}, std::pair{"4", &many}}) {
        expectQuietSuccess(
            run({mesh, "--keys", flight, "--every", "3", "--jobs", jobs, "--sequence",
                 out->path() + "/f%d.png", "--depth-sequence", out->path() + "/d%d.u32"}));
    }
    const std::vector<std::string> names = filesBelow(one.path());
    ASSERT_EQ(names.size(), 2u * (70 / 3));
    EXPECT_EQ(filesBelow(many.path()), names);
    std::set<std::string> pictures;
    for (const std::string& name : names) {
        const std::string bytes = readFile(one.file(name));
        EXPECT_TRUE(readFile(many.file(name)) == bytes) << name << " differs";
        pictures.insert(bytes);
    }
    EXPECT_EQ(pictures.size(), names.size()) << "the flight shows the same picture twice";
}

// ---- Failures mid-sequence ----

struct FailureRow {
    const char* what;
    const char* jobs;
    void (*prepare)(const ScratchFolder& out);  // makes frame 4's target unwritable
    const char* pattern;                        // below the folder
    const char* complaint;                      // after "ifsrender: " and the folder
};

void folderInsteadOfFrame4(const ScratchFolder& out) {
    fs::create_directory(out.file("f0004.png"));
}

// Every frame's folder but frame 4's, so that no other frame can fail first.
void everyFolderButFrame4s(const ScratchFolder& out) {
    for (int k = 1; k <= 12; ++k)
        if (k != 4) fs::create_directory(out.file("p" + std::to_string(k)));
}

TEST(ProgramsIfsrenderSequence, AFailureStopsTheRunWithOneLineAndNoPartialFile) {
    ScratchFolder folder;
    const std::string mesh = writeModel(folder, "octahedron.ifs", shapes::octahedron());
    const FailureRow rows[] = {
        {"a folder where frame 4 goes, one job", "1", folderInsteadOfFrame4, "f%04d.png",
         "/f0004.png: Is a directory"},
        {"a folder where frame 4 goes, four jobs", "4", folderInsteadOfFrame4, "f%04d.png",
         "/f0004.png: Is a directory"},
        {"frame 4's folder missing, three jobs", "3", everyFolderButFrame4s, "p%d/f.png",
         "/p4/f.png: No such file or directory"},
    };
    for (const FailureRow& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchFolder out;
        row.prepare(out);
        const std::vector<std::string> before = filesBelow(out.path());
        const Outcome outcome = run({mesh, "--keys", "q*12", "--jobs", row.jobs, "--sequence",
                                     out.path() + "/" + row.pattern, "--depth-sequence",
                                     out.path() + "/d%d.u32", "--out", out.file("last.png")});
        EXPECT_EQ(outcome.exitCode, 1) << "signal " << outcome.signal;
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "ifsrender: " + out.path() + row.complaint + "\n");
        EXPECT_FALSE(anyTemporaryBelow(out.path()))
            << testing::PrintToString(filesBelow(out.path()));
        EXPECT_FALSE(fs::exists(out.file("last.png"))) << "the final frame was written";
        EXPECT_FALSE(fs::exists(out.file("d4.u32"))) << "frame 4's depth without its picture";
        // What was written is whole: each depth file is a full buffer, each beside its PNG.
        for (const std::string& name : filesBelow(out.path())) {
            if (std::find(before.begin(), before.end(), name) != before.end()) continue;
            if (name[0] == 'd') {
                EXPECT_EQ(fs::file_size(out.file(name)), 4u * 640 * 480) << name;
            }
        }
    }
}

// A pattern that comes round to the mesh itself stops at that frame, the mesh untouched.
TEST(ProgramsIfsrenderSequence, APatternReachingTheMeshIsRefusedAtThatFrame) {
    ScratchFolder folder;
    const std::string mesh = writeModel(folder, "m3.png", shapes::octahedron());
    const std::string bytes = readFile(mesh);
    const Outcome outcome =
        run({mesh, "--frames", "5", "--jobs", "1", "--sequence", folder.path() + "/m%d.png"});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.err, "ifsrender: " + mesh + ": would replace the input " + mesh + "\n");
    EXPECT_TRUE(readFile(mesh) == bytes);
    EXPECT_EQ(filesBelow(folder.path()), (std::vector<std::string>{"m1.png", "m2.png", "m3.png"}));
}

// The worker processes the test's orphans are handed to, so that one left running shows.
std::vector<pid_t> childrenOfThisProcess() {
    std::ifstream list("/proc/self/task/" + std::to_string(syscall(SYS_gettid)) + "/children");
    std::vector<pid_t> pids;
    for (pid_t pid; list >> pid;) pids.push_back(pid);
    return pids;
}

bool waitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

struct SignalRow {
    const char* what;
    const char* jobs;
    int signal;
    bool toGroup;  // to the whole process group, as a terminal sends ^C
};

// A run stopped while a frame is half written leaves no temporary file and no worker:
// frame 1's depth goes to a FIFO no one reads, so its writer waits with frame 1's PNG
// in a temporary file until the signal comes.
TEST(ProgramsIfsrenderSequence, AStoppedRunLeavesNoTemporaryFileAndNoWorker) {
    // Orphaned workers must come back to this process to be counted; qemu-user refuses it.
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        GTEST_SKIP() << "PR_SET_CHILD_SUBREAPER fails here (as under qemu-user)";
    ScratchFolder folder;
    const std::string mesh = writeModel(folder, "octahedron.ifs", shapes::octahedron());
    const SignalRow rows[] = {
        {"SIGTERM to ifsrender drawing alone", "1", SIGTERM, false},
        {"SIGTERM to ifsrender with workers", "3", SIGTERM, false},
        {"SIGHUP to ifsrender with workers", "3", SIGHUP, false},
        {"SIGINT to the whole group", "3", SIGINT, true},
    };
    for (const SignalRow& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchFolder out, logs;
        ASSERT_EQ(mkfifo(out.file("d1.u32").c_str(), 0600), 0);
        const pid_t child =
            start({mesh, "--frames", "6", "--jobs", row.jobs, "--sequence", out.path() + "/f%d.png",
                   "--depth-sequence", out.path() + "/d%d.u32"},
                  logs);
        ASSERT_GT(child, 0);
        EXPECT_TRUE(waitUntil([&] { return anyTemporaryBelow(out.path()); }))
            << "frame 1 never reached its temporary file";
        kill(row.toGroup ? -child : child, row.signal);
        const Outcome outcome = finishProgram(child, logs);
        EXPECT_EQ(outcome.signal, row.signal) << "exit " << outcome.exitCode << ": " << outcome.err;
        const bool workersGone = waitUntil([] {
            while (waitpid(-1, nullptr, WNOHANG) > 0) {
            }
            return childrenOfThisProcess().empty();
        });
        EXPECT_TRUE(workersGone) << "a worker went on after its run was stopped";
        for (pid_t pid : childrenOfThisProcess()) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
        EXPECT_FALSE(anyTemporaryBelow(out.path()))
            << testing::PrintToString(filesBelow(out.path()));
        EXPECT_FALSE(fs::exists(out.file("f1.png"))) << "frame 1 without its depth";
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// ---- The turntable ----

std::vector<unsigned char> pixelsOf(const std::string& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    std::vector<unsigned char> rgb;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return rgb;
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) rgb.clear();
    return rgb;
}

size_t pixelsDiffering(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    size_t count = 0;
    for (size_t i = 0; i + 2 < a.size() && i + 2 < b.size(); i += 3)
        if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]) ++count;
    return count;
}

struct TurnRow {
    const char* degrees;
    uint64_t turn;  // frames in a full turn
};

// One step after a full turn the camera is back where it started: that frame is the
// picture of a still camera (--orbit 0) after as many iterations, the light having moved
// alike, up to rounding; half-way round it is another picture.
TEST(ProgramsIfsrenderSequence, AFullTurnComesBackToTheStartingPicture) {
    ScratchFolder folder;
    const std::string mesh = writeModel(folder, "octahedron.ifs", shapes::octahedron());
    const TurnRow rows[] = {
        {"45", 8}, {"-51.4285714285714", 7}, {"24", 15}, {"72.00000000000001", 5}};
    for (const TurnRow& row : rows) {
        SCOPED_TRACE(row.degrees);
        ScratchFolder out;
        expectQuietSuccess(run(
            {mesh, "--orbit", row.degrees, "--jobs", "3", "--sequence", out.path() + "/t%d.png"}));
        ASSERT_EQ(filesBelow(out.path()).size(), row.turn) << "--frames is not a full turn";
        const std::string back = std::to_string(row.turn + 1);
        expectQuietSuccess(run({mesh, "--orbit", row.degrees, "--frames", back, "--out",
                                out.file("back.png")}));
        expectQuietSuccess(
            run({mesh, "--orbit", "0", "--frames", back, "--out", out.file("still.png")}));
        const std::vector<unsigned char> still = pixelsOf(out.file("still.png"));
        ASSERT_EQ(still.size(), 3u * 640 * 480);
        const std::vector<unsigned char> last = pixelsOf(out.file("back.png"));
        ASSERT_EQ(last.size(), still.size());
        EXPECT_LE(pixelsDiffering(last, still), 50u) << "the full turn did not come back";
        const std::vector<unsigned char> half =
            pixelsOf(out.file("t" + std::to_string(row.turn / 2 + 1) + ".png"));
        EXPECT_GT(pixelsDiffering(half, still), 1000u) << "the camera did not turn";
    }
}

// Frame 1 of a turntable is the starting view: the same file as a run of one frame
// without the orbit, whatever the turn and the light.
TEST(ProgramsIfsrenderSequence, OrbitFrameOneIsTheStartingView) {
    ScratchFolder folder;
    const std::string mesh = writeModel(folder, "octahedron.ifs", shapes::octahedron());
    const char* const lights[] = {"orbit", "still", "camera"};
    for (const char* light : lights) {
        for (const char* degrees : {"10", "-45", "0.5"}) {
            SCOPED_TRACE(std::string(light) + " " + degrees);
            ScratchFolder out;
            expectQuietSuccess(run({mesh, "--orbit", degrees, "--frames", "3", "--light", light,
                                    "--sequence", out.path() + "/t%d.png"}));
            expectQuietSuccess(
                run({mesh, "--frames", "1", "--light", light, "--out", out.file("one.png")}));
            const std::vector<unsigned char> first = pixelsOf(out.file("t1.png"));
            ASSERT_EQ(first.size(), 3u * 640 * 480);
            EXPECT_EQ(first, pixelsOf(out.file("one.png")));
            EXPECT_GT(pixelsDiffering(pixelsOf(out.file("t2.png")), first), 0u)
                << "frame 2 did not turn";
        }
    }
}

// A model whose box is centred on the vertical axis, and that model turned by hand by a
// whole number of quarter turns about that axis (the turn of the camera undone), with
// coordinates that stay exact.
IfsModel centredModel(int quarterTurns) {
    IfsModel model = shapes::octahedron();
    model.name = "centred";
    model.vertices[1][0] = -0.3f;  // x from -0.3 to 0.3
    for (auto& v : model.vertices) {
        for (int q = 0; q < quarterTurns; ++q) {
            const float x = v[0], z = v[2];
            v[0] = z;
            v[2] = -x;
        }
    }
    return model;
}

// Two references made without the turntable's light. With the light at the camera,
// turning the camera about the model is turning the model under a camera and light that
// stay: frame 1 + q of a quarter-turn turntable is the first frame of the model turned q
// quarters by hand, up to the rounding of the turn. With the light still, the frame
// after a full turn is frame 1 again, file for file. The circling light fails both.
TEST(ProgramsIfsrenderSequence, StillAndCameraLightsTurnWithTheTurntable) {
    ScratchFolder folder;
    const std::string mesh = writeModel(folder, "centred.ifs", centredModel(0));
    struct LightRow {
        const char* light;
        bool likeTurnedByHand;
        bool backAfterFullTurn;
    };
    const LightRow rows[] = {
        {"camera", true, true}, {"still", false, true}, {"orbit", false, false}};
    for (const LightRow& row : rows) {
        SCOPED_TRACE(row.light);
        ScratchFolder out;
        expectQuietSuccess(run({mesh, "--orbit", "90", "--frames", "5", "--light", row.light,
                                "--sequence", out.path() + "/t%d.png"}));
        const std::vector<unsigned char> first = pixelsOf(out.file("t1.png"));
        ASSERT_EQ(first.size(), 3u * 640 * 480);
        EXPECT_EQ(pixelsOf(out.file("t5.png")) == first, row.backAfterFullTurn);
        // A single run draws its last frame as the sequence does.
        expectQuietSuccess(run({mesh, "--orbit", "90", "--frames", "4", "--light", row.light,
                                "--out", out.file("single.png")}));
        EXPECT_EQ(pixelsOf(out.file("single.png")), pixelsOf(out.file("t4.png")));
        size_t worst = 0;
        for (int q = 1; q <= 3; ++q) {
            const std::string turned =
                writeModel(out, "turned" + std::to_string(q) + ".ifs", centredModel(q));
            const std::string reference = out.file("r" + std::to_string(q) + ".png");
            expectQuietSuccess(run({turned, "--light", row.light, "--out", reference}));
            const std::vector<unsigned char> expected = pixelsOf(reference);
            ASSERT_EQ(expected.size(), first.size());
            const size_t differing =
                pixelsDiffering(pixelsOf(out.file("t" + std::to_string(q + 1) + ".png")), expected);
            if (row.likeTurnedByHand) {
                EXPECT_LE(differing, 50u) << "quarter " << q;
            }
            worst = std::max(worst, differing);
        }
        if (!row.likeTurnedByHand) {
            EXPECT_GT(worst, 1000u) << "the light changed nothing";
        }
    }
}

}  // namespace
