// Colours from a material's texture: an image beside an OBJ (TGA, PNG, in a folder below),
// one embedded in a glb, sampled at each corner's coordinates and averaged; and the
// textures that leave their material without a colour (missing, broken, too large, or
// refused by the broker) with a note, never a failed import.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <cstdint>
#include <string>
#include <vector>

#include <assimp/material.h>
#include <assimp/scene.h>

#include "io/foreign/mesh_import.h"
#include "io/foreign/model_textures.h"
#include "io/output/png_writer.h"
#include "scene/mesh_look.h"
#include "support/look_files.h"
#include "support/scratch_folder.h"

namespace {

// A texture of 4 x 2 texels, row 0 the top one, every texel its own colour.
constexpr int WIDE = 4, HIGH = 2;
// Each channel fits a byte over the whole 4 x 2 picture: texel(0, 0) is (40, 200, 5) and texel(3,
// 1) is (190, 110, 156). A larger picture would need other factors, as red already passes 255 at
// column 5.
uint32_t texel(int column, int row) {
    return packRgb(static_cast<uint32_t>(40 + 50 * column), static_cast<uint32_t>(200 - 90 * row),
                   static_cast<uint32_t>(17 * column + 100 * row + 5));
}

std::string rgbRows() {
    std::string rows;
    // Top row first with three bytes to a texel and no padding between rows, 24 bytes in all.
    for (int row = 0; row < HIGH; ++row)
        for (int column = 0; column < WIDE; ++column) {
            const uint32_t c = texel(column, row);
            rows += static_cast<char>(redOf(c));
            rows += static_cast<char>(greenOf(c));
            rows += static_cast<char>(blueOf(c));
        }
    return rows;
}

std::string pngTexture() {
    const std::string rows = rgbRows();
    std::string png, error;
    // EXPECT and not ASSERT, because GoogleTest's fatal assertions return without a value and so
    // do not compile in a function that returns a string.
    EXPECT_TRUE(encodePng(reinterpret_cast<const unsigned char*>(rows.data()), WIDE, HIGH, png, error)) << error;
    return png;
}

// An uncompressed 24-bit TGA, its rows from the bottom as the format has them by default.
std::string tgaTexture() {
    // The 18-byte header starts as zeros, and only the fields that differ are set: type 2 for
    // uncompressed true colour, the low bytes of width and height, and 24 bits per pixel. The high
    // bytes stay zero, which is enough for sizes below 256, and the zero descriptor byte puts the
    // origin at the bottom left.
    std::string out(18, '\0');
    out[2] = 2;
    out[12] = WIDE;
    out[14] = HIGH;
    out[16] = 24;
    for (int row = HIGH - 1; row >= 0; --row)
        for (int column = 0; column < WIDE; ++column) {
            const uint32_t c = texel(column, row);
            // TGA stores blue first, the reverse of rgbRows.
            out += static_cast<char>(blueOf(c));
            out += static_cast<char>(greenOf(c));
            out += static_cast<char>(redOf(c));
        }
    return out;
}

// A PNG's start, claiming a picture of width x height pixels.
std::string pngHeaderOf(uint32_t width, uint32_t height) {
    std::string out = "\x89PNG\r\n\x1a\n";
    // The explicit length keeps the NUL bytes, at which a plain literal would end. They begin the
    // big-endian length of the IHDR chunk, 13.
    out += std::string("\0\0\0\x0dIHDR", 8);
    // PNG numbers are big-endian, so the highest byte goes first: 9000 is written as 00 00 23 28.
    for (uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift & 0xFF);
    // Eight bits per channel and colour type 2, plain RGB; the three zeros are the compression,
    // filter and interlace methods.
    out += std::string("\x08\x02\0\0\0", 5);
    out += std::string(4, '\0');  // no CRC worth the name: it is never reached
    return out;
}

// A corner's coordinates (v upwards) and the texel (row from the top) they pick.
struct Corner {
    // The texel is written out by hand instead of computed, so the tests do not repeat the
    // sampler's arithmetic. For u = 2.375 the whole turns drop out and 0.375 * 4 = 1.5 picks
    // column 1; for v = -0.25 the wrapped 0.75 * 2 = 1.5 is the upper half, which is row 0.
    double u, v;
    int column, row;
};

// Triangles of the corners, in order; centres, wrapped coordinates and the edges of the
// wrap among them.
const std::vector<std::array<Corner, 3>>& sampledTriangles() {
    // Built once on the first call and kept, so the reference returned stays valid. The number of
    // triangles is also written out elsewhere: as the 5 in textureCases, and in the glb's largest
    // x of 13.
    static const std::vector<std::array<Corner, 3>> triangles = {
        {{{0.125, 0.75, 0, 0}, {0.125, 0.75, 0, 0}, {0.125, 0.75, 0, 0}}},
        {{{0.875, 0.25, 3, 1}, {0.875, 0.25, 3, 1}, {0.875, 0.25, 3, 1}}},
        // three texels averaged, channel by channel
        {{{0.375, 0.75, 1, 0}, {0.625, 0.25, 2, 1}, {0.875, 0.75, 3, 0}}},
        // wrapped by whole turns either way
        {{{2.375, -0.25, 1, 0}, {-0.875, 1.25, 0, 1}, {-0.0625, 3.75, 3, 0}}},
        // 1 wraps to 0: the first column, the bottom row
        {{{1.0, 1.0, 0, 1}, {0.0, 0.0, 0, 1}, {0.99, 0.51, 3, 0}}},
    };
    return triangles;
}

uint32_t meanOf(uint32_t a, uint32_t b, uint32_t c) {
    // The division truncates, as for vertex colours. The third sampled triangle takes (90, 200,
    // 22), (140, 110, 139) and (190, 200, 56), whose mean is (140, 170, 72), with blue cut from
    // 72.33.
    return packRgb((redOf(a) + redOf(b) + redOf(c)) / 3, (greenOf(a) + greenOf(b) + greenOf(c)) / 3,
                   (blueOf(a) + blueOf(b) + blueOf(c)) / 3);
}

std::vector<uint32_t> sampledColours() {
    std::vector<uint32_t> colours;
    for (const auto& t : sampledTriangles())
        colours.push_back(meanOf(texel(t[0].column, t[0].row), texel(t[1].column, t[1].row),
                                 texel(t[2].column, t[2].row)));
    return colours;
}

uint32_t textureMean() {
    uint32_t sums[3] = {0, 0, 0};
    for (int row = 0; row < HIGH; ++row)
        for (int column = 0; column < WIDE; ++column) {
            sums[0] += redOf(texel(column, row));
            sums[1] += greenOf(texel(column, row));
            sums[2] += blueOf(texel(column, row));
        }
    // The 8 is WIDE * HIGH and must change with them. The sums 920, 1240 and 644 give (115, 155,
    // 80), with blue truncated from 80.5.
    return packRgb(sums[0] / 8, sums[1] / 8, sums[2] / 8);
}

std::string number(double value) {
    char text[32];
    // Seventeen significant digits bring a double back exactly, so coordinates such as 0.99 reach
    // the importer unchanged; the longest such text fits the 32 bytes.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// An OBJ of the sampled triangles, each corner a vertex of its own (apart in space, so
// that none is joined), with coordinates unless bare.
std::string texturedObj(bool coordinates) {
    // These names tie the parts together: the cases have to write the library as look.mtl beside
    // the model, and mtlNaming defines "skin".
    std::string out = "mtllib look.mtl\nusemtl skin\n";
    int n = 0;
    for (const auto& t : sampledTriangles()) {
        // Triangle n spans x from 3n to 3n + 1, which leaves a gap before the next one.
        const double x = 3.0 * n;
        out += "v " + number(x) + " 0 0\nv " + number(x + 1) + " 0 0\nv " + number(x) + " 1 0\n";
        for (const Corner& c : t) out += "vt " + number(c.u) + " " + number(c.v) + "\n";
        ++n;
    }
    for (int i = 0; i < n; ++i) {
        out += "f";
        for (int k = 1; k <= 3; ++k) {
            // OBJ indices count from 1, and a corner's position and coordinates share one number,
            // so triangle 1 is "f 4/4 5/5 6/6". Without coordinates the vt lines are still in the
            // file, but no face refers to them.
            const std::string index = std::to_string(3 * i + k);
            out += " " + index + (coordinates ? "/" + index : "");
        }
        out += "\n";
    }
    return out;
}

std::string mtlNaming(const std::string& texture, const std::string& extra = "") {
    // The extra lines go after newmtl so that they belong to "skin"; they must bring their own
    // line end, or map_Kd would run on from them.
    return "newmtl skin\n" + extra + "map_Kd " + texture + "\n";
}

// A glb of the sampled triangles, the PNG in its binary chunk; glTF's v runs downwards.
std::string texturedGlb() {
    std::string bin;
    int count = 0;
    for (size_t i = 0; i < sampledTriangles().size(); ++i) {
        // With five triangles the last one reaches x = 13, which the POSITION accessor's "max"
        // below states as a literal. Another triangle in the list would need that raised to 16.
        const float x = 3.0f * static_cast<float>(i);
        look_files::putFloats(bin, {x, 0, 0, x + 1, 0, 0, x, 1, 0});
        count += 3;
    }
    // The offsets are taken from the buffer as it grows, so positions, coordinates and image must
    // be appended in this order to match buffer views 0, 1 and 2.
    const size_t positions = bin.size();
    for (const auto& t : sampledTriangles())
        for (const Corner& c : t) look_files::putFloats(bin, {static_cast<float>(c.u), static_cast<float>(1.0 - c.v)});
    const size_t uvs = bin.size() - positions;
    const std::string png = pngTexture();
    const size_t imageAt = bin.size();
    // The padding that follows brings the binary chunk to a multiple of four bytes, as glb
    // requires. The image's buffer view still gives png.size(), so the padding is not part of the
    // picture.
    bin += png;
    while (bin.size() % 4) bin += '\0';
    const std::string json =
        R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
        R"("meshes":[{"primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":1},"material":0}]}],)"
        R"("accessors":[{"bufferView":0,"componentType":5126,"count":)" + std::to_string(count) +
        R"(,"type":"VEC3","min":[0,0,0],"max":[13,1,0]},{"bufferView":1,"componentType":5126,"count":)" +
        std::to_string(count) + R"(,"type":"VEC2"}],)"
        R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":)" + std::to_string(positions) +
        R"(},{"buffer":0,"byteOffset":)" + std::to_string(positions) + R"(,"byteLength":)" + std::to_string(uvs) +
        R"(},{"buffer":0,"byteOffset":)" + std::to_string(imageAt) + R"(,"byteLength":)" + std::to_string(png.size()) +
        R"(}],"buffers":[{"byteLength":)" + std::to_string(bin.size()) + R"(}],)"
        R"("materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}],)"
        R"("textures":[{"source":0}],"images":[{"bufferView":2,"mimeType":"image/png"}]})";
    // The JSON chunk is padded too, with spaces so that it stays valid JSON; the lengths written
    // below count the padding.
    std::string padded = json;
    while (padded.size() % 4) padded += ' ';
    std::string out;
    // Numbers in a glb are little-endian, unlike those in the PNG header above.
    const auto put32 = [&](uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>(value >> shift & 0xFF);
    };
    out += "glTF";
    put32(2);
    // The total counts the 12-byte file header and an 8-byte header for each of the two chunks, as
    // well as their contents.
    put32(static_cast<uint32_t>(12 + 8 + padded.size() + 8 + bin.size()));
    put32(static_cast<uint32_t>(padded.size()));
    out += "JSON" + padded;
    put32(static_cast<uint32_t>(bin.size()));
    out += std::string("BIN\0", 4) + bin;
    return out;
}

