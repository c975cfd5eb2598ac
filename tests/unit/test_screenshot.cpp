// Screenshots: their names, the numbered files that never replace anything, and the
// frame they hold; and what the key card says.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/headless.h"
#include "app/key_card_lines.h"
#include "app/screenshot.h"
#include "io/output/numbered_file.h"
#include "scene/mesh.h"
#include "support/scratch_folder.h"

namespace {

// Leading dots are dropped, and each byte other than an ASCII letter, a digit, '.', '-' or '_'
// becomes one '_'. So "../../etc/passwd" loses its first two dots, and the slashes turn into
// underscores. The rule works on bytes, not characters: a two-byte UTF-8 letter gives two
// underscores. When nothing is left, or the name is null, the base is "ifsview".
TEST(ScreenshotName, KeepsOnlyHarmlessBytes) {
    struct Row {
        const char* model;
        const char* base;
    };
    const Row rows[] = {
        {"duck", "duck"},
        {"Stanford Bunny", "Stanford_Bunny"},
        {"../../etc/passwd", "_.._etc_passwd"},
        {"...hidden", "hidden"},
        {".", "ifsview"},
        {"", "ifsview"},
        {nullptr, "ifsview"},
        {"a/b\\c\n\x1b[31m", "a_b_c___31m"},
        {"\xc5\xbelutou\xc4\x8dk\xc3\xbd", "__lutou__k__"},
        {"v1.0-final_2", "v1.0-final_2"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.model ? row.model : "null");
        EXPECT_EQ(screenshotBaseName(row.model), row.base);
    }
    // The base is cut at 64 bytes, which leaves room for the number and the extension.
    EXPECT_EQ(screenshotBaseName(std::string(300, 'x').c_str()), std::string(64, 'x'));
}

// Whatever already holds a name, a file, a link (to a file, dangling, to a folder), a
// folder or a FIFO, is skipped and left exactly as it was; the next name after the one
// written is tried next time.
TEST(NumberedFile, NeverReplacesWhatIsThere) {
    ScratchFolder folder("numbered_file");
    const std::string target = folder.write("target.txt", "kept");
    folder.write("shot-1.png", "first");
    // Writing through this link would change target.txt, which is read back below.
    ASSERT_EQ(symlink(target.c_str(), folder.file("shot-2.png").c_str()), 0);
    // An open that creates files and follows links would make "nowhere" here, so its absence is
    // checked at the end.
    ASSERT_EQ(symlink(folder.file("nowhere").c_str(), folder.file("shot-3.png").c_str()), 0);
    ASSERT_EQ(mkdir(folder.file("shot-4.png").c_str(), 0755), 0);
    // Opening a FIFO for writing waits for a reader, so a writer that tried this name could hang
    // the test rather than fail it.
    ASSERT_EQ(mkfifo(folder.file("shot-5.png").c_str(), 0644), 0);
    ASSERT_EQ(symlink(folder.path().c_str(), folder.file("shot-7.png").c_str()), 0);

    // Numbers 1 to 5 are taken, so the first write lands on 6 and leaves next at 7. Name 7 is a
    // link, so the second write lands on 8, and the third on 9.
    uint64_t next = 1;
    NumberedFile written;
    ASSERT_TRUE(writeNumberedFile(folder.path(), "shot", "png", "six", next, written)) << written.reason;
    EXPECT_EQ(written.path, folder.file("shot-6.png"));
    EXPECT_EQ(next, 7u);
    ASSERT_TRUE(writeNumberedFile(folder.path(), "shot", "png", "eight", next, written));
    EXPECT_EQ(written.path, folder.file("shot-8.png"));
    // Empty contents still take a number and make a file.
    ASSERT_TRUE(writeNumberedFile(folder.path(), "shot", "png", "", next, written));
    EXPECT_EQ(written.path, folder.file("shot-9.png"));

    EXPECT_EQ(readFile(folder.file("shot-6.png")), "six");
    EXPECT_EQ(readFile(folder.file("shot-8.png")), "eight");
    EXPECT_EQ(readFile(folder.file("shot-9.png")), "");
    EXPECT_EQ(readFile(folder.file("shot-1.png")), "first");
    EXPECT_EQ(readFile(target), "kept");
    struct stat info;
    // lstat looks at the link itself; stat would follow it and fail, as its target does not exist.
    ASSERT_EQ(lstat(folder.file("shot-3.png").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_NE(access(folder.file("nowhere").c_str(), F_OK), 0) << "a dangling link was written through";
    ASSERT_EQ(stat(folder.file("shot-5.png").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    // The full listing also catches a temporary file left behind under another name.
    EXPECT_EQ(folder.entries(),
              (std::vector<std::string>{"shot-1.png", "shot-2.png", "shot-3.png", "shot-4.png",
                                        "shot-5.png", "shot-6.png", "shot-7.png", "shot-8.png",
                                        "shot-9.png", "target.txt"}))
        << "something else was left";
}

// A folder that cannot be written: nothing written, the reason given, next unchanged.
TEST(NumberedFile, FailureLeavesNothing) {
    // Permission bits do not stop root, so the chmod below would not make the write fail.
    if (geteuid() == 0) {
        // Root writes into read-only folders: a missing one fails alike.
        uint64_t next = 3;
        NumberedFile written;
        EXPECT_FALSE(writeNumberedFile("/nonexistent-folder-for-shots", "x", "png", "b", next, written));
        EXPECT_NE(written.reason, "");
        EXPECT_EQ(next, 3u);
        return;
    }
    ScratchFolder folder("numbered_file");
    ASSERT_EQ(chmod(folder.path().c_str(), 0555), 0);
    uint64_t next = 3;
    NumberedFile written;
    EXPECT_FALSE(writeNumberedFile(folder.path(), "x", "png", "b", next, written));
    // Even on failure the path names the file that was tried.
    EXPECT_EQ(written.path, folder.file("x-3.png"));
    EXPECT_NE(written.reason, "");
    EXPECT_EQ(next, 3u);
    chmod(folder.path().c_str(), 0755);
    EXPECT_TRUE(folder.entries().empty());
}

// The screenshot's file is the PNG ifsrender writes of the same surface.
TEST(Screenshot, HoldsThePngIfsrenderWrites) {
    ScratchFolder folder("screenshot");
    SDL_Surface* surface = createOffscreenSurface();
    ASSERT_NE(surface, nullptr);
    auto* pixels = static_cast<Uint32*>(surface->pixels);
    // The product is unsigned and wraps modulo 2^32; the mask keeps the 24 colour bits. Pixel 1
    // becomes 0x3779B1, so neighbours differ and a shifted or swapped row would show.
    for (int i = 0; i < surface->w * surface->h; ++i) pixels[i] = static_cast<Uint32>(i * 2654435761u) & 0xFFFFFF;
    uint64_t next = 1;
    const std::string line = saveScreenshot(surface, folder.path(), "model", next);
    EXPECT_EQ(line, "ifsview: screenshot " + folder.file("model-1.png") + "\n");
    ASSERT_EQ(writePngFile(folder.file("reference.png"), surface), "");
    EXPECT_EQ(readFile(folder.file("model-1.png")), readFile(folder.file("reference.png")));
    // The first save moved next on to 2, so the same model gets a second file.
    EXPECT_EQ(saveScreenshot(surface, folder.path(), "model", next),
              "ifsview: screenshot " + folder.file("model-2.png") + "\n");
    SDL_FreeSurface(surface);
}

TEST(KeyCardLines, ModelWindowAndRate) {
    Mesh mesh;
    ASSERT_TRUE(mesh.allocateVertices(3));
    mesh.setVertex(0, -1.0, 0.0, 2.0);
    mesh.setVertex(1, 1.5, 3.0, 2.0);
    mesh.setVertex(2, 0.0, 1.0, -0.5);
    // The box is 2.5 x 3 x 2.5 before scaling, hence the 250 x 300 x 250 expected below.
    mesh.setScale(100.0);
    mesh.triangleCount = 7;  // counted, not drawn
    // The escape byte must come out as '?', so that a model's name cannot send control sequences
    // to a terminal.
    const char name[] = "odd\x1b[2Jname";
    mesh.name = new char[sizeof name];
    std::memcpy(mesh.name, name, sizeof name);
    const std::vector<KeyCardLine> lines = keyCardLines(mesh, 640, 480, 60);
    // A missing label gives "(none)", so the comparison fails with a readable value.
    auto value = [&](const std::string& left) {
        for (const KeyCardLine& line : lines)
            if (line.left == left) return line.right;
        return std::string("(none)");
    };
    EXPECT_EQ(value("model"), "odd?[2Jname");
    EXPECT_EQ(value("triangles"), "7");
    EXPECT_EQ(value("size"), "250 x 300 x 250 (world units)");
    EXPECT_EQ(value("window"), "640 x 480, 60 frames/s");
    EXPECT_EQ(value("F"), "fit the model into the window");
    // Without a frame rate the window line ends after the size; back() also pins it as the last
    // line.
    EXPECT_EQ(keyCardLines(mesh, 800, 600, std::nullopt).back().right, "800 x 600");
    mesh.release();
    EXPECT_EQ(meshBoxText(mesh), "empty");
}

}  // namespace
