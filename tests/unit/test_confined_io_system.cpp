// assimp reading through the confined file access: companions outside the input's folder,
// links out of it, FIFOs and a spent byte budget are refused by name; an ordinary model
// with its material file next to it loads as before.
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <assimp/IOStream.hpp>
#include <assimp/Importer.hpp>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "io/foreign/confined_io_system.h"
#include "io/foreign/contained_run.h"
#include "support/gltf_with_buffer.h"
#include "support/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

const std::string TRIANGLE = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

std::string objUsing(const std::string& materialFile, const std::string& material) {
    return "mtllib " + materialFile + "\nusemtl " + material + "\n" + TRIANGLE;
}

std::string triangleFloats() {
    const float corners[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    return std::string(reinterpret_cast<const char*>(corners), sizeof corners);
}

// What one import saw, as the child reports it.
struct Outcome {
    bool scene = false;
    std::vector<std::string> materials;
    std::vector<std::string> refusals;  // "NAME: REASON"
};

// Imports in a contained child, so that a blocking open fails the test instead of hanging it.
Outcome importConfined(const std::string& input, uint64_t budget) {
    ContainmentLimits limits;
    limits.memoryMiB = 1024;
    limits.cpuSeconds = 5;
    limits.wallSeconds = 5;
    const ContainedReply reply = runContained(
        [&](std::string& bytes, std::string&) {
            auto* io = new ConfinedIOSystem(input, budget);
            Assimp::Importer importer;
            importer.SetIOHandler(io);  // the importer owns it from here
            const aiScene* scene =
                importer.ReadFile(input, aiProcess_Triangulate | aiProcess_ValidateDataStructure);
            std::ostringstream out;
            out << "scene " << (scene ? 1 : 0) << "\n";
            for (unsigned i = 0; scene && i < scene->mNumMaterials; ++i) {
                aiString name;
                scene->mMaterials[i]->Get(AI_MATKEY_NAME, name);
                out << "material " << name.C_Str() << "\n";
            }
            for (const auto& refusal : io->refusals())
                out << "refused " << refusal.name << ": " << refusal.reason << "\n";
            bytes = out.str();
            return true;
        },
        limits);
    Outcome outcome;
    EXPECT_TRUE(reply.ok) << reply.error;
    std::istringstream lines(reply.bytes);
    for (std::string line; std::getline(lines, line);) {
        if (line == "scene 1") outcome.scene = true;
        if (line.rfind("material ", 0) == 0) outcome.materials.push_back(line.substr(9));
        if (line.rfind("refused ", 0) == 0) outcome.refusals.push_back(line.substr(8));
    }
    return outcome;
}

bool anyContains(const std::vector<std::string>& texts, const std::string& part) {
    for (const std::string& text : texts)
        if (text.find(part) != std::string::npos) return true;
    return false;
}

std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& text : texts) out += "[" + text + "] ";
    return out;
}

struct Case {
    const char* name;
    // Writes the files below the scratch folder; the input is in/ unless it says otherwise.
    void (*setUp)(const ScratchFolder& folder);
    const char* input;
    uint64_t budget;
    bool scene;
    const char* material;  // must be in the scene; "" for none
    const char* refusal;   // a part of the one refusal expected; "" for none
};

// A material library outside the folder: its material turns up in the scene only when the
// file was read (a `usemtl` of an unknown name makes an empty material of that name).
void writeSecret(const ScratchFolder& f) {
    f.write("secret.mtl", "newmtl leaked\nKd 1 0 0\n");
    f.write("secret.bin", triangleFloats());
}

