// The desktop integration as installed: the thumbnailer's Exec line substituted as a
// file manager substitutes it and run inside bubblewrap as GNOME runs thumbnailers (no
// display, no network, the system read-only, only the file itself visible); the file
// types by magic and by name, the viewer's entry and the man pages; and the Debian
// package, whose own tree makes the same thumbnails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/mesh_files.h"
#include "support/png_files.h"
#include "support/run_program.h"
#include "support/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

const std::string INSTALLED = INSTALLED_PREFIX;
const std::string PACKAGE_FOLDER_PATH = PACKAGE_FOLDER;
const std::string IFSCONVERT = IFSCONVERT_PATH;
const char* const BWRAP = "/usr/bin/bwrap";

bool haveProgram(const std::string& path) {
    return access(path.c_str(), X_OK) == 0;
}

// The value of KEY= in the first group of a desktop-style file, "" when missing.
std::string entryValue(const std::string& file, const std::string& key) {
    std::istringstream lines(readFile(file));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return "";
}

std::vector<std::string> splitOn(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

// The Exec line's words with the file manager's codes replaced: %s the size, %u the
// file's URI, %o the output path (the desktop entry format's quoting rules are not
// needed: the line has no quotes).
std::vector<std::string> substitutedExec(const std::string& thumbnailer, const std::string& size,
                                         const std::string& uri, const std::string& output) {
    std::vector<std::string> words = splitOn(entryValue(thumbnailer, "Exec"), ' ');
    for (std::string& word : words) {
        if (word == "%s") word = size;
        else if (word == "%u") word = uri;
        else if (word == "%o") word = output;
    }
    return words;
}

// Runs argv inside bubblewrap as a file manager's sandbox: the system's /usr read-only
// and nothing else of it but the loader's cache (system "" is this machine's, else the
// root of another), the program tree read-only at /opt/ifsview, the input file alone
// (read-only) at inputInside, outFolder writable at /out, every namespace new (no
// network), no environment but PATH (no display).
Outcome runSandboxed(const std::string& programTree, const std::string& input,
                     const std::string& inputInside, const std::string& outFolder,
                     const std::vector<std::string>& argv, const std::string& system = "") {
    std::vector<std::string> args = {
        "--ro-bind", system + "/usr", "/usr",
        "--ro-bind-try", system + "/etc/ld.so.cache", "/etc/ld.so.cache",
        "--symlink", "usr/lib", "/lib", "--symlink", "usr/lib64", "/lib64",
        "--symlink", "usr/bin", "/bin", "--symlink", "usr/sbin", "/sbin",
        "--proc", "/proc", "--dev", "/dev", "--tmpfs", "/tmp",
        "--ro-bind", programTree, "/opt/ifsview",
        "--ro-bind", input, inputInside,
        "--bind", outFolder, "/out",
        "--chdir", "/", "--unshare-all", "--die-with-parent", "--new-session",
        "--clearenv", "--setenv", "PATH", "/opt/ifsview/bin:/usr/bin", "--"};
    args.insert(args.end(), argv.begin(), argv.end());
    return runProgram(BWRAP, args);
}

struct AlphaCounts {
    size_t clear = 0, partial = 0, opaque = 0;
};

AlphaCounts countAlpha(const Png& png) {
    AlphaCounts counts;
    for (size_t i = 3; i < png.rgba.size(); i += 4) {
        const uint8_t a = png.rgba[i];
        (a == 0 ? counts.clear : a == 255 ? counts.opaque : counts.partial)++;
    }
    return counts;
}

// The test's files: a box and a tetrahedron in the formats a file manager meets, and an
// IFS file converted from the box.
struct SampleFile {
    const char* name;
    std::string bytes;
};

std::vector<SampleFile> sampleFiles(const ScratchFolder& folder) {
    const std::string obj = folder.write("box.obj", boxObj());
    const Outcome converted = runProgram(IFSCONVERT, {obj, folder.file("box.ifs")});
    EXPECT_EQ(converted.exitCode, 0) << converted.err;
    return {{"box.ifs", readFile(folder.file("box.ifs"))},
            {"box.obj", boxObj()},
            {"tetra.stl", TETRA_ASCII_STL},
            {"tetra.ply", TETRA_PLY},
            {"box.gltf", boxGltf()}};
}

std::string extensionOf(const std::string& name) {
    return name.substr(name.rfind('.'));
}

// Makes each sample's thumbnail with the thumbnailer of programTree (a tree with bin/
// and share/ as installed), through its own Exec line in the sandbox, and checks it.
void expectSandboxedThumbnails(const std::string& programTree, const std::string& system = "") {
    if (!haveProgram(BWRAP)) GTEST_SKIP() << "bwrap (Debian's bubblewrap) is not installed";
    const std::string thumbnailer = programTree + "/share/thumbnailers/ifsrender.thumbnailer";
    ASSERT_TRUE(fs::exists(thumbnailer));
    ScratchFolder files("thumbnailer_files");
    for (const SampleFile& sample : sampleFiles(files)) {
        for (const char* size : {"128", "256"}) {
            SCOPED_TRACE(testing::Message() << sample.name << " at " << size);
            const std::string input = files.write(std::string("in-") + sample.name, sample.bytes);
            // As GNOME hands it over: the file alone under a fixed name, by URI, with a
            // space to be percent-encoded.
            const std::string inside = "/input/file to thumbnail" + extensionOf(sample.name);
            const std::string uri = "file:///input/file%20to%20thumbnail" + extensionOf(sample.name);
            ScratchFolder out("thumbnailer_out");
            const Outcome outcome =
                runSandboxed(programTree, input, inside, out.path(),
                             substitutedExec(thumbnailer, size, uri, "/out/thumbnail.png"), system);
            ASSERT_EQ(outcome.exitCode, 0) << "signal " << outcome.signal << ": " << outcome.err;
            EXPECT_EQ(outcome.out, "");
            EXPECT_EQ(outcome.err, "");
            // Nothing left behind but the thumbnail: no temporary file beside it.
            EXPECT_EQ(out.entries(), std::vector<std::string>{"thumbnail.png"});
            const Png png = readPng(out.file("thumbnail.png"));
            ASSERT_TRUE(png.ok);
            EXPECT_EQ(png.width, static_cast<unsigned>(std::atoi(size)));
            EXPECT_EQ(png.height, png.width);
            EXPECT_TRUE(png.hasAlpha);
            const AlphaCounts alpha = countAlpha(png);
            // Transparent around the model, opaque on it, edges in between (supersampled).
            EXPECT_GT(alpha.clear, png.rgba.size() / 4 / 10);
            EXPECT_GT(alpha.opaque, png.rgba.size() / 4 / 10);
            EXPECT_GT(alpha.partial, 0u);
            EXPECT_EQ(png.rgba[3], 0) << "the top left corner is background";
        }
    }
}

TEST(DesktopThumbnailer, InstalledExecLineMakesThumbnailsInASandbox) {
    expectSandboxedThumbnails(INSTALLED);
}

// Files it will not draw end with one line and status 1, leaving no file: a broken IFS,
// bytes of no format, a model with nothing to draw, and a file over the default
// --max-size (refused by its size before anything reads it: the message says so).
TEST(DesktopThumbnailer, BrokenAndOversizeFilesFailWithOneLine) {
    if (!haveProgram(BWRAP)) GTEST_SKIP() << "bwrap (Debian's bubblewrap) is not installed";
    const std::string thumbnailer = INSTALLED + "/share/thumbnailers/ifsrender.thumbnailer";
    ScratchFolder files("thumbnailer_files");
    const std::vector<SampleFile> samples = sampleFiles(files);
    const std::string big = files.file("big.stl");
    {
        const int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, (off_t{100} << 20) + 1), 0);  // sparse: costs no disk
        close(fd);
    }
    struct Case {
        const char* what;
        std::string path;
        const char* extension;
        const char* reason;  // a part of the line
    };
    const Case cases[] = {
        {"an IFS file cut short", files.write("cut.ifs", samples[0].bytes.substr(0, 40)), ".ifs",
         "se do souboru nevejde"},
        {"bytes of no format", files.write("noise.obj", std::string(3000, '\x01')), ".obj",
         "not an IFS file, nor a mesh"},
        {"a single degenerate triangle", files.write("flat.obj", "v 0 0 0\nv 0 0 0\nv 0 0 0\nf 1 2 3\n"),
         ".obj", ""},
        {"one byte over 100 MiB", big, ".stl", "larger than 100 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder out("thumbnailer_out");
        const std::string inside = std::string("/input/file") + c.extension;
        const Outcome outcome = runSandboxed(
            INSTALLED, c.path, inside, out.path(),
            substitutedExec(thumbnailer, "128", std::string("file://") + inside, "/out/t.png"));
        EXPECT_EQ(outcome.exitCode, 1) << "signal " << outcome.signal << ": " << outcome.err;
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
        EXPECT_EQ(outcome.err.rfind("ifsrender: " + inside + ": ", 0), 0u) << outcome.err;
        EXPECT_NE(outcome.err.find(c.reason), std::string::npos) << outcome.err;
        EXPECT_EQ(out.entries(), std::vector<std::string>{});
    }
}