// A case with a note may still expect a successful import. The note is looked for as a part of the
// import's note, so a case can leave out a decoder's own wording; an empty one demands that the
// import says nothing.
struct TextureCase {
    const char* name;
    std::string model;                                      // imported: model/ in the folder
    std::vector<std::pair<std::string, std::string>> files;  // beside it, by the folder's names
    std::vector<uint32_t> colours;                          // empty: none
    const char* note;                                       // in the import's note; "" for none
};

std::vector<TextureCase> textureCases() {
    const std::string png = pngTexture();
    const std::string obj = texturedObj(true);
    const std::vector<uint32_t> none;
    // A PNG under a .bmp name still gives its colours, so the content decides there and not the
    // extension. 9000 x 9000 is 81000000 pixels, above the limit of 67108864, and the file holds
    // nothing past its header, so the size must be refused before decoding. In the refused cases
    // "outside the folder", "hidden" and "no image's extension" the named file does exist, which
    // tells a refusal from a missing file.
    return {
        {"TGA beside an OBJ", "model/look.obj",
         {{"model/look.obj", obj}, {"model/look.mtl", mtlNaming("skin.tga")}, {"model/skin.tga", tgaTexture()}},
         sampledColours(), ""},
        {"PNG in a folder below", "model/look.obj",
         {{"model/look.obj", obj}, {"model/look.mtl", mtlNaming("maps/skin.png")}, {"model/maps/skin.png", png}},
         sampledColours(), ""},
        {"PNG by the name of another format", "model/look.obj",
         {{"model/look.obj", obj}, {"model/look.mtl", mtlNaming("skin.bmp")}, {"model/skin.bmp", png}},
         sampledColours(), ""},
        {"no coordinates: the mean", "model/look.obj",
         {{"model/look.obj", texturedObj(false)}, {"model/look.mtl", mtlNaming("skin.png")}, {"model/skin.png", png}},
         std::vector<uint32_t>(5, textureMean()), ""},
        {"the material's own colour first", "model/look.obj",
         {{"model/look.obj", obj}, {"model/look.mtl", mtlNaming("skin.png", "Kd 0.2 0.4 0.8\n")},
          {"model/skin.png", png}},
         std::vector<uint32_t>(5, packRgb(51, 102, 204)), ""},
        {"embedded in a glb", "model/look.glb", {{"model/look.glb", texturedGlb()}}, sampledColours(), ""},
        {"missing", "model/look.obj", {{"model/look.obj", obj}, {"model/look.mtl", mtlNaming("gone.png")}}, none,
         "texture 'gone.png' is missing: its material has no colour"},
        {"broken", "model/look.obj",
         {{"model/look.obj", obj}, {"model/look.mtl", mtlNaming("skin.png")},
          {"model/skin.png", png.substr(0, png.size() / 2)}},
         none, "texture 'skin.png' cannot be decoded: "},
        {"no image at all", "model/look.obj",
         {{"model/look.obj", obj}, {"model/look.mtl", mtlNaming("skin.png")}, {"model/skin.png", "hello"}}, none,
         "texture 'skin.png' not a PNG, JPEG, BMP or TGA image"},
        {"too large", "model/look.obj",
         {{"model/look.obj", obj}, {"model/look.mtl", mtlNaming("skin.png")},
          {"model/skin.png", pngHeaderOf(9000, 9000)}},
         none, "texture 'skin.png' too large: 9000 x 9000 pixels (at most 67108864)"},
        {"outside the folder", "model/look.obj",
         {{"model/look.obj", obj}, {"model/look.mtl", mtlNaming("../skin.png")}, {"skin.png", png}}, none,
         "texture '../skin.png' was refused: outside the input's folder: its material has no colour"},
        {"hidden", "model/look.obj",
         {{"model/look.obj", obj}, {"model/look.mtl", mtlNaming(".skin.png")}, {"model/.skin.png", png}}, none,
         "texture '.skin.png' was refused: a hidden file or folder"},
        {"no image's extension", "model/look.obj",
         {{"model/look.obj", obj}, {"model/look.mtl", mtlNaming("look.mtl")}}, none,
         "was refused: not a file that a .obj file names beside it as a texture (.png and .jpg and .jpeg and "
         ".tga and .bmp)"},
        {"no embedded texture of that number", "model/look.obj",
         {{"model/look.obj", obj}, {"model/look.mtl", mtlNaming("*3")}}, none,
         "texture '*3' no such embedded texture"},
    };
}