const Case CASES[] = {
    {"PairInFolder",
     [](const ScratchFolder& f) {
         f.write("in/model.obj", objUsing("model.mtl", "shiny"));
         f.write("in/model.mtl", "newmtl shiny\nKd 0 1 0\n");
     },
     "in/model.obj", 1 << 20, true, "shiny", ""},
    {"MaterialBelowFolder",
     [](const ScratchFolder& f) {
         f.write("in/model.obj", objUsing("sub/deeper/m.mtl", "deep"));
         f.write("in/sub/deeper/m.mtl", "newmtl deep\n");
     },
     "in/model.obj", 1 << 20, true, "deep", ""},
    {"MaterialInParentFolder",
     [](const ScratchFolder& f) {
         writeSecret(f);
         f.write("in/model.obj", objUsing("../secret.mtl", "shiny"));
     },
     "in/model.obj", 1 << 20, true, "", "secret.mtl: outside the input's folder"},
    {"MaterialIsSystemFile",
     [](const ScratchFolder& f) {
         f.write("in/model.obj", objUsing("../../../../../../../../etc/passwd", "root"));
     },
     "in/model.obj", 1 << 20, true, "", "passwd: outside the input's folder"},
    {"LinkOutOfFolder",
     [](const ScratchFolder& f) {
         writeSecret(f);
         f.write("in/model.obj", objUsing("link.mtl", "shiny"));
         fs::create_symlink("../secret.mtl", f.file("in/link.mtl"));
     },
     "in/model.obj", 1 << 20, true, "", "link.mtl: outside the input's folder"},
    {"LinkWithinFolder",
     [](const ScratchFolder& f) {
         f.write("in/model.obj", objUsing("alias.mtl", "shiny"));
         f.write("in/real/model.mtl", "newmtl shiny\n");
         fs::create_symlink("real/model.mtl", f.file("in/alias.mtl"));
     },
     "in/model.obj", 1 << 20, true, "shiny", ""},
    // The input itself may be a link to elsewhere: the user named it.
    {"InputIsLink",
     [](const ScratchFolder& f) {
         f.write("elsewhere/model.obj", TRIANGLE);
         fs::create_directories(f.file("in"));
         fs::create_symlink("../elsewhere/model.obj", f.file("in/model.obj"));
     },
     "in/model.obj", 1 << 20, true, "", ""},
    {"FifoMaterial",
     [](const ScratchFolder& f) {
         f.write("in/model.obj", objUsing("pipe.mtl", "shiny"));
         ASSERT_EQ(mkfifo(f.file("in/pipe.mtl").c_str(), 0600), 0);
     },
     "in/model.obj", 1 << 20, true, "", "pipe.mtl: not a regular file"},
    {"FifoInput",
     [](const ScratchFolder& f) {
         fs::create_directories(f.file("in"));
         ASSERT_EQ(mkfifo(f.file("in/pipe.obj").c_str(), 0600), 0);
     },
     "in/pipe.obj", 1 << 20, false, "", "pipe.obj: not a regular file"},
    {"BudgetSpentByMaterial",
     [](const ScratchFolder& f) {
         f.write("in/model.obj", objUsing("model.mtl", "shiny"));  // 65 bytes
         f.write("in/model.mtl", "newmtl shiny\n" + std::string(100, '#') + "\n");
     },
     "in/model.obj", 100, true, "", "model.mtl: the files together exceed the read limit of 100 bytes"},
    {"GltfBufferInParentFolder",
     [](const ScratchFolder& f) {
         writeSecret(f);
         f.write("in/model.gltf", gltfWithBuffer("../secret.bin"));
     },
     "in/model.gltf", 1 << 20, false, "", "secret.bin: outside the input's folder"},
    {"GltfBufferInFolder",
     [](const ScratchFolder& f) {
         f.write("in/model.gltf", gltfWithBuffer("model.bin"));
         f.write("in/model.bin", triangleFloats());
     },
     "in/model.gltf", 1 << 20, true, "", ""},
};

// Test names in failures, not bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class ConfinedImport : public ::testing::TestWithParam<Case> {};

