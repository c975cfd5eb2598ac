// The guard on frames with the shape of real scans: about 100,000 small triangles in
// several layers, in a coherent and in a scattered order, seen whole, flown into and turned
// about. Each frame of the key scripts is drawn as the viewer draws it and compared cell by
// cell (pixels and depth) with the plain reference rasterizer, in both builds of the hot
// path, and its hash is pinned so that a change in both shows too.
//
// The hash is 64-bit FNV-1a over R, G, B of every pixel row by row, then every depth cell
// as 4 little-endian bytes. To regenerate the table after a deliberate change, run
//     IFSVIEW_SCAN_PRINT=1 BUILD/tests/scan/scan_tests
// and paste the printed entries over SCAN_PINS; IFSVIEW_SCAN_DUMP=DIR writes every frame as
// DIR/MESH-SCRIPT-FRAME.png to look at.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/globals.h"
#include "app/headless.h"
#include "io/output/png_writer.h"
#include "render/draw_mesh.h"
#include "render/drawing_order.h"
#include "render/frame.h"
#include "render/raster.h"
#include "render/shading.h"
#include "scan_mesh.h"
#include "support/fnv1a.h"
#include "support/scene_from_model.h"
#include "unit/reference_raster.h"

#ifndef SCAN_COMPARE_EVERY
// The build may define another step, which must be at least 1 because it is used as a divisor. It
// thins out the reference comparison only; every frame is still hashed.
#define SCAN_COMPARE_EVERY 1  // compare every frame with the reference
#endif