// ---- The file types, the viewer's entry, the man pages ----

// The shared-mime-info database of this machine with the installed package beside it,
// as update-mime-database builds it for a desktop, in folder/mime.
void buildMimeDatabase(const ScratchFolder& folder) {
    fs::create_directories(folder.file("mime/packages"));
    fs::copy_file("/usr/share/mime/packages/freedesktop.org.xml",
                  folder.file("mime/packages/freedesktop.org.xml"));
    fs::copy_file(INSTALLED + "/share/mime/packages/ifsview.xml",
                  folder.file("mime/packages/ifsview.xml"));
    const Outcome built = runProgram("/usr/bin/update-mime-database", {folder.file("mime")});
    ASSERT_EQ(built.exitCode, 0) << built.err;
}

// The file types that the thumbnailer and the viewer's entry name all exist, and the IFS
// file type is found by its magic under any name, PLY's too.
TEST(DesktopFiles, FileTypesByMagicAndByName) {
    if (!haveProgram("/usr/bin/update-mime-database") || !haveProgram("/usr/bin/gio"))
        GTEST_SKIP() << "shared-mime-info and gio (libglib2.0-bin) are needed";
    ScratchFolder folder("mime_types");
    buildMimeDatabase(folder);
    const std::vector<std::string> known = splitOn(readFile(folder.file("mime/types")), '\n');
    const std::set<std::string> knownTypes(known.begin(), known.end());
    const std::string thumbnailerTypes =
        entryValue(INSTALLED + "/share/thumbnailers/ifsrender.thumbnailer", "MimeType");
    EXPECT_EQ(entryValue(INSTALLED + "/share/applications/ifsview.desktop", "MimeType"),
              thumbnailerTypes);
    for (const std::string& type : splitOn(thumbnailerTypes, ';'))
        EXPECT_TRUE(knownTypes.count(type)) << type << " is no file type the database knows";

    ScratchFolder files("mime_files");
    const std::vector<SampleFile> samples = sampleFiles(files);
    struct Case {
        std::string name, bytes, type;
    };
    const Case cases[] = {
        {"model.ifs", samples[0].bytes, "model/x-ifs"},
        {"model.bin", samples[0].bytes, "model/x-ifs"},  // by its magic alone
        {"scan", samples[0].bytes, "model/x-ifs"},
        {"tetra.ply", TETRA_PLY, "model/x-ply"},
        {"tetra.dat", TETRA_PLY, "model/x-ply"},
        {"box.obj", boxObj(), "model/obj"},
        {"tetra.stl", TETRA_ASCII_STL, "model/stl"},
        {"box.gltf", boxGltf(), "model/gltf+json"},
    };
    setenv("XDG_DATA_DIRS", folder.path().c_str(), 1);
    setenv("XDG_DATA_HOME", folder.file("no-user-data").c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = files.write("typed/" + c.name, c.bytes);
        const Outcome info = runProgram("/usr/bin/gio", {"info", "-a", "standard::content-type", path});
        EXPECT_NE(info.out.find("standard::content-type: " + c.type + "\n"), std::string::npos)
            << info.out << info.err;
    }
}