TEST_P(ConfinedImport, ReadsOnlyWhatIsAllowed) {
    const Case& c = GetParam();
    ScratchFolder folder;
    ASSERT_FALSE(folder.path().empty());
    c.setUp(folder);
    const Outcome outcome = importConfined(folder.file(c.input), c.budget);
    EXPECT_EQ(outcome.scene, c.scene);
    // Nothing read from outside the folder reaches the scene.
    EXPECT_FALSE(anyContains(outcome.materials, "leaked")) << joined(outcome.materials);
    if (*c.material) {
        EXPECT_TRUE(anyContains(outcome.materials, c.material)) << joined(outcome.materials);
    }
    if (*c.refusal) {
        EXPECT_TRUE(anyContains(outcome.refusals, c.refusal)) << joined(outcome.refusals);
        // After a refusal a loader may ask for further names outside the folder (for the
        // system-file material, assimp's OBJ loader also asked for "in//../../e"). Whether
        // such a name exists elsewhere on the machine decides whether it is refused or merely
        // missing, so more refusals may come; each must be one.
        for (const std::string& refusal : outcome.refusals)
            EXPECT_TRUE(refusal.find(c.refusal) != std::string::npos ||
                        refusal.find(": outside the input's folder") != std::string::npos)
                << refusal;
    } else {
        EXPECT_TRUE(outcome.refusals.empty()) << joined(outcome.refusals);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ConfinedImport, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// Direct requests as a loader may make them: absolute names elsewhere, writing, folders.
TEST(ConfinedIOSystemRequests, RefusedOrSilent) {
    ScratchFolder f;
    writeSecret(f);
    f.write("in/model.obj", TRIANGLE);
    fs::create_directories(f.file("in/sub"));
    ConfinedIOSystem io(f.file("in/model.obj"), 1 << 20);
    const struct {
        const char* name;
        std::string path;
        const char* mode;
        const char* refusal;  // "" when nothing is to be reported
    } requests[] = {
        {"absolute system file", "/etc/passwd", "rb", "outside the input's folder"},
        {"absolute path outside", f.file("secret.mtl"), "rb", "outside the input's folder"},
        {"climbing out", f.file("in/sub/../../secret.bin"), "rb", "outside the input's folder"},
        {"writing", f.file("in/model.obj"), "wb", "opened for writing"},
        {"appending", f.file("in/model.obj"), "a", "opened for writing"},
        {"updating", f.file("in/model.obj"), "r+", "opened for writing"},
        {"a folder", f.file("in/sub"), "rb", ""},
        {"missing", f.file("in/none.mtl"), "rb", ""},
        {"a device", "/dev/zero", "rb", "outside the input's folder"},
    };
    for (const auto& r : requests) {
        const size_t before = io.refusals().size();
        EXPECT_EQ(io.Open(r.path.c_str(), r.mode), nullptr) << r.name;
        if (*r.refusal) {
            bool found = false;
            for (const auto& refusal : io.refusals())
                found = found || (refusal.name == r.path && refusal.reason == r.refusal);
            EXPECT_TRUE(found) << r.name;
        } else {
            EXPECT_EQ(io.refusals().size(), before) << r.name;
        }
    }
    EXPECT_FALSE(io.Exists("/etc/passwd"));
    EXPECT_TRUE(io.Exists(f.file("in/model.obj").c_str()));
    EXPECT_EQ(io.bytesOpened(), 0u);
}

// Reads stop at the end in whole elements and seeks stay within the file, as with fread
// and fseek.
TEST(ConfinedIOSystemRequests, StreamReadsAndSeeks) {
    ScratchFolder f;
    f.write("in/ten.bin", "0123456789");
    ConfinedIOSystem io(f.file("in/ten.bin"), 1 << 20);
    std::unique_ptr<Assimp::IOStream> stream(io.Open(f.file("in/ten.bin").c_str(), "rb"));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->FileSize(), 10u);
    char buffer[16] = {};
    EXPECT_EQ(stream->Read(buffer, 4, 3), 2u);  // two whole elements, and the rest
    EXPECT_EQ(stream->Tell(), 10u);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    EXPECT_EQ(stream->Read(buffer, 1, 1), 0u);
    const struct {
        size_t offset;
        aiOrigin origin;
        bool ok;
        size_t position;  // after the seek
    } seeks[] = {
        {0, aiOrigin_SET, true, 0},           {10, aiOrigin_SET, true, 10},
        {11, aiOrigin_SET, false, 10},        {0, aiOrigin_END, true, 10},
        {size_t(-3), aiOrigin_END, true, 7},  {1, aiOrigin_END, false, 7},
        {size_t(-11), aiOrigin_END, false, 7}, {size_t(-7), aiOrigin_CUR, true, 0},
        {size_t(-1), aiOrigin_CUR, false, 0}, {4, aiOrigin_CUR, true, 4},
    };
    for (const auto& s : seeks) {
        EXPECT_EQ(stream->Seek(s.offset, s.origin) == aiReturn_SUCCESS, s.ok) << s.offset;
        EXPECT_EQ(stream->Tell(), s.position) << s.offset;
    }
    EXPECT_EQ(stream->Read(buffer, 1, 16), 6u);
    EXPECT_EQ(std::string(buffer, 6), "456789");
    EXPECT_EQ(stream->Write("x", 1, 1), 0u);
    EXPECT_EQ(io.bytesOpened(), 10u);
}

}  // namespace

// A folder on the way swapped for a link out of the input's folder and back, all along,
// by another thread: of 1,000 opens through the confined access, and 1,000 each straight
// beneath the folder's descriptor with and without openat2, none reads the outside file.
TEST(ConfinedIOSystemRace, AFolderSwappedForALinkLeadsNowhere) {
    ScratchFolder folder;
    const std::string input = folder.write("in/model.gltf", "{}");
    folder.write("in/sub/data.bin", "inside");
    folder.write("outside/data.bin", "outside");
    ASSERT_EQ(symlink(folder.file("outside").c_str(), folder.file("in/link").c_str()), 0);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        const std::string a = folder.file("in/sub"), b = folder.file("in/link");
        while (!stop)
            renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
    });
    const int folderFd = open(folder.file("in").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folderFd, 0);
    int insideReads = 0, outsideReads = 0;
    ConfinedIOSystem io(input, 1u << 30);
    for (int way = 0; way < 3; ++way) {
        for (int attempt = 0; attempt < 1000; ++attempt) {
            std::string bytes(16, '\0');
            size_t got = 0;
            if (way == 0) {
                Assimp::IOStream* stream = io.Open(folder.file("in/sub/data.bin").c_str());
                if (!stream) continue;
                got = stream->Read(bytes.data(), 1, bytes.size());
                io.Close(stream);
            } else {
                const int fd = openBeneath(folderFd, "sub/data.bin", way == 1);
                if (fd < 0) continue;
                const ssize_t read = pread(fd, bytes.data(), bytes.size(), 0);
                got = read > 0 ? static_cast<size_t>(read) : 0;
                close(fd);
            }
            bytes.resize(got);
            (bytes == "inside" ? insideReads : outsideReads) += 1;
        }
    }
    stop = true;
    swapper.join();
    close(folderFd);
    EXPECT_EQ(outsideReads, 0);
    EXPECT_GT(insideReads, 0);
}