namespace {

// The first call builds both meshes, whichever order it asks for, and later calls reuse them. The
// references stay valid until the program ends, so callers may hold them without copying the large
// models.
const IfsModel& scanModel(TriangleOrder order) {
    static const IfsModel coherent = makeScanMesh(TriangleOrder::Coherent);
    static const IfsModel scattered = makeScanMesh(TriangleOrder::Scattered);
    return order == TriangleOrder::Coherent ? coherent : scattered;
}

// Sets the scene up with the mesh read from a file, as ifsrender does.
bool loadScan(TriangleOrder order) {
    // The tests that use g_mesh or g_light call this first and assert its result, since those
    // globals are dereferenced without a further check.
    return setUpSceneFromModel(scanModel(order));
}

// A flat view of the surface, so that pixel (x, y) is entry y * SCREEN_WIDTH + x, the same index
// as its depth cell. It holds only while rows have no padding, which the frame test asserts before
// it uses this.
const Uint32* pixelsOf(SDL_Surface* surface) {
    return static_cast<const Uint32*>(surface->pixels);  // pitch 2560: rows follow one another
}

// Pixels 0x00RRGGBB, as the offscreen surface holds them.
uint64_t hashFrame(SDL_Surface* surface) {
    Fnv1a hash;
    const Uint32* pixels = pixelsOf(surface);
    // A pixel 0x00123456 adds 0x12, 0x34 and 0x56 in that order. The unused top byte is left out,
    // so its content can't change a hash.
    for (int i = 0; i < DEPTH_CELLS; ++i)
        for (int shift : {16, 8, 0}) hash.add(static_cast<uint8_t>(pixels[i] >> shift));
    // The low byte goes first by shifting, not by reading memory, so the pinned values don't
    // depend on the byte order of the machine.
    for (int i = 0; i < DEPTH_CELLS; ++i)
        for (int b = 0; b < 4; ++b) hash.add(static_cast<uint8_t>(g_depthBuffer[i] >> (8 * b)));
    return hash.value;
}

// The cells (pixels and depth cells) in which the drawn frame differs from the reference,
// and the first of them.
struct Difference {
    // A position counts twice when both its pixel and its depth are wrong, so the total can reach
    // 2 * DEPTH_CELLS.
    int cells = 0;
    // Both stay -1 when nothing differs.
    int firstX = -1, firstY = -1;
};

// Reads the drawn depth from g_depthBuffer, so surface and buffer must still belong to the same
// drawing when this is called.
Difference compareWithReference(SDL_Surface* surface, const ReferenceFrame& reference) {
    Difference d;
    const Uint32* pixels = pixelsOf(surface);
    for (int i = 0; i < DEPTH_CELLS; ++i) {
        // Each comparison gives 0 or 1, so the sum is 0 for a match, 1 if only colour or only
        // depth is off, and 2 if both are.
        const int wrong = (pixels[i] != reference.pixels[i]) + (g_depthBuffer[i] != reference.depth[i]);
        // The count is still zero only at the first wrong position, so this test must come before
        // the addition below. The scan runs row by row, which makes it the topmost one, and the
        // leftmost in its row. With rows of 640, cell 1290 is x = 10, y = 2.
        if (wrong && d.cells == 0) {
            d.firstX = i % SCREEN_WIDTH;
            d.firstY = i / SCREEN_WIDTH;
        }
        d.cells += wrong;
    }
    return d;
}

// ---- The scripts and their pinned frames ----

struct ScanScript {
    // Part of the test name, of the dump file name and of the key into SCAN_PINS, so a rename here
    // needs the same rename in the table.
    const char* name;
    // Steps separated by commas, each a key and a repeat count. The counts add up to the number of
    // frames: the steps of "mix" give 40 + 3 + 8 + 10 + 6 + 2 + 10 = 79, and its pinned lists have
    // 79 hashes.
    const char* keys;
};

// Seen whole while the light circles; flown into and through the blobs, past the near
// limit; swung across every screen edge and rolled; and a mix of moves and turns from
// close by.
const ScanScript SCRIPTS[] = {
    {"whole", "-*24"},
    {"fly_in", "w*100"},
    {"turning", "left*6,right*12,left*6,up*3,down*6,up*3,z*12"},
    {"mix", "w*40,right*3,z*8,a*10,q*6,down*2,s*10"},
};

// One entry for each pair of mesh and script. The print mode of the frame test writes entries in
// exactly this form.
struct Pinned {
    // Must equal what scanMeshName returns for the order, as findPins compares the text.
    const char* mesh;
    const char* script;
    // Entry i belongs to frame i + 1. Scripts that reach the same view after the same number of
    // frames share hashes: "mix" and "fly_in" both begin with w*40 and agree in their first 40,
    // and "turning" is back at the view of "whole" in frames 12 and 24, where its left and right
    // turns cancel out. Regenerated tables should keep these matches.
    std::vector<uint64_t> frames;  // the hash of every frame, from the first
};

// clang-format off
const Pinned SCAN_PINS[] = {
    {"scan_coherent", "whole",
     {0xeb9d8a104fca05a3, 0x199a829eb0d31ce9, 0x1023274fe2fbcf38, 0x0cef5a2f8e984af5,
      0x7843f0e63bf85f6b, 0x08cb6a1f11565e56, 0xb286180e5ee59dad, 0xcc06320a2dbec0b4,
      0x76e7e32702c7ed68, 0x0f9fd45aa86baf4c, 0xcd2f13410778dc0b, 0x443748698e475f53,
      0x6f60121f2733b39a, 0x30d600fec9fc69d0, 0x268ce7ad647ad6e6, 0x5e8180bfcf522ec9,
      0x4de5bcd8a8b3edb2, 0xc4386d81eb00cdac, 0x8d499f946483a47f, 0x8aa6a7bc614f9755,
      0xda016ac7a60212dc, 0xe9c229ef35ac12d3, 0x9f4031fce9116504, 0x58bcdc3728fbcaf7}},
    {"scan_coherent", "fly_in",
     {0x8b6047a7dc848ea0, 0xb1cd23ac247a10fc, 0xefc2f6fc45f004c3, 0x4c2fb094dde51f39,
      0x2095a77249e78d09, 0xcef4d74514c63134, 0xb22ed5960aef47ba, 0x4d371f8eb6309e9e,
      0x4a49f22366b48805, 0x181b79c2f2ce2420, 0xf64407a4d60ce566, 0xdc6e989ff37c73f6,
      0xdc276fb8b4e805af, 0xcb3ba82ebbcf6efa, 0xb332cc14543c3e7c, 0x112ae68126d98749,
      0x34c0a0d7b6651c1f, 0x9c1bfafa3835deb3, 0x257cb4b62f658466, 0x9c27dd5ba7bfc50b,
      0xdfaf93991a5fa1fc, 0xb7f5390aebfe21b1, 0xbec2ce99f5ff2053, 0x75b6ad82f11b6d08,
      0x5af55ad32157542a, 0xb872e59bdffefd45, 0x08a9986ceff863bc, 0x6b2b927e7ff4115d,
      0x668a4bb19a83376f, 0xf0cf8b9ac6f399f2, 0xbe56a35ac6852791, 0x14ea25f48719c233,
      0x6631ffa0c8d035d8, 0xed093b3179f7ff20, 0x6ebf66f40b1049ca, 0x49eb3a45338dbad9,
      0xcd8b92ba719f0211, 0x9668e585c18f9016, 0x9a8e42334b534b66, 0x5b8dd5ac51827cfe,
      0xd3ee6f6e2e64255d, 0x64f3c7d132dcca19, 0x8115a2c66e751181, 0x9c02d901196760d4,
      0x1bec5581aa8bc798, 0x0f641c07f961931b, 0x60f3af07c2917083, 0x3114815628043cd6,
      0x475a03a421804e99, 0xc301aa2b460631ea, 0x55e0d33e24026924, 0xa8b7b061b5d36eb3,
      0xe29d51806526a1f7, 0x63b18dd59272d925, 0xa0bdd9f8d9c33580, 0x0ba38747836d73c3,
      0x2129bfb5f090cd5e, 0x6a7a35553efa53f3, 0x2b288b5f14e7eb4a, 0x2e6d879ba577a66a,
      0xd5d1b2e2fc558b4a, 0x8e7415c9813721aa, 0x0a695c628074d21a, 0xd003340c821e509f,
      0xae351cf623c0cb14, 0x5c81bbc91eb25345, 0xb859b38799705002, 0x277073d1254f3f8d,
      0xda91818e71ff037d, 0xab2623ea79af8479, 0x9a5b6522dd3c5392, 0xe653ec588d981b49,
      0x0a3659e97eb5e94e, 0xf7ef1b00f6278e6e, 0x8f30f1408faad4aa, 0x7ca585860b94b0bd,
      0x2162fac41080a55e, 0x3ab0ea983584a53f, 0xf247eca5e67d46f2, 0x43fd03f9826fdc26,
      0x0c26ea27bd8b4136, 0x1e7d47a0f4777f72, 0xa23621209605fa80, 0xc3858eb88e203fbb,
      0x050c7b85857ebce0, 0x65f598e6fd2dda1c, 0x25ae663952e692b8, 0x060c92f5f50cb751,
      0xc15cd94d8400fdf0, 0x454f8371f31e5799, 0x932de5585c890b06, 0x0ebeb92d80fb443e,
      0x3f112ce9844fb62c, 0x973a28c295c8ed86, 0x41383525aa5edc4c, 0x071e7132b7dcdf3b,
      0xd2c58f71ec0b8d50, 0x147ee5659938aa9c, 0x2200e694027e310b, 0x944d479a808e7c5c}},
    {"scan_coherent", "turning",
     {0xbab3ab2f848ade2e, 0x76ff0404b5b329b3, 0x7961e6c2ad9cbed5, 0x3e303357ab78cf44,
      0x1048be869e31809a, 0x9b7ee00be477373a, 0xb927cd6b9452c750, 0xe7a07a089d3eaa98,
      0xa18c9b20e2a4b4af, 0x0e7aae4fa07e1ba5, 0xae8e6fdf9fd6c6c8, 0x443748698e475f53,
      0xbfc6521d70d807a6, 0xe6b24d0d7f4fafa5, 0x113a468207cd7ce0, 0x22d41e38ccf45f5e,
      0x72e4fe8fbcba6fb1, 0x64a14624f844a01f, 0x7b49fe2040b6e3cf, 0xa04700a0e35a37d0,
      0xb49f6c2705965e5b, 0x95a8a1fb6a5daa65, 0x4c66d341a56f96aa, 0x58bcdc3728fbcaf7,
      0xcae265be1054117b, 0xe03e41113e74ca55, 0x0ecbc666aaedf8fc, 0x86094b0def46f4f3,
      0x2a48f2933b0034d6, 0x9d096a2dbc111cc3, 0x8e4bd6e930523d1d, 0x2b4818883ded9aa3,
      0x60a59b5597a49f25, 0x274a5d5a4cc61868, 0x6a340ef412e0c5d1, 0x7acbdcf438e9b482,
      0x09252cd8fd8d13f6, 0x50dbd37fdf24a894, 0xfc07533c95bd1abb, 0xe53417845a131920,
      0xa380df6cb916a2c6, 0x2f2a2191b0e8ae6c, 0x8ad2efc83013db2d, 0x4794ca048310c74a,
      0x0540061c7378431c, 0xc7bb582ca6945057, 0x61cf40310a559d8a, 0x7a5f53afe464122c}},
    {"scan_coherent", "mix",
     {0x8b6047a7dc848ea0, 0xb1cd23ac247a10fc, 0xefc2f6fc45f004c3, 0x4c2fb094dde51f39,
      0x2095a77249e78d09, 0xcef4d74514c63134, 0xb22ed5960aef47ba, 0x4d371f8eb6309e9e,
      0x4a49f22366b48805, 0x181b79c2f2ce2420, 0xf64407a4d60ce566, 0xdc6e989ff37c73f6,
      0xdc276fb8b4e805af, 0xcb3ba82ebbcf6efa, 0xb332cc14543c3e7c, 0x112ae68126d98749,
      0x34c0a0d7b6651c1f, 0x9c1bfafa3835deb3, 0x257cb4b62f658466, 0x9c27dd5ba7bfc50b,
      0xdfaf93991a5fa1fc, 0xb7f5390aebfe21b1, 0xbec2ce99f5ff2053, 0x75b6ad82f11b6d08,
      0x5af55ad32157542a, 0xb872e59bdffefd45, 0x08a9986ceff863bc, 0x6b2b927e7ff4115d,
      0x668a4bb19a83376f, 0xf0cf8b9ac6f399f2, 0xbe56a35ac6852791, 0x14ea25f48719c233,
      0x6631ffa0c8d035d8, 0xed093b3179f7ff20, 0x6ebf66f40b1049ca, 0x49eb3a45338dbad9,
      0xcd8b92ba719f0211, 0x9668e585c18f9016, 0x9a8e42334b534b66, 0x5b8dd5ac51827cfe,
      0xe216bc56da672340, 0x7770cb840b1e3e25, 0xe0cbfc00eaef0452, 0x226d7866ea0e94b5,
      0x3c1fdb7399cbb870, 0xdcc35ec6237edc05, 0x109101106c810a57, 0xcbb57ce9f5b38be6,
      0xb797c9cddaeac244, 0x1a2b3eb3730feb7e, 0x5d0eca7af6cc421e, 0x1dfffc23bb2a8722,
      0x732a78aea57a898d, 0x55db40b1edd57259, 0xe7290be3fc14a512, 0xc0c8439df3894825,
      0xa2e3486459bdc1fb, 0x372e4151704f7ac9, 0x4c77cb256526c3bb, 0x485c4422b01ebe0e,
      0x399179c24c5c1579, 0xba798d2a1e8b91cc, 0x8483900f39c26fad, 0x24ef36ba3e4911bb,
      0x09b44046dfc8fbc7, 0x8feca9d4cd2b98c8, 0xd4c40dd127a0431c, 0xc6b3efc600ad6e52,
      0x93ff39d6ea146178, 0x7aa639800ec724a7, 0xd240a201ce5b6427, 0x3735964adcce33b3,
      0x7c18e8163e53357f, 0x86aacb3d216f6a96, 0x75a8f9d0b69aad53, 0x0153c32fda52fa24,
      0xbb692e342ba7e2ba, 0x125fee891220e848, 0xd1553243ddb998cc}},
    {"scan_scattered", "whole",
     {0xf0dc9c8fdb411ee3, 0xb56567af503b3ba7, 0xc7e000941eeb7ecc, 0x58e7aa45a5b95b25,
      0xd6dd87f42332f1c2, 0x65969efac924fa02, 0x4ecfe2f380c407d5, 0xe1b3122438e34359,
      0x7e21f37a64fb464a, 0x00728544543aabbf, 0xa83582f24fc40f45, 0xda8f35af3a4645df,
      0x93f5ea8676e64e55, 0x1a104dc5f09c4af0, 0x3db24abdfaa5e139, 0xe5cf1875faf2c007,
      0x5e3501c0fd148ae4, 0x4574652eb0adc0fc, 0xce2ee0d9c8091929, 0xfbb9a7af1396f62a,
      0xab9ebfc51f0522d2, 0x089745d381bbee4e, 0x0028a4ba904c23a7, 0x963279891a4be1fb}},
    {"scan_scattered", "fly_in",
     {0x14be7b94f55199c8, 0xcd037f0088012044, 0x22ff2e4784370f43, 0x37c5d3f34026b91e,
      0x70a29ed9bcbb8dce, 0x47ad92c398e7d8d9, 0x7f3c085814d053a4, 0x61da75b8aac069ab,
      0xecace8883db51914, 0xb7699369a97ce108, 0x9009183ab089ac52, 0x62769ebad898b1e8,
      0x61eb3186a62dd251, 0xd4f6b482ed56c00a, 0xde1b0512c00cd223, 0x82ee36759fa39732,
      0xa6fa313385513df9, 0xc525910b2a765055, 0x77332504c74ceb09, 0xb220d55223786431,
      0x963b8e8408484b0e, 0x7396c8b7dd763374, 0xd36662b0e1bc1175, 0xab62ce52e031dbff,
      0x25ce81d5c3fd2de4, 0x6b10b02f25b97a62, 0xc206a08bd0a8441d, 0x46e69961e16ba1c2,
      0x8f8fb8f35fd3ed2b, 0x80f20b17aaff54e3, 0xd9e906977f955d79, 0x10adc854c0808857,
      0xde2ba70d4f943460, 0xc5738a5cb0e335a3, 0x68d543d1f6bfee74, 0xa554c7581763cf59,
      0xc55bf5a4b022e2ce, 0x37f4c28c68d781d6, 0x316ad763834293d4, 0x81e91f8f4d689356,
      0xb11cdbe6a9608f87, 0xd598829267b847d9, 0xfbe9e4b32a5724f4, 0x8e449306788fe948,
      0x0f8695cda23cf6b8, 0x99089429d59d432a, 0xa12c6934be0f52ef, 0xda83365be0b0cb9d,
      0x9f7c306f23b324db, 0x0bd8be4ee1e31d6e, 0xce204674d2ee6889, 0x64ea399216f7fc28,
      0x4f107a1c0b2bfa93, 0xef135f7150931e94, 0xbbbae15176ab6aea, 0x6299ee7197ce0e9e,
      0x20cefa543273c592, 0x522d84089bc4a7a1, 0xa9091dfce30a69f2, 0x93e6ebd4526c5ea3,
      0x549ae5f008b0a9c9, 0x21ee1a2a1a0e4e96, 0x193d9bfe16250db4, 0xc20c176f80724db2,
      0xf80cca88dd1fc6c8, 0x61400d0f48136c91, 0xb6f1fdef58cbbd76, 0xfadcecfbdaf9405b,
      0xd02e1fe1e423dc18, 0x79d73e7c96a63e43, 0xbac0812d6780794f, 0x93a72501751dd74b,
      0x96d3f41e75ec545a, 0x365fd9f34e935606, 0x50c8afc189949fd2, 0x83b258948235c739,
      0xe93c0d20378b8963, 0x826d434841052af4, 0x983fc105f6d121c6, 0xc02fd0d54015638b,
      0x1266cc6871f0d973, 0xfc84662d63e683dc, 0x2a8a91e4c2011923, 0x23692e7622d670fa,
      0x4aea5d7c1c85a601, 0x064325e89938a2b5, 0xf1878f692082c752, 0x0b24b4df57b7462b,
      0x3c7c6e5cbaa568b6, 0x862f67dc1d88af3f, 0x978bb0c4e6c9a76d, 0xd87ddf32defc74b0,
      0x7a16eb93d3d657bb, 0xfa82ce8b028d3ad1, 0x9c09800c307b0693, 0xc90737a8d801356a,
      0x9e63f9283abf4bff, 0x31283cbe27683742, 0x729641e68968420c, 0xe90981f2c16eede1}},
    {"scan_scattered", "turning",
     {0x3e1edd067c660f28, 0x30439e545c921011, 0x326f72d8e9a47da5, 0xa37a1993fd5129bd,
      0xa6776918b81d2728, 0xb384c8703f209a76, 0xb9765c23ba5ec3d4, 0xf49147639aac5ed9,
      0x417269a709b08c9e, 0xe8dc4105e3e892f8, 0xb4b9785be77ff3b2, 0xda8f35af3a4645df,
      0x9aafb45ca40ad3ef, 0x3d1924e5c3d31ce0, 0xe6b7cd40c9656ec4, 0xa201b480f0589a7e,
      0x44c7acf37d2928be, 0x1ffc02792e9ebf14, 0xd10177d50cb1d8c4, 0x17ec04a6a8155cb9,
      0xe06ae25044e90ad2, 0x21051299a89b3fe5, 0x3cf86c4d45e2cce9, 0x963279891a4be1fb,
      0xe068126fcff43092, 0x6238e9c6aa5d434a, 0xdc592cdf7c50bf56, 0x77fd6bafb1fd96e6,
      0x833200b42cad5ef9, 0x79ae8b50b0800a25, 0x92bb6feac74789d6, 0x70bd37977b97fa91,
      0x93c318d1579cf192, 0xcf141e1b320759bc, 0xf351911c369e1385, 0x239eec51625448e6,
      0x3a94e09f20bb5980, 0x6fa490a9fb5d90fc, 0x77656f1e1e14fa3c, 0x111eb404f42af823,
      0xa2159b5e8f9c9ef8, 0x4175299bd04d5a3c, 0x11b63fcbce357335, 0xbddeec637ebf3529,
      0xd4b5157a7ee2c963, 0xace9de5f387b7dbb, 0xb81ef6476211b06f, 0xa18e977000f08ae7}},
    {"scan_scattered", "mix",
     {0x14be7b94f55199c8, 0xcd037f0088012044, 0x22ff2e4784370f43, 0x37c5d3f34026b91e,
      0x70a29ed9bcbb8dce, 0x47ad92c398e7d8d9, 0x7f3c085814d053a4, 0x61da75b8aac069ab,
      0xecace8883db51914, 0xb7699369a97ce108, 0x9009183ab089ac52, 0x62769ebad898b1e8,
      0x61eb3186a62dd251, 0xd4f6b482ed56c00a, 0xde1b0512c00cd223, 0x82ee36759fa39732,
      0xa6fa313385513df9, 0xc525910b2a765055, 0x77332504c74ceb09, 0xb220d55223786431,
      0x963b8e8408484b0e, 0x7396c8b7dd763374, 0xd36662b0e1bc1175, 0xab62ce52e031dbff,
      0x25ce81d5c3fd2de4, 0x6b10b02f25b97a62, 0xc206a08bd0a8441d, 0x46e69961e16ba1c2,
      0x8f8fb8f35fd3ed2b, 0x80f20b17aaff54e3, 0xd9e906977f955d79, 0x10adc854c0808857,
      0xde2ba70d4f943460, 0xc5738a5cb0e335a3, 0x68d543d1f6bfee74, 0xa554c7581763cf59,
      0xc55bf5a4b022e2ce, 0x37f4c28c68d781d6, 0x316ad763834293d4, 0x81e91f8f4d689356,
      0x1d6f1e934e9c8aa2, 0xcec37101e1b045c4, 0xbe09ecab2ec5d34a, 0x61e071d6002f37da,
      0x203ed9bad111c470, 0x86f458bc83ad3e91, 0x621f459572f2f487, 0x054e2cc94abd9397,
      0x7f1e58c6490a2c48, 0xf9f946429730b071, 0xc1ac1c879fc40f40, 0x4b09d27e06617062,
      0xee13621f3b8c845b, 0x07975e21bb849d27, 0x993ecb6549b1beb8, 0xe53c2eb08e23d83f,
      0xd467257fd06299a3, 0xc1445e4f5a6b2b6b, 0x91c4af5cbe4895d2, 0xbf94dd27cbb6d8cc,
      0x029103b825afd0a9, 0xf721671698fbc634, 0x76069c96870e208f, 0xcc233e737f6bd383,
      0xf0dfcc8f7ca8fc76, 0x63564b89f4da6f1e, 0xb33c57d4f34bf97f, 0x348d3e6d7dc4e664,
      0xb971ffba7f186855, 0x0c3afa5be02bafaf, 0x1ae68efc7dd94d33, 0xe1cd5703f2abe82a,
      0x2bf0c092fdd54c66, 0xfd2dc2275c6bcdd0, 0x2b60f8e988f4358b, 0xeda64da4dda954ee,
      0xa29f84520db99dc6, 0xd45985b324fa4438, 0x9453750a43cc5d0f}},
};
// clang-format on

struct ScanCase {
    TriangleOrder order;
    // Held by value, but its two pointers refer to string literals, so copies of a case stay valid
    // for the whole run.
    ScanScript script;
};

// Crosses the two orders with the four scripts into eight cases, one for each entry of SCAN_PINS.
// A script added to SCRIPTS therefore needs two new entries, or its cases fail for want of pins.
std::vector<ScanCase> allCases() {
    std::vector<ScanCase> cases;
    for (TriangleOrder order : {TriangleOrder::Coherent, TriangleOrder::Scattered})
        for (const ScanScript& script : SCRIPTS) cases.push_back({order, script});
    return cases;
}

// Compares characters, not pointers, and returns null when the pair has no entry. The result
// points into the constant table, so nobody has to free it.
const Pinned* findPins(const std::string& mesh, const std::string& script) {
    for (const Pinned& p : SCAN_PINS)
        if (mesh == p.mesh && script == p.script) return &p;
    return nullptr;
}

// Unset, empty and exactly "0" all count as off; any other text, even "no", counts as on. The null
// test must come first, as a std::string can't be built from a null pointer.
bool envSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value && std::string(value) != "0";
}

