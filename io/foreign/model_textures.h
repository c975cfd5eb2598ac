// The colour a material takes from its texture when it has none of its own (the rules are
// written down in docs/look.md): the image decoded in the import's child by SDL_image,
// from the bytes the parent's broker handed over or from the scene itself (an embedded
// texture), then sampled at the nearest texel with the coordinates wrapped. A texture that
// cannot be had leaves its material without a colour, and a note says why.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct aiScene;

// The most pixels a texture may have, and all of a model's together; a larger one is not
// decoded.
constexpr uint64_t MAX_TEXTURE_PIXELS = uint64_t{1} << 26;

struct Texture {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> texels;  // packed 0xRRGGBB, row by row from the top

    // The texel nearest to (u, v), v upwards, both wrapped into [0, 1).
    uint32_t sample(double u, double v) const;
    // Each channel's mean over every texel, truncated.
    uint32_t mean() const;
};

// An image's bytes (PNG, JPEG, BMP, or TGA when formatHint says so, in any case) as a
// texture; false with the reason when they are none of these, broken, or of more than
// maxPixels pixels.
bool decodeTexture(const std::string& bytes, const std::string& formatHint, Texture& texture,
                   std::string& reason, uint64_t maxPixels = MAX_TEXTURE_PIXELS);

// Reads a file a model names: its bytes, or false with why not.
using TextureFileReader = std::function<bool(const std::string& name, std::string& bytes, std::string& reason)>;

// The textures of a scene's materials (base colour, else diffuse), each read and decoded
// once, when first asked for, at most maxPixels pixels of them together.
class MaterialTextures {
public:
    MaterialTextures(const aiScene& scene, TextureFileReader readFile, uint64_t maxPixels = MAX_TEXTURE_PIXELS);

    // The texture of the material, or null: it names none, or it cannot be had.
    const Texture* of(unsigned materialIndex);
    // Why textures named could not be had, "; " between them; "" when none failed.
    const std::string& notes() const { return notes_; }

private:
    const aiScene& scene_;
    TextureFileReader readFile_;
    std::map<unsigned, const Texture*> materials_;               // null: none to be had
    std::map<std::string, std::unique_ptr<Texture>> byName_;  // null: cannot be had
    uint64_t maxPixels_;
    uint64_t pixelsKept_ = 0;
    std::string notes_;
};