TEST(DesktopFiles, ViewerEntryIsValidAndOpensTheFileItIsGiven) {
    const std::string entry = INSTALLED + "/share/applications/ifsview.desktop";
    ASSERT_TRUE(fs::exists(entry));
    EXPECT_EQ(entryValue(entry, "Exec"), "ifsview %f");
    EXPECT_EQ(entryValue(entry, "TryExec"), "ifsview");
    if (!haveProgram("/usr/bin/desktop-file-validate"))
        GTEST_SKIP() << "desktop-file-validate (desktop-file-utils) is not installed";
    const Outcome valid = runProgram("/usr/bin/desktop-file-validate", {entry});
    EXPECT_EQ(valid.exitCode, 0) << valid.out << valid.err;
    EXPECT_EQ(valid.out + valid.err, "");
}

// Every program has its page, which groff sets without a warning and which names the
// program and its options, as its --help does.
TEST(DesktopFiles, ManPagesForEveryProgram) {
    if (!haveProgram("/usr/bin/groff")) GTEST_SKIP() << "groff is not installed";
    const std::pair<const char*, const char*> pages[] = {{"ifsview", "--fps"},
                                                         {"ifsrender", "--thumbnail"},
                                                         {"ifsconvert", "--list-formats"},
                                                         {"ifsinfo", "FILE"}};
    for (const auto& [program, option] : pages) {
        SCOPED_TRACE(program);
        const std::string page = INSTALLED + "/share/man/man1/" + program + ".1.gz";
        ASSERT_TRUE(fs::exists(page));
        const Outcome set = runProgram(
            "/bin/sh", {"-c", "zcat \"$0\" | groff -man -Tascii -ww -P-c -P-b -P-u", page});
        EXPECT_EQ(set.exitCode, 0);
        EXPECT_EQ(set.err, "");
        EXPECT_TRUE(std::regex_search(set.out, std::regex("NAME\\s+" + std::string(program) + "\\s+-\\s")))
            << set.out;
        EXPECT_NE(set.out.find("SYNOPSIS"), std::string::npos);
        EXPECT_NE(set.out.find(option), std::string::npos);
        EXPECT_NE(set.out.find("--version"), std::string::npos);
    }
}