class ScanFrames : public testing::TestWithParam<ScanCase> {};

// Plays one script on one mesh and checks it in two independent ways. Inside the loop, frames are
// compared with the reference, which tells whether the drawing is right; after it, the hashes are
// compared with the pins, which tells whether the picture changed even if drawing and reference
// changed together.
TEST_P(ScanFrames, MatchTheReferenceAndTheirHashes) {
    const ScanCase& c = GetParam();
    const std::string mesh = scanMeshName(c.order);
    KeyScript script;
    // The parser's returned text must be empty; if it isn't, the assertion prints it and stops
    // before the half-read script is played.
    ASSERT_EQ(parseKeyScript(c.script.keys, script), "");
    ASSERT_TRUE(loadScan(c.order));
    SDL_Surface* surface = createOffscreenSurface();
    ASSERT_NE(surface, nullptr);
    // hashFrame, compareWithReference and the memset below treat the surface as one unbroken
    // array. With padded rows they would read the wrong pixels from the second row on.
    ASSERT_EQ(surface->pitch, SCREEN_WIDTH * 4);

    const char* dumpDir = std::getenv("IFSVIEW_SCAN_DUMP");
    std::vector<uint64_t> hashes;
    // Filled by the callback and reported after the loop, so a wrong frame doesn't keep the later
    // ones from being hashed and compared.
    std::vector<std::string> mismatches;
    // Shared by all frames of the script, which is why it is cleared before each use.
    ReferenceFrame reference;
    // The callback runs once for each frame, with frames numbered from 1. It captures by reference
    // and works on the surface and depth buffer as that frame left them.
    runScriptedLoop(script, script.totalCount, surface, [&](uint64_t frame) {
        // The hash and the PNG have to come before the comparison, because the plain build further
        // down draws over both the surface and g_depthBuffer.
        hashes.push_back(hashFrame(surface));
        if (dumpDir && *dumpDir)
            writePngFile(std::string(dumpDir) + "/" + mesh + "-" + c.script.name + "-" +
                             std::to_string(frame) + ".png",
                         surface);
        // The first and the last frame are compared whatever the step. With a step of 10 and 24
        // frames these are 1, 11, 21 and 24. The return leaves the callback only; the script goes
        // on.
        if ((frame - 1) % SCAN_COMPARE_EVERY != 0 && frame != script.totalCount) return;
        // Background cells are compared too, so the reference must start from the same black
        // pixels and cleared depth as a drawn frame.
        std::fill(reference.pixels.begin(), reference.pixels.end(), 0u);
        std::fill(reference.depth.begin(), reference.depth.end(), DEPTH_CLEAR);
        referenceMesh(reference, *g_mesh, g_light->position);
        // Compares whatever the surface and depth buffer hold at the moment of the call. It is
        // therefore called once for the viewer's own drawing and again after the plain build has
        // replaced it, both times against the same reference.
        auto record = [&](const char* build) {
            const Difference d = compareWithReference(surface, reference);
            if (d.cells)
                mismatches.push_back(std::string(build) + " build, frame " + std::to_string(frame) +
                                     ": " + std::to_string(d.cells) + " cells differ, first at (" +
                                     std::to_string(d.firstX) + ", " + std::to_string(d.firstY) + ")");
        };
        const RasterKernel& kernel = rasterKernel();
        record(kernel.name);
        // Compared by address. If the viewer already draws with the plain kernel, its frame has
        // just been checked and a second drawing would show nothing new.
        if (&kernel != &raster_plain::KERNEL) {
            // The plain build on the same camera-space vertices, in the order the frame
            // was drawn in.
            RasterTarget target = rasterTarget(surface, g_depthBuffer);
            // Depth and pixels must both be cleared first. Otherwise the cells left by the
            // viewer's drawing would take part in the depth test, and would hide triangles that
            // the plain build fails to draw.
            raster_plain::KERNEL.clearDepthCells(target, DEPTH_CLEAR);
            std::memset(surface->pixels, 0, static_cast<size_t>(DEPTH_CELLS) * 4);
            // One entry for each depth cell. Being static, it is allocated once and serves every
            // compared frame of every case.
            static std::vector<uint32_t> owners(DEPTH_CELLS);
            target.depthOwners = owners.data();
            raster_plain::KERNEL.drawMeshInDrawingOrder(target, *g_mesh, g_light->position);
            record("plain");
        }
    });
    // Cleared before the surface is freed, so that the global doesn't keep pointing at released
    // memory into the next test.
    g_screen = nullptr;
    SDL_FreeSurface(surface);

    for (const std::string& m : mismatches) ADD_FAILURE() << mesh << " " << c.script.name << ", " << m;

    // Printing returns before the pins are looked up, so it also works for a new script that has
    // no entry yet. Mismatches with the reference have already been reported above, so a wrong
    // drawing still fails while its hashes are being printed.
    if (envSet("IFSVIEW_SCAN_PRINT")) {
        std::string entry = std::string("    {\"") + mesh + "\", \"" + c.script.name + "\",\n     {";
        for (size_t i = 0; i < hashes.size(); ++i) {
            // The longest text is 18 characters of number and 8 of separator, 27 bytes with the
            // terminator.
            char text[40];
            // The width of 16 keeps leading zeros, so the columns line up. A line ends after every
            // fourth hash, but the last one closes the entry instead, even when it is a fourth
            // one, as entry 23 of 24 is.
            std::snprintf(text, sizeof text, "0x%016" PRIx64 "%s", hashes[i],
                          i + 1 == hashes.size() ? "}},\n" : (i % 4 == 3 ? ",\n      " : ", "));
            entry += text;
        }
        std::fputs(entry.c_str(), stdout);
        return;
    }
    const Pinned* pins = findPins(mesh, c.script.name);
    // Fatal, because the pointer is dereferenced in the next statement.
    ASSERT_NE(pins, nullptr) << "no pinned hashes for " << mesh << " " << c.script.name;
    // Fatal as well: the loop below indexes both lists with one counter and would run past the end
    // of a shorter pinned list.
    ASSERT_EQ(pins->frames.size(), hashes.size()) << "the script's length changed";
    // These checks don't stop the test, so one run lists every changed frame and shows where in
    // the script a change begins.
    for (size_t i = 0; i < hashes.size(); ++i)
        EXPECT_EQ(hashes[i], pins->frames[i]) << mesh << " " << c.script.name << " frame " << i + 1
                                              << " changed";
}