// GoogleTest finds this by argument lookup and prints the case's name; its default would dump the
// raw bytes of the struct.
void PrintTo(const TextureCase& c, std::ostream* out) { *out << c.name; }

class ModelTextures : public testing::TestWithParam<TextureCase> {};

TEST_P(ModelTextures, GiveTheirMaterialsColours) {
    const TextureCase& c = GetParam();
    ScratchFolder folder;
    for (const auto& [name, bytes] : c.files) folder.write(name, bytes);
    ImportResult result;
    std::string error;
    // The import has to succeed in the cases with a bad texture as well: that costs the colours,
    // not the model.
    ASSERT_TRUE(importMeshFile(folder.file(c.model), {}, result, error)) << error;
    ASSERT_EQ(result.model.triangles.size(), sampledTriangles().size());
    EXPECT_EQ(result.look.triangleColours, c.colours);
    // Tests the first character, so the note must be "" and not null where none is expected.
    if (*c.note)
        EXPECT_NE(result.note.find(c.note), std::string::npos) << result.note;
    else
        EXPECT_EQ(result.note, "");
}

INSTANTIATE_TEST_SUITE_P(Files, ModelTextures, testing::ValuesIn(textureCases()),
                         [](const testing::TestParamInfo<TextureCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(ModelTextures, MaterialsSharingATextureThatFailsShareItsNote) {
    ScratchFolder folder;
    std::string obj = texturedObj(true);
    // Adding 1 steps over the line break to the start of the last face line, so the last triangle
    // alone uses "other" and the four before it keep "skin". Both materials are then really in
    // use.
    obj.insert(obj.rfind("\nf ") + 1, "usemtl other\n");
    folder.write("look.obj", obj);
    folder.write("look.mtl", mtlNaming("gone.png") + "newmtl other\nmap_Kd gone.png\n");
    ImportResult result;
    std::string error;
    ASSERT_TRUE(importMeshFile(folder.file("look.obj"), {}, result, error)) << error;
    const size_t first = result.note.find("texture 'gone.png'");
    ASSERT_NE(first, std::string::npos) << result.note;
    // Searching on from one past the first match finds a repeat of the note, if there is one.
    EXPECT_EQ(result.note.find("texture 'gone.png'", first + 1), std::string::npos) << result.note;
}

// Textures count against one cap together: a second one past it is not kept, and a file
// named by two materials is read once.
TEST(ModelTextures, CountAgainstOneCapTogether) {
    // aiScene's destructor deletes the materials and their array, so both must come from new and
    // must not be freed here.
    aiScene scene;
    const char* const names[] = {"a.png", "b.png", "a.png"};
    scene.mNumMaterials = 3;
    scene.mMaterials = new aiMaterial*[3];
    for (unsigned i = 0; i < 3; ++i) {
        scene.mMaterials[i] = new aiMaterial;
        const aiString name(names[i]);
        // AddProperty copies the string's data into the material, so the local name may go out of
        // scope.
        scene.mMaterials[i]->AddProperty(&name, AI_MATKEY_TEXTURE_DIFFUSE(0));
    }
    int reads = 0;
    // The cap is 9 texels. The first a.png takes 8 and leaves 1, so b.png with its 8 does not fit,
    // which is the "at most 1" in the note.
    MaterialTextures textures(scene, [&](const std::string&, std::string& bytes, std::string&) {
        ++reads;
        bytes = pngTexture();
        return true;
    }, WIDE * HIGH + 1);
    ASSERT_NE(textures.of(0), nullptr);
    EXPECT_EQ(textures.of(0)->texels.size(), 8u);
    EXPECT_EQ(textures.of(1), nullptr);
    // The same pointer, not merely equal texels: the third material shares the picture the first
    // one loaded.
    EXPECT_EQ(textures.of(2), textures.of(0));
    // One read for a.png and one for b.png. The second is read although it is not kept, as its
    // size is known only from its bytes.
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(textures.notes(), "texture 'b.png' too large: 4 x 2 pixels (at most 1) beside the textures read "
                                "before it: its material has no colour");
}

// The duck of assimp's test models: its diffuse is a texture only, a yellow one.
TEST(ModelTextures, TheDuckIsYellow) {
    const std::string duck = "/usr/share/assimp/models/Collada/duck.dae";
    ImportResult result;
    std::string error;
    // The test needs assimp's models installed at this path and fails, rather than being skipped,
    // where they are not.
    ASSERT_TRUE(importMeshFile(duck, {}, result, error)) << error << " (install assimp-testmodels)";
    ASSERT_EQ(result.look.triangleColours.size(), result.model.triangles.size());
    size_t yellow = 0;
    // Each comparison adds 0 or 1. More than half of the triangles must pass, which leaves room
    // for parts of the model in other colours.
    for (const uint32_t c : result.look.triangleColours)
        yellow += redOf(c) > 180 && greenOf(c) > 150 && blueOf(c) < 80;
    EXPECT_GT(yellow, result.model.triangles.size() / 2);
}

// The decoder on its own, for what a file cannot easily be made to hold.
TEST(TextureDecoding, RefusesWhatIsNoImageItCanTrust) {
    // 65536 x 1025 is 67174400, one row above the limit of 67108864. The BMP and JPEG entries are
    // bare headers claiming 65535 x 65535. Literals holding NUL bytes carry their length, which
    // must be kept in step when one is edited.
    const std::pair<std::string, const char*> cases[] = {
        {"", "not a PNG, JPEG, BMP or TGA image"},
        {tgaTexture(), "not a PNG, JPEG, BMP or TGA image"},  // a TGA only by its name
        {pngHeaderOf(0, 5), "cannot be decoded"},
        {pngHeaderOf(65536, 1025), "too large: 65536 x 1025 pixels"},
        {"BM" + std::string(12, '\0') + std::string("\x28\0\0\0\xff\xff\0\0\xff\xff\0\0", 12), "too large"},
        {std::string("\xff\xd8\xff\xc0\0\x11\x08\xff\xff\xff\xff", 11), "too large: 65535 x 65535"},
        // A BMP whose header slipped by a byte: the decoder's picture has no bytes per pixel.
        {std::string("\x42\x4d\x46\x00\x00\x00\x00\x00\x00\x7b\x7b\x7b\x7b\x7b\x00\x36\x00\x00\x00\x28"
                     "\x00\x00\x00\x02\x00\x00\x00\x02\x00\x00\x00\x01\x00\x18\x00\x00\x00\x00\x00\x10"
                     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xff"
                     "\x00\x00\x00\xff\x00\x00\x00\x00\x00\xff\xfa\xc8\x28\x00\x00",
                     75),
         "cannot be decoded"},
    };
    for (const auto& [bytes, reason] : cases) {
        // Fresh for each case, so a reason left by the case before cannot satisfy the check.
        Texture texture;
        std::string why;
        EXPECT_FALSE(decodeTexture(bytes, "", texture, why)) << reason;
        EXPECT_NE(why.find(reason), std::string::npos) << why;
    }
    Texture texture;
    std::string why;
    // The same bytes the table expects to be refused decode once the caller names the format.
    ASSERT_TRUE(decodeTexture(tgaTexture(), "TGA", texture, why)) << why;
    ASSERT_EQ(texture.width, 4u);
    ASSERT_EQ(texture.height, 2u);
    EXPECT_EQ(texture.texels[0], texel(0, 0));
    // Texels are stored row by row from the top, so index 7 is row 1 * 4 + column 3. The file
    // holds the bottom row first, so these two checks also show that the rows were turned over.
    EXPECT_EQ(texture.texels[7], texel(3, 1));
    // Coordinates that are not numbers take the first column, the bottom row.
    EXPECT_EQ(texture.sample(std::nan(""), std::nan("")), texel(0, 1));
    // Taking whole turns off an infinity leaves no number, so it must end at the same texel as NaN
    // instead of an index out of range.
    EXPECT_EQ(texture.sample(INFINITY, -INFINITY), texel(0, 1));
}

}  // namespace
