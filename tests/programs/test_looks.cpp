// A file's own look through the programs: ifsrender in greys gives the converted IFS file's
// frames and in colours other pixels on the same depths; every file ifsconvert writes from an
// IFS file draws as it did (no colour comes back); a conversion between foreign formats keeps
// the colours where the format holds them; point clouds are named and refused where IFS is
// the output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/foreign/mesh_export.h"
#include "io/foreign/mesh_import.h"
#include "io/ifs/ifs_writer.h"
#include "io/output/png_writer.h"
#include "support/look_files.h"
#include "support/run_program.h"
#include "support/scratch_folder.h"

namespace {

using namespace look_files;

// Macros fix the three program paths at compile time, so the tests below run real executables and
// judge them by exit code, streams and files.
const std::string IFSCONVERT = IFSCONVERT_PATH;
const std::string IFSINFO = IFSINFO_PATH;
const std::string IFSRENDER = IFSRENDER_PATH;

// A frame with the box turned so that three of its faces show.
const std::vector<std::string> VIEW = {"--keys", "left*4,up*4,w*30"};

// Both members hold whole files as raw bytes, so comparing two frames compares the files, not
// decoded pixels.
struct Frame {
    std::string png, depth;
};

// Draws one mesh in a scratch folder of its own. VIEW goes into every call ahead of the caller's
// options, so two results can differ just through the mesh or those options.
Frame render(const std::string& mesh, const std::vector<std::string>& options) {
    ScratchFolder out("looks_out");
    std::vector<std::string> args{mesh, "--out", out.file("f.png"), "--depth", out.file("d.u32")};
    args.insert(args.end(), VIEW.begin(), VIEW.end());
    args.insert(args.end(), options.begin(), options.end());
    const Outcome outcome = runProgram(IFSRENDER, args);
    // A function that returns a value cannot use ASSERT_EQ, so a failed run is recorded here and
    // the caller carries on with whatever was read.
    EXPECT_EQ(outcome.exitCode, 0) << mesh << ": " << outcome.err;
    // The bytes are copied into strings before the local folder goes out of scope, so a Frame does
    // not depend on it.
    return {readFile(out.file("f.png")), readFile(out.file("d.u32"))};
}

// Returns 24 floats, three channels for each of the box's eight corners, laid end to end. The
// remainder keeps each within 0 to 1: corner 7, channel 2 gives 259 + 182 = 441, wrapped to 185,
// then 185 / 255, about 0.73.
std::vector<float> rainbow() {
    std::vector<float> colours;
    for (int v = 0; v < 8; ++v)
        for (int k = 0; k < 3; ++k) colours.push_back(static_cast<float>((v * 37 + k * 91) % 256) / 255.0f);
    return colours;
}

// The three channels differ, so a face painted with this cannot pass for a grey one.
const float PAINT[3] = {0.9f, 0.3f, 0.1f};

// The name serves twice: as the file name in the scratch folder and as the label in a failure's
// trace.
struct ColouredFile {
    const char* name;
    std::string bytes;
};

std::vector<ColouredFile> colouredFiles() {
    std::vector<std::array<int, 3>> corners;
    // The factors keep each channel in a byte for v up to 7: the first reaches 217, the second
    // falls to 52, the third wraps. Corner 3 is 93, 168, 47.
    for (int v = 0; v < 8; ++v) corners.push_back({v * 31, 255 - v * 29, (v * 101) % 256});
    return {
        {"vertex.ply", plyBox(corners, true)},
        {"vertex.gltf", gltfBox(4, rainbow(), nullptr, false)},
        {"material.gltf", gltfBox(4, {}, PAINT, false)},
        {"textured.gltf", gltfBox(4, {}, PAINT, true)},
    };
}

TEST(Looks, GreyIsTheConvertedFileAndColoursChangeOnlyThePixels) {
    for (const ColouredFile& file : colouredFiles()) {
        SCOPED_TRACE(file.name);
        ScratchFolder folder("looks");
        const std::string foreign = folder.write(file.name, file.bytes);
        const std::string converted = folder.file("converted.ifs");
        const Outcome conversion = runProgram(IFSCONVERT, {foreign, converted});
        // The converted file is the reference for all that follows, so a failed conversion ends
        // the test, the remaining files included.
        ASSERT_EQ(conversion.exitCode, 0) << conversion.err;
        const Frame ifs = render(converted, {}), grey = render(foreign, {"--color", "grey"}),
                    coloured = render(foreign, {}), colouredAuto = render(foreign, {"--color", "auto"});
        // Two empty pictures would also compare equal, so the reference must have content before
        // equality means anything.
        EXPECT_FALSE(ifs.png.empty());
        // Comparing inside EXPECT_TRUE keeps the binary contents of both files out of the failure
        // message.
        EXPECT_TRUE(grey.png == ifs.png);
        EXPECT_TRUE(grey.depth == ifs.depth);
        EXPECT_FALSE(coloured.png == ifs.png);
        // Colour may alter the picture but not the geometry, so the depths must still match to the
        // byte.
        EXPECT_TRUE(coloured.depth == ifs.depth);
        // Leaving --color out must mean the same as auto.
        EXPECT_TRUE(colouredAuto.png == coloured.png);
        // The IFS file carries no colour, whatever --color says.
        EXPECT_TRUE(render(converted, {"--color", "grey"}).png == ifs.png);
    }
}

TEST(Looks, FilesWrittenFromAnIfsFileDrawInTheirGreys) {
    ScratchFolder folder("looks");
    IfsModel box{"box", {}, {}};
    const std::vector<float>& c = boxCorners();
    // The flat corner list is copied with z negated. That mirrors the box, so the triangles below,
    // copied with their index order unchanged, run the other way round when seen from outside.
    for (int v = 0; v < 8; ++v) box.vertices.push_back({c[3 * v], c[3 * v + 1], -c[3 * v + 2]});
    const std::vector<int>& t = boxTriangles();
    for (size_t i = 0; i < t.size(); i += 3) box.triangles.push_back({t[i], t[i + 1], t[i + 2]});
    ASSERT_TRUE(writeIfsFile(folder.file("box.ifs"), box));
    for (const OfferedFormat& format : offeredFormats()) {
        SCOPED_TRACE(format.extension);
        const std::string out = folder.file("box_out." + format.extension);
        const Outcome conversion = runProgram(IFSCONVERT, {folder.file("box.ifs"), out});
        ASSERT_EQ(conversion.exitCode, 0) << conversion.err;
        ImportResult result;
        std::string error;
        ASSERT_TRUE(importMeshFile(out, {}, result, error)) << error;
        // Checked twice over: the imported file must hold no colours, and the picture drawn by
        // default must then equal the grey one.
        EXPECT_TRUE(result.look.triangleColours.empty());
        EXPECT_TRUE(render(out, {}).png == render(out, {"--color", "grey"}).png);
    }
}

TEST(Looks, ConversionsBetweenForeignFormatsKeepTheColours) {
    ScratchFolder folder("looks");
    std::vector<std::array<int, 3>> corners;
    for (int v = 0; v < 8; ++v) corners.push_back({v * 31, 255 - v * 29, (v * 101) % 256});
    const std::string ply = folder.write("vertex.ply", plyBox(corners, true));
    ImportResult original;
    std::string error;
    ASSERT_TRUE(importMeshFile(ply, {}, original, error)) << error;
    // A box has six faces of two triangles. The eight corner colours arrive as one entry per
    // triangle, which is the form compared after each round trip.
    ASSERT_EQ(original.look.triangleColours.size(), 12u);
    for (const OfferedFormat& format : offeredFormats()) {
        SCOPED_TRACE(format.extension);
        const std::string out = folder.file("out." + format.extension);
        const Outcome conversion = runProgram(IFSCONVERT, {"--verbose", ply, out});
        ASSERT_EQ(conversion.exitCode, 0) << conversion.err;
        // The expected result comes from the exporter's own table for the output path, so a newly
        // offered format is tested without a change here.
        const bool holds = formatHoldsColours(exportFormatFor(out));
        EXPECT_NE(conversion.out.find(holds ? "  colours: kept\n" : "  colours: none\n"), std::string::npos)
            << conversion.out;
        EXPECT_EQ(conversion.err.find("its colours are not written: assimp keeps none in this format"),
                  holds ? std::string::npos : conversion.err.find("its colours"))
            << conversion.err;
        ImportResult back;
        ASSERT_TRUE(importMeshFile(out, {}, back, error)) << error;
        // The triangle count must survive first, because the colours are compared entry by entry
        // in triangle order.
        ASSERT_EQ(back.model.triangles.size(), 12u);
        if (holds)
            EXPECT_EQ(back.look.triangleColours, original.look.triangleColours);
        else
            EXPECT_TRUE(back.look.triangleColours.empty());
    }
    // Into IFS the colours go, which --verbose says.
    const Outcome toIfs = runProgram(IFSCONVERT, {"--verbose", ply, folder.file("vertex.ifs")});
    // Losing the colours is a note and not a failure, so the exit code stays 0.
    EXPECT_EQ(toIfs.exitCode, 0);
    EXPECT_NE(toIfs.err.find("ifsconvert: " + ply + ": its colours are not written: IFS files hold none\n"),
              std::string::npos)
        << toIfs.err;
    // The same conversion without --verbose must keep standard error empty.
    const Outcome quiet = runProgram(IFSCONVERT, {ply, folder.file("quiet.ifs")});
    EXPECT_EQ(quiet.err, "");
}

TEST(Looks, PointCloudsAreNamedAndNotConvertedToIfs) {
    ScratchFolder folder("looks");
    // With no corner colours and no triangles, the eight box corners alone make the cloud.
    const std::string cloud = folder.write("cloud.ply", plyBox({}, false));
    const Outcome info = runProgram(IFSINFO, {cloud});
    EXPECT_EQ(info.exitCode, 1);
    EXPECT_EQ(info.err, "ifsinfo: " + cloud +
                            ": not an IFS file (it looks like PLY): a point cloud of 8 points, which "
                            "ifsview and ifsrender draw; IFS files hold triangles\n");
    // The refusal is the same for both outputs, since it rests on the input having no triangles
    // and not on the format asked for.
    for (const char* output : {"cloud.ifs", "cloud.obj"}) {
        const Outcome convert = runProgram(IFSCONVERT, {cloud, folder.file(output)});
        EXPECT_EQ(convert.exitCode, 1);
        EXPECT_EQ(convert.err, "ifsconvert: " + cloud +
                                   ": a point cloud of 8 points and no triangles, which ifsview and "
                                   "ifsrender draw; ifsconvert writes meshes of triangles\n");
        EXPECT_EQ(convert.out, "");
    }
    // The input must be the folder's sole entry, so neither refused conversion left an output or a
    // partial file behind.
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"cloud.ply"});
}

