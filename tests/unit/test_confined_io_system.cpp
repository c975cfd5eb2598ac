// assimp reading through the confined file access, which asks the parent for every file:
// companions outside the input's folder, links out of it, hidden names, names of the wrong
// kind, FIFOs and a spent byte budget are refused by name; an ordinary model with its
// material file next to it loads as before.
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

#include "io/foreign/child/confined_io_system.h"
#include "io/foreign/child/contained_run.h"
#include "io/foreign/child/file_broker.h"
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

// Imports in a contained child that asks this process for its files, as the import's
// child does, so that a blocking open fails the test instead of hanging it.
Outcome importConfined(const std::string& input, uint64_t budget) {
    ContainmentLimits limits;
    limits.memoryMiB = 1024;
    limits.cpuSeconds = 5;
    limits.wallSeconds = 5;
    FileBroker broker(input, budget);
    const ChildRequests requests = [&](std::string_view request) { return broker.answer(request); };
    const ContainedReply reply = runContained(
        [&](std::string& bytes, std::string&) {
            auto* io = new ConfinedIOSystem();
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
            bytes = out.str();
            return true;
        },
        limits, nullptr, &requests);
    Outcome outcome;
    EXPECT_TRUE(reply.ok) << reply.error;
    std::istringstream lines(reply.bytes);
    for (std::string line; std::getline(lines, line);) {
        if (line == "scene 1") outcome.scene = true;
        if (line.rfind("material ", 0) == 0) outcome.materials.push_back(line.substr(9));
    }
    for (const auto& refusal : broker.refusals())
        outcome.refusals.push_back(refusal.name + ": " + refusal.reason);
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
    // Beneath the folder, but no companion of an OBJ file: hidden, or of another kind.
    {"HiddenFile",
     [](const ScratchFolder& f) {
         f.write("in/.ssh/id_rsa", "newmtl leaked\n");
         f.write("in/model.obj", objUsing(".ssh/id_rsa", "shiny"));
     },
     "in/model.obj", 1 << 20, true, "", ".ssh/id_rsa: a hidden file or folder"},
    {"OtherKindOfFile",
     [](const ScratchFolder& f) {
         f.write("in/notes.txt", "newmtl leaked\n");
         f.write("in/model.obj", objUsing("notes.txt", "shiny"));
     },
     "in/model.obj", 1 << 20, true, "",
     "notes.txt: not a file that a .obj file names beside it (.mtl)"},
    {"LinkToAHiddenFile",
     [](const ScratchFolder& f) {
         f.write("in/.private/m.mtl", "newmtl leaked\n");
         f.write("in/model.obj", objUsing("m.mtl", "shiny"));
         fs::create_symlink(".private/m.mtl", f.file("in/m.mtl"));
     },
     "in/model.obj", 1 << 20, true, "", "m.mtl: a hidden file or folder"},
    {"AbsoluteLinkWithinFolder",
     [](const ScratchFolder& f) {
         f.write("in/model.obj", objUsing("alias.mtl", "shiny"));
         f.write("in/real/model.mtl", "newmtl shiny\n");
         fs::create_symlink(f.file("in/real/model.mtl"), f.file("in/alias.mtl"));
     },
     "in/model.obj", 1 << 20, true, "shiny", ""},
    // A name that is not there is no refusal, of whatever kind: loaders guess names.
    {"MissingNamesAreSilent",
     [](const ScratchFolder& f) { f.write("in/model.obj", objUsing("notes.txt", "shiny")); },
     "in/model.obj", 1 << 20, true, "", ""},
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

// Requests as a child may make them, answered by the parent: names elsewhere, climbing out,
// hidden or of the wrong kind refused; folders and missing names silent; the input and its
// companions opened, each counted once.
TEST(FileBrokerRequests, RefusedSilentOrOpened) {
    ScratchFolder f;
    writeSecret(f);
    const std::string input = f.write("in/model.obj", TRIANGLE);
    f.write("in/model.mtl", "newmtl shiny\n");
    f.write("in/notes.txt", "notes");
    f.write("in/.ssh/id_rsa", "key");
    fs::create_directories(f.file("in/sub"));
    ASSERT_EQ(mkfifo(f.file("in/pipe.mtl").c_str(), 0600), 0);
    FileBroker broker(input, 1 << 20);
    const struct {
        const char* name;
        std::string path;
        char open, exists;    // the answers' kinds
        const char* refusal;  // the reason, when refused
    } requests[] = {
        {"absolute system file", "/etc/passwd", ANSWER_REFUSED, ANSWER_REFUSED, "outside the input's folder"},
        {"absolute path outside", f.file("secret.mtl"), ANSWER_REFUSED, ANSWER_REFUSED, "outside the input's folder"},
        {"climbing out", f.file("in/sub/../../secret.bin"), ANSWER_REFUSED, ANSWER_REFUSED, "outside the input's folder"},
        {"climbing out, relative", "../x.mtl", ANSWER_REFUSED, ANSWER_REFUSED, "outside the input's folder"},
        {"a hidden folder", f.file("in/.ssh/id_rsa"), ANSWER_REFUSED, ANSWER_REFUSED, "a hidden file or folder"},
        {"another kind of file", f.file("in/notes.txt"), ANSWER_REFUSED, ANSWER_REFUSED,
         "not a file that a .obj file names beside it (.mtl)"},
        {"a FIFO", f.file("in/pipe.mtl"), ANSWER_REFUSED, ANSWER_REFUSED, "not a regular file"},
        {"a device", "/dev/zero", ANSWER_REFUSED, ANSWER_REFUSED, "outside the input's folder"},
        {"a zero byte", std::string("in/model\0.mtl", 14), ANSWER_REFUSED, ANSWER_REFUSED, "a name with a zero byte"},
        {"a folder", f.file("in/sub"), ANSWER_MISSING, ANSWER_MISSING, ""},
        {"the input's folder", f.file("in"), ANSWER_MISSING, ANSWER_MISSING, ""},
        {"missing", f.file("in/none.mtl"), ANSWER_MISSING, ANSWER_MISSING, ""},
        {"the input", f.file("in/./model.obj"), ANSWER_FILE, ANSWER_EXISTS, ""},
        {"its material file", f.file("in/sub/../model.mtl"), ANSWER_FILE, ANSWER_EXISTS, ""},
    };
    for (const auto& r : requests) {
        SCOPED_TRACE(r.name);
        for (const bool open : {false, true}) {
            const FileBroker::Answer answer = open ? broker.open(r.path) : broker.exists(r.path);
            EXPECT_EQ(answer.kind, open ? r.open : r.exists);
            EXPECT_EQ(answer.reason, r.refusal);
            EXPECT_EQ(answer.fd >= 0, answer.kind == ANSWER_FILE);
            if (answer.fd >= 0) {
                char byte;
                EXPECT_EQ(pread(answer.fd, &byte, 1, 0), 1);
                EXPECT_EQ(write(answer.fd, "x", 1), -1) << "written through";
                close(answer.fd);
            }
        }
    }
    EXPECT_EQ(broker.bytesOpened(), TRIANGLE.size() + 13);
    EXPECT_EQ(broker.companionsOpened(), std::vector<std::string>{f.file("in/model.mtl")});
    // Each refused name is reported once, however often asked.
    EXPECT_EQ(broker.refusals().size(), 9u);
}

// Reads stop at the end in whole elements and seeks stay within the file, as with fread
// and fseek; the descriptor comes from the parent.
TEST(ConfinedIOSystemRequests, StreamReadsAndSeeks) {
    ScratchFolder f;
    const std::string input = f.write("in/ten.bin", "0123456789");
    FileBroker broker(input, 1 << 20);
    const ChildRequests requests = [&](std::string_view request) { return broker.answer(request); };
    const ContainedReply reply = runContained(
        [&](std::string& bytes, std::string& error) {
            ConfinedIOSystem io;
            if (io.Open(input.c_str(), "wb") || io.Open(input.c_str(), "r+")) {
                error = "opened for writing";
                return false;
            }
            std::unique_ptr<Assimp::IOStream> stream(io.Open(input.c_str(), "rb"));
            if (!stream) {
                error = "not opened";
                return false;
            }
            std::ostringstream out;
            char buffer[16] = {};
            out << stream->FileSize() << " " << stream->Read(buffer, 4, 3) << " " << stream->Tell()
                << " " << std::string(buffer, 10) << " " << stream->Read(buffer, 1, 1) << "\n";
            const struct {
                size_t offset;
                aiOrigin origin;
            } seeks[] = {
                {0, aiOrigin_SET},          {10, aiOrigin_SET},          {11, aiOrigin_SET},
                {0, aiOrigin_END},          {size_t(-3), aiOrigin_END},  {1, aiOrigin_END},
                {size_t(-11), aiOrigin_END}, {size_t(-7), aiOrigin_CUR}, {size_t(-1), aiOrigin_CUR},
                {4, aiOrigin_CUR},
            };
            for (const auto& s : seeks)
                out << (stream->Seek(s.offset, s.origin) == aiReturn_SUCCESS) << stream->Tell() << " ";
            const size_t got = stream->Read(buffer, 1, 16);
            out << "\n" << std::string(buffer, got) << " " << stream->Write("x", 1, 1);
            bytes = out.str();
            return true;
        },
        {}, nullptr, &requests);
    ASSERT_TRUE(reply.ok) << reply.error;
    // Two whole elements of four, and the rest; each seek's success and the position after.
    EXPECT_EQ(reply.bytes, "10 2 10 0123456789 0\n10 110 010 110 17 07 07 10 00 14 \n456789 0");
    EXPECT_EQ(broker.bytesOpened(), 10u);
}

}  // namespace

// A folder on the way swapped for a link out of the input's folder and back, all along,
// by another thread: of 3,000 opens through the parent's broker, none reads the outside file.
TEST(FileBrokerRace, AFolderSwappedForALinkLeadsNowhere) {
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
    int insideReads = 0, outsideReads = 0;
    FileBroker broker(input, 1u << 30);
    for (int attempt = 0; attempt < 3000; ++attempt) {
        const FileBroker::Answer answer = broker.open(folder.file("in/sub/data.bin"));
        if (answer.fd < 0) continue;
        std::string bytes(16, '\0');
        const ssize_t read = pread(answer.fd, bytes.data(), bytes.size(), 0);
        close(answer.fd);
        bytes.resize(read > 0 ? static_cast<size_t>(read) : 0);
        (bytes == "inside" ? insideReads : outsideReads) += 1;
    }
    stop = true;
    swapper.join();
    EXPECT_EQ(outsideReads, 0);
    EXPECT_GT(insideReads, 0);
}