// The generator gives names such as scan_coherent_fly_in. GoogleTest needs them unique and free of
// spaces and punctuation, so script names should keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Scripts, ScanFrames, testing::ValuesIn(allCases()),
                         [](const testing::TestParamInfo<ScanCase>& info) {
                             return scanMeshName(info.param.order) + "_" + info.param.script.name;
                         });

// ---- The meshes keep the shape the guard relies on ----

class ScanMeshes : public testing::TestWithParam<TriangleOrder> {};

TEST_P(ScanMeshes, AreClosedAndWoundOneWay) {
    // Every edge is used once in each direction: closed surfaces, outside faces all wound
    // alike, so that from any camera exactly the near side of each blob faces it.
    const IfsModel& model = scanModel(GetParam());
    // The lower limit also keeps the edge check meaningful: a model without triangles has no
    // edges, and so none unmatched.
    EXPECT_GE(model.triangles.size(), 50000u);
    EXPECT_LE(model.triangles.size(), 150000u);
    // The key holds the start vertex in the high 32 bits and the end vertex in the low 32. The
    // edge from 5 to 7 is 0x0000000500000007, and the index (k + 1) % 3 closes each triangle with
    // the edge from its last corner to its first.
    std::unordered_map<uint64_t, int> directedEdges;
    for (const auto& t : model.triangles)
        for (int k = 0; k < 3; ++k)
            ++directedEdges[static_cast<uint64_t>(t[k]) << 32 | static_cast<uint32_t>(t[(k + 1) % 3])];
    int unmatched = 0;
    for (const auto& [edge, count] : directedEdges) {
        // Swaps the two halves, so 0x0000000500000007 becomes 0x0000000700000005. Triangles (5, 7,
        // 9) and (7, 5, 8) share that edge in opposite directions, as neighbours wound alike do.
        const uint64_t reverse = edge >> 32 | edge << 32;
        const auto found = directedEdges.find(reverse);
        // A missing reverse means a hole in the surface. A count above 1 means that two triangles
        // run along the edge the same way, through opposite winding, a repeated triangle or a
        // third face on the edge.
        unmatched += count != 1 || found == directedEdges.end() || found->second != 1;
    }
    EXPECT_EQ(unmatched, 0);
}