// A texture colours its material; one that cannot be had leaves the frame grey, says why
// with --verbose and fails nothing.
TEST(Looks, TexturesColourTheirMaterialsAndOnesThatCannotBeHadAreANote) {
    ScratchFolder folder("looks");
    // Two RGB pixels of three bytes each, matching the width 2 and height 1 passed to the encoder.
    const unsigned char orange[6] = {250, 120, 10, 230, 140, 30};
    std::string png, error;
    ASSERT_TRUE(encodePng(orange, 2, 1, png, error)) << error;
    // The same PNG goes both here and into the model folder, so the refusal below can come just
    // from where the texture lies, not from its contents.
    folder.write("outside.png", png);
    const std::string box = folder.write("model/box.obj", objBox("box.mtl", "skin", nullptr));
    folder.write("model/skin.png", png);
    // Drawn before box.mtl exists, this is the grey reference for both material files written
    // later.
    const Frame grey = render(box, {"--color", "grey"});
    folder.write("model/box.mtl", "newmtl skin\nmap_Kd skin.png\n");
    const Frame textured = render(box, {});
    EXPECT_NE(textured.png, grey.png);
    EXPECT_EQ(textured.depth, grey.depth);
    // Rewriting the material file alone switches the texture; the OBJ that names it stays as it
    // was. The path climbs out of model, the folder that holds the input.
    folder.write("model/box.mtl", "newmtl skin\nmap_Kd ../outside.png\n");
    ScratchFolder out("looks_out");
    // render() does not hand back standard error, so this run is built by hand. It must use VIEW
    // as well, or its picture could not be compared with the grey one.
    std::vector<std::string> args{box, "--out", out.file("f.png"), "--verbose"};
    args.insert(args.end(), VIEW.begin(), VIEW.end());
    const Outcome refused = runProgram(IFSRENDER, args);
    EXPECT_EQ(refused.exitCode, 0) << refused.err;
    EXPECT_NE(refused.err.find("ifsrender: " + box + ": note: texture '../outside.png' was refused: outside the "
                               "input's folder: its material has no colour\n"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(readFile(out.file("f.png")), grey.png);
}

// A look drawn the same in every mode of ifsrender: one thread, split frames, a sequence's
// workers (the last frame of each).
TEST(Looks, EveryModeDrawsTheSameFrames) {
    ScratchFolder folder("looks");
    std::vector<std::array<int, 3>> corners;
    for (int v = 0; v < 8; ++v) corners.push_back({v * 31, 255 - v * 29, (v * 101) % 256});
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> options;
    };
    // The third case reuses points.ply, which the second case's initialiser writes, so removing or
    // renaming the second breaks the third.
    const Case cases[] = {
        {"coloured mesh", folder.write("vertex.ply", plyBox(corners, true)), {"--background", "#336699"}},
        {"point cloud", folder.write("points.ply", plyBox(corners, false)), {"--point-size", "7"}},
        {"grey point cloud", folder.file("points.ply"), {"--point-size", "3", "--color", "grey"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counts add up to 4 + 4 + 30 + 3 = 41, which is why the sequence's last files are
        // s41.png and s41.u32. Changing the keys means changing those names.
        const std::string keys = "left*4,up*4,w*30,-*3";  // 41 frames
        std::vector<std::string> single{c.file, "--keys", keys, "--out", folder.file("single.png"), "--depth",
                                        folder.file("single.u32")};
        std::vector<std::string> threads{c.file, "--keys", keys, "--threads", "3", "--out",
                                         folder.file("threads.png")};
        std::vector<std::string> sequence{c.file, "--keys", keys, "--sequence", folder.file("s%d.png"),
                                          "--depth-sequence", folder.file("s%d.u32"), "--jobs", "2"};
        for (auto* args : {&single, &threads, &sequence}) {
            args->insert(args->end(), c.options.begin(), c.options.end());
            const Outcome outcome = runProgram(IFSRENDER, *args);
            // Every case writes to the same file names, so a failed run must stop the test before
            // files left by the previous case are compared.
            ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        }
        const std::string frame = readFile(folder.file("single.png"));
        EXPECT_FALSE(frame.empty());
        EXPECT_TRUE(readFile(folder.file("threads.png")) == frame);
        EXPECT_TRUE(readFile(folder.file("s41.png")) == frame);
        // Depth is compared between the single run and the sequence; the threaded run is not asked
        // for a depth file.
        EXPECT_TRUE(readFile(folder.file("s41.u32")) == readFile(folder.file("single.u32")));
    }
}

}  // namespace
