// Fuzz target: a texture's decoding (io/foreign/model_textures.h) on arbitrary bytes. The
// input's first byte chooses the name's hint (odd: a TGA file), the rest are the image.
// Beyond the sanitizers it checks that
//   - a refusal gives its reason, and a picture is within the cap and has every texel;
//   - sampling anywhere, wrapped or not a number, stays inside the picture.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "io/foreign/model_textures.h"

namespace {

// Pictures larger than this are refused before they are decoded: the decoder's work on a
// large one takes the fuzzer's time, not its reach.
constexpr uint64_t FUZZ_MAX_PIXELS = uint64_t{1} << 20;

void fail(const char* what) {
    std::fprintf(stderr, "fuzz_texture: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string hint = data[0] & 1 ? "tga" : "";
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    Texture texture;
    std::string reason;
    if (!decodeTexture(bytes, hint, texture, reason, FUZZ_MAX_PIXELS)) {
        if (reason.empty()) fail("a refusal without a reason");
        return 0;
    }
    if (texture.width == 0 || texture.height == 0 ||
        uint64_t{texture.width} * texture.height > FUZZ_MAX_PIXELS ||
        texture.texels.size() != size_t{texture.width} * texture.height)
        fail("a picture of the wrong size");
    for (const double u : {0.0, 0.5, 1.0, -0.25, 1e30, -1e-30, double{NAN}, double{INFINITY}})
        (void)texture.sample(u, -u);  // out of range, the sanitizers say so
    (void)texture.mean();
    return 0;
}