TEST_P(ScanMeshes, ScatteredOrderIsDrawnInADrawingOrder) {
    // The frames above then guard both ways of drawing: the scattered mesh's frames are
    // drawn in a drawing order, the coherent one's in index order.
    ASSERT_TRUE(loadScan(GetParam()));
    // Comparing two truth values tests both directions: the scattered mesh must have a drawing
    // order and the coherent one must not. If either changed sides, one way of drawing would go
    // without frames.
    EXPECT_EQ(hasDrawingOrder(*g_mesh), GetParam() == TriangleOrder::Scattered);
}

// Draws the starting view once, with no keys played, and measures it twice: from the depth buffer
// for how much of the screen is covered and where, then from the camera-space triangles for their
// size and overlap.
TEST_P(ScanMeshes, LookLikeAScanFromTheStart) {
    ASSERT_TRUE(loadScan(GetParam()));
    SDL_Surface* surface = createOffscreenSurface();
    ASSERT_NE(surface, nullptr);
    g_screen = surface;
    // Has to come before the measurements, which read the depth cells and camera-space vertices
    // that belong to this frame.
    drawFrame(surface);

    // Seen whole: nothing drawn on the frame's border.
    int drawn = 0, onBorder = 0;
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            // Depth decides, not colour, because a face shaded to black couldn't be told from the
            // background.
            const bool isDrawn = g_depthBuffer[y * SCREEN_WIDTH + x] != DEPTH_CLEAR;
            drawn += isDrawn;
            onBorder += isDrawn && (x == 0 || y == 0 || x == SCREEN_WIDTH - 1 || y == SCREEN_HEIGHT - 1);
        }
    }
    g_screen = nullptr;
    SDL_FreeSurface(surface);
    EXPECT_EQ(onBorder, 0);
    EXPECT_GT(drawn, 60000);

    // Small front faces, several layers of them over the drawn pixels.
    const Mesh& mesh = *g_mesh;
    // Only faces turned to the viewer are entered, including those hidden behind nearer layers,
    // since it is the hidden ones that make the overlap measurable.
    std::vector<double> areas;
    double frontArea = 0.0;
    // Corners are stored as one flat list of indices, three to a triangle, so triangle 2 uses
    // entries 6, 7 and 8.
    for (uint32_t i = 0; i < mesh.triangleCount; ++i) {
        const Vector3* c[3];
        for (int k = 0; k < 3; ++k) c[k] = &mesh.cameraVertices[mesh.triangles[3 * i + k]];
        if (!facesViewer(*c[0], *c[1], *c[2])) continue;
        double sx[3], sy[3];
        for (int k = 0; k < 3; ++k) {
            // Pixel units measured from the optical axis. The offset to the screen centre is left
            // out because the area uses only differences, in which it would cancel.
            sx[k] = c[k]->x / c[k]->z * FOCAL_LENGTH;
            sy[k] = c[k]->y / c[k]->z * FOCAL_LENGTH;
        }
        // Half the cross product of two sides. Corners (0, 0), (4, 0) and (0, 3) give |4 * 3 - 0 *
        // 0| / 2 = 6. The absolute value makes the sign of the winding irrelevant.
        const double area =
            std::abs((sx[1] - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (sy[1] - sy[0])) / 2.0;
        areas.push_back(area);
        frontArea += area;
    }
    std::sort(areas.begin(), areas.end());
    // With an even count this is the upper of the two middle values, entry 2 of 4; with so many
    // triangles the difference doesn't matter.
    const double median = areas[areas.size() / 2];
    EXPECT_GE(median, 2.0);
    EXPECT_LE(median, 20.0);
    // The average number of front faces over a drawn pixel: 200000 px of front area over 80000
    // drawn pixels would be 2.5. A single layer gives about 1, so the limit fails if the layers
    // are lost or no longer overlap.
    const double depthComplexity = frontArea / drawn;
    EXPECT_GT(depthComplexity, 2.0);
    std::printf("front faces %zu, median area %.2f px, drawn %d px, depth complexity %.2f\n",
                areas.size(), median, drawn, depthComplexity);
}

// Runs each mesh check on both orders, since the frame test draws both and relies on the same
// properties in each.
INSTANTIATE_TEST_SUITE_P(Orders, ScanMeshes,
                         testing::Values(TriangleOrder::Coherent, TriangleOrder::Scattered),
                         [](const testing::TestParamInfo<TriangleOrder>& info) {
                             return scanMeshName(info.param);
                         });

}  // namespace