// ---- The Debian package ----

std::string packageFile() {
    for (const auto& entry : fs::directory_iterator(PACKAGE_FOLDER_PATH))
        if (entry.path().extension() == ".deb") return entry.path().string();
    return "";
}

TEST(DebianPackage, HoldsEverythingAndDependsOnTheLibrariesItLinks) {
    if (!haveProgram("/usr/bin/dpkg-deb")) GTEST_SKIP() << "dpkg-deb is not installed";
    const std::string deb = packageFile();
    ASSERT_NE(deb, "") << "no .deb in " << PACKAGE_FOLDER_PATH;
    const Outcome depends = runProgram("/usr/bin/dpkg-deb", {"-f", deb, "Depends"});
    for (const char* library : {"libsdl1.2debian", "libsdl-image1.2", "libassimp5", "libpng16-16",
                                "libseccomp2", "libstdc++6", "libc6"})
        EXPECT_NE(depends.out.find(library), std::string::npos) << depends.out;
    const Outcome listed = runProgram("/usr/bin/dpkg-deb", {"--contents", deb});
    for (const char* file :
         {"./usr/bin/ifsview", "./usr/bin/ifsrender", "./usr/bin/ifsconvert", "./usr/bin/ifsinfo",
          "./usr/share/thumbnailers/ifsrender.thumbnailer", "./usr/share/mime/packages/ifsview.xml",
          "./usr/share/applications/ifsview.desktop", "./usr/share/man/man1/ifsview.1.gz",
          "./usr/share/man/man1/ifsrender.1.gz", "./usr/share/man/man1/ifsconvert.1.gz",
          "./usr/share/man/man1/ifsinfo.1.gz", "./usr/share/ifsview/data/torus.ifs"})
        EXPECT_NE(listed.out.find(std::string(file) + "\n"), std::string::npos) << file;
}

// The package's own tree, unpacked, makes the thumbnails as the installed one does.
TEST(DebianPackage, UnpackedTreeMakesThumbnailsInASandbox) {
    if (!haveProgram("/usr/bin/dpkg-deb")) GTEST_SKIP() << "dpkg-deb is not installed";
    const std::string deb = packageFile();
    ASSERT_NE(deb, "");
    ScratchFolder unpacked("package_tree");
    const Outcome extracted = runProgram("/usr/bin/dpkg-deb", {"-x", deb, unpacked.path()});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
    expectSandboxedThumbnails(unpacked.file("usr"));
}

// Where scripts/deb-check.sh has made a fresh Debian and installed the package into it
// with apt (which brought its dependencies from Debian's archive), that system's own
// thumbnailer makes the thumbnails in the sandbox, that system as its /usr.
TEST(DebianPackage, OnAFreshDebianTheInstalledThumbnailerWorks) {
    const char* root = std::getenv("IFSVIEW_FRESH_DEBIAN_ROOT");
    if (!root) GTEST_SKIP() << "no fresh Debian here (scripts/deb-check.sh makes one)";
    ASSERT_TRUE(fs::exists(std::string(root) + "/usr/bin/ifsrender"));
    expectSandboxedThumbnails(std::string(root) + "/usr", root);
}

}  // namespace
