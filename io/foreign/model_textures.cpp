/*
 * Turns the images that a scene's materials name into packed RGB texels. A lookup goes from
 * material number to texture name to bytes, which come from the scene itself or through the
 * caller's reader. decodeTexture then tells the format, weighs the size in the header against the
 * pixel budget, decodes with SDL_image and copies the pixels out. MaterialTextures remembers the
 * outcome per material and per name, failures included, and takes each kept picture off the budget
 * left for the next. Colours are later drawn from the finished texels, one at a coordinate or the
 * mean of all.
 */
#include "io/foreign/model_textures.h"

#include <SDL_image.h>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "scene/mesh_look.h"

namespace {

// Goes through unsigned char because a plain char may be signed: byte 0xFF would then widen to
// 0xFFFFFFFF and spoil the shifts and ors of the readers below. None of these compares at with the
// size, so headerSize tests the length before it reads.
uint32_t byteAt(const std::string& bytes, size_t at) { return static_cast<unsigned char>(bytes[at]); }
uint32_t bigEndian16(const std::string& b, size_t at) { return byteAt(b, at) << 8 | byteAt(b, at + 1); }
uint32_t bigEndian32(const std::string& b, size_t at) { return bigEndian16(b, at) << 16 | bigEndian16(b, at + 2); }
uint32_t littleEndian16(const std::string& b, size_t at) { return byteAt(b, at) | byteAt(b, at + 1) << 8; }
uint32_t littleEndian32(const std::string& b, size_t at) {
    return littleEndian16(b, at) | littleEndian16(b, at + 2) << 16;
}

enum class ImageKind { None, Png, Jpeg, Bmp, Tga };

// The leading bytes win over the hint, so PNG data under a .tga name is still decoded as PNG. TGA
// has no signature at its start to test, so it alone rests on the hint.
ImageKind kindOf(const std::string& bytes, const std::string& formatHint) {
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0) return ImageKind::Png;
    if (bytes.size() >= 3 && std::memcmp(bytes.data(), "\xff\xd8\xff", 3) == 0) return ImageKind::Jpeg;
    if (bytes.size() >= 2 && std::memcmp(bytes.data(), "BM", 2) == 0) return ImageKind::Bmp;
    std::string hint = formatHint;
    for (char& c : hint) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return hint == "tga" ? ImageKind::Tga : ImageKind::None;
}

// The size the image's header gives, read before the decoder is let at it, so that a small
// file cannot make it allocate a huge picture; false when the header does not say.
bool headerSize(const std::string& b, ImageKind kind, uint64_t& width, uint64_t& height) {
    switch (kind) {
        case ImageKind::Png:
            // Both sides are 4-byte numbers from byte 16 on, so 24 bytes must be there.
            if (b.size() < 24) return false;
            width = bigEndian32(b, 16);
            height = bigEndian32(b, 20);
            return true;
        case ImageKind::Bmp: {
            if (b.size() < 26) return false;
            // A header of 12 bytes keeps its sides as 16-bit numbers; with other lengths they are
            // read as signed 32-bit ones, the second ending at byte 26.
            if (littleEndian32(b, 14) == 12) {
                width = littleEndian16(b, 18);
                height = littleEndian16(b, 20);
                return true;
            }
            const int32_t w = static_cast<int32_t>(littleEndian32(b, 18));
            const int32_t h = static_cast<int32_t>(littleEndian32(b, 22));
            // A BMP may give a negative height for rows stored from the top, so the magnitude is
            // what counts. Widening to 64 bits comes before abs because -2147483648 has no
            // positive int32_t counterpart.
            width = static_cast<uint64_t>(std::abs(static_cast<int64_t>(w)));
            height = static_cast<uint64_t>(std::abs(static_cast<int64_t>(h)));
            return true;
        }
        case ImageKind::Tga:
            if (b.size() < 18) return false;
            width = littleEndian16(b, 12);
            height = littleEndian16(b, 14);
            return true;
        case ImageKind::Jpeg: {
            // The segments up to the first frame header (SOF0 to SOF15 but DHT, JPG, DAC).
            size_t at = 2;
            while (at + 4 <= b.size()) {
                if (byteAt(b, at) != 0xFF) return false;
                const uint32_t marker = byteAt(b, at + 1);
                // Fill bytes of 0xFF may stand before a marker; moving on by one lets the last of
                // them pair with the marker's code.
                if (marker == 0xFF) {
                    ++at;
                    continue;
                }
                const uint32_t length = bigEndian16(b, at + 2);
                if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
                    // After the marker and the length come one byte of precision, then height and
                    // width of two bytes each: hence +5 and +7, and 9 bytes in all.
                    if (at + 9 > b.size()) return false;
                    height = bigEndian16(b, at + 5);
                    width = bigEndian16(b, at + 7);
                    return true;
                }
                if (length < 2) return false;
                // length counts its own two bytes but not the marker's two: a segment at 2 with
                // length 16 puts the next marker at 2 + 2 + 16 = 20.
                at += 2 + length;
            }
            return false;
        }
        case ImageKind::None:
            break;
    }
    return false;
}

std::string tooLarge(uint64_t width, uint64_t height, uint64_t maxPixels) {
    return "too large: " + std::to_string(width) + " x " + std::to_string(height) + " pixels (at most " +
           std::to_string(maxPixels) + ")";
}

// The raw value in the surface's own format, a palette index or packed channels, which SDL_GetRGB
// turns into a colour. Rows start pitch bytes apart, which may be more than the pixels of a row
// fill. The 2 and 4-byte values are copied with memcpy because p need not be aligned for them.
uint32_t pixelAt(const SDL_Surface& surface, int x, int y) {
    const Uint8* p = static_cast<const Uint8*>(surface.pixels) + static_cast<size_t>(y) * surface.pitch +
                     static_cast<size_t>(x) * surface.format->BytesPerPixel;
    switch (surface.format->BytesPerPixel) {
        case 1:
            return *p;
        case 2: {
            Uint16 value;
            std::memcpy(&value, p, 2);
            return value;
        }
        // The three bytes are joined in the machine's own order, since the format's channel masks
        // apply to a native integer.
        case 3:
#if SDL_BYTEORDER == SDL_BIG_ENDIAN
            return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
#else
            return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
#endif
        default: {
            Uint32 value;
            std::memcpy(&value, p, 4);
            return value;
        }
    }
}

// The texel at a coordinate wrapped into [0, 1) of a side of size texels; a coordinate
// that is not finite wraps to 0.
uint32_t texelIndex(double coordinate, uint32_t size) {
    // Subtracting the floor wraps negatives too: -0.25 becomes 0.75, texel 3 of 4. Infinity and
    // NaN give NaN, which fails every ordering test, so the next line asks for "not >= 0" where "<
    // 0" would let it through.
    double wrapped = coordinate - std::floor(coordinate);
    if (!(wrapped >= 0.0)) wrapped = 0.0;
    const double scaled = std::trunc(wrapped * static_cast<double>(size));
    // A tiny negative such as -1e-20 wraps to exactly 1.0 by rounding, which would name the texel
    // after the last one.
    return scaled >= static_cast<double>(size) ? size - 1 : static_cast<uint32_t>(scaled);
}

// The part after the last dot with its case kept, as kindOf lowers it. A name without a dot gives
// "", which hints at nothing.
std::string lowerExtensionOf(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? "" : name.substr(dot + 1);
}

}  // namespace

uint32_t Texture::sample(double u, double v) const {
    const uint32_t column = texelIndex(u, width);
    // Rows are stored from the top while v rises from the bottom, so the row is counted back from
    // the last: with height 4, v = 0.25 is texel 1 from below, row 4 - 1 - 1 = 2.
    const uint32_t row = height - 1 - texelIndex(v, height);
    return texels[static_cast<size_t>(row) * width + column];
}

uint32_t Texture::mean() const {
    // 2^26 texels of 255 add up to nearly 2^34, more than 32 bits hold.
    uint64_t sums[3] = {0, 0, 0};
    for (const uint32_t texel : texels) {
        sums[0] += redOf(texel);
        sums[1] += greenOf(texel);
        sums[2] += blueOf(texel);
    }
    const uint64_t count = texels.size();
    return packRgb(static_cast<uint32_t>(sums[0] / count), static_cast<uint32_t>(sums[1] / count),
                   static_cast<uint32_t>(sums[2] / count));
}

// texture is written only after the decoded picture has passed its checks; on false it is as the
// caller left it.
bool decodeTexture(const std::string& bytes, const std::string& formatHint, Texture& texture,
                   std::string& reason, uint64_t maxPixels) {
    const ImageKind kind = kindOf(bytes, formatHint);
    if (kind == ImageKind::None) {
        reason = "not a PNG, JPEG, BMP or TGA image";
        return false;
    }
    uint64_t width = 0, height = 0;
    // A header that does not tell its size is no refusal: the decoder is tried all the same and
    // the size of its picture is tested afterwards. Each side is below 2^32, so the product fits
    // 64 bits.
    if (headerSize(bytes, kind, width, height) && width * height > maxPixels) {
        reason = tooLarge(width, height, maxPixels);
        return false;
    }
    // The stream reads straight from bytes without a copy, and its length is an int, hence the
    // cap.
    SDL_RWops* source = SDL_RWFromConstMem(bytes.data(), static_cast<int>(std::min<size_t>(bytes.size(), INT32_MAX)));
    if (!source) {
        reason = "cannot be read";
        return false;
    }
    SDL_Surface* surface = nullptr;
    switch (kind) {
        case ImageKind::Png: surface = IMG_LoadPNG_RW(source); break;
        case ImageKind::Jpeg: surface = IMG_LoadJPG_RW(source); break;
        case ImageKind::Bmp: surface = IMG_LoadBMP_RW(source); break;
        case ImageKind::Tga: surface = IMG_LoadTGA_RW(source); break;
        case ImageKind::None: break;
    }
    // These loaders leave the stream open, so it is closed here whether or not a surface came
    // back.
    SDL_RWclose(source);
    if (!surface) {
        reason = std::string("cannot be decoded: ") + IMG_GetError();
        return false;
    }
    // The decoder's picture is checked as any input is: a broken file has been seen to give
    // one whose rows are shorter than its width.
    bool ok = surface->w > 0 && surface->h > 0 && surface->pixels && surface->format &&
              surface->format->BytesPerPixel >= 1 && surface->format->BytesPerPixel <= 4 &&
              surface->pitch >= surface->w * surface->format->BytesPerPixel;
    if (!ok) {
        reason = "cannot be decoded: a picture without its pixels";
    } else if (static_cast<uint64_t>(surface->w) * static_cast<uint64_t>(surface->h) > maxPixels) {
        reason = tooLarge(static_cast<uint64_t>(surface->w), static_cast<uint64_t>(surface->h), maxPixels);
        ok = false;
    }
    if (ok) {
        texture.width = static_cast<uint32_t>(surface->w);
        texture.height = static_cast<uint32_t>(surface->h);
        texture.texels.clear();
        texture.texels.reserve(static_cast<size_t>(texture.width) * texture.height);
        SDL_LockSurface(surface);
        for (int y = 0; y < surface->h; ++y)
            for (int x = 0; x < surface->w; ++x) {
                Uint8 r = 0, g = 0, b = 0;
                const uint32_t pixel = pixelAt(*surface, x, y);
                // An index past the palette's colours is black rather than a read past them.
                const SDL_Palette* palette = surface->format->palette;
                if (!palette || (palette->colors && pixel < static_cast<uint32_t>(palette->ncolors)))
                    SDL_GetRGB(pixel, surface->format, &r, &g, &b);
                texture.texels.push_back(packRgb(r, g, b));
            }
        SDL_UnlockSurface(surface);
    }
    // Reached for a refused picture as well, so that it is freed too.
    SDL_FreeSurface(surface);
    return ok;
}

// The scene is held by reference and read on later calls of of, so it must outlive this object.
MaterialTextures::MaterialTextures(const aiScene& scene, TextureFileReader readFile, uint64_t maxPixels)
    : scene_(scene), readFile_(std::move(readFile)), maxPixels_(maxPixels) {}

// The texture returned belongs to byName_ and lives as long as this object, since a filled entry
// is neither replaced nor removed.
const Texture* MaterialTextures::of(unsigned materialIndex) {
    const auto known = materials_.find(materialIndex);
    if (known != materials_.end()) return known->second;
    // operator[] enters null at once, so each early return below leaves a remembered "none" for
    // this material.
    const Texture*& found = materials_[materialIndex];
    if (materialIndex >= scene_.mNumMaterials || !scene_.mMaterials || !scene_.mMaterials[materialIndex])
        return nullptr;
    const aiMaterial& material = *scene_.mMaterials[materialIndex];
    aiString path;
    if (material.GetTexture(aiTextureType_BASE_COLOR, 0, &path) != AI_SUCCESS &&
        material.GetTexture(aiTextureType_DIFFUSE, 0, &path) != AI_SUCCESS)
        return nullptr;
    const std::string name(path.C_Str());
    if (name.empty()) return nullptr;
    // Materials that share a texture share its reading, and its note.
    if (const auto read = byName_.find(name); read != byName_.end()) return found = read->second.get();
    // Entered as null before any reading, so a name that fails is neither read nor noted a second
    // time.
    std::unique_ptr<Texture>& texture = byName_[name];
    // Every texture's pixels count against one cap, so that many small files cannot make
    // many large pictures.
    const uint64_t left = maxPixels_ - pixelsKept_;
    std::string reason;
    auto decoded = std::make_unique<Texture>();
    bool ok = false;
    if (const aiTexture* embedded = scene_.GetEmbeddedTexture(name.c_str())) {
        if (embedded->mHeight == 0) {
            // Compressed: mWidth bytes of a file in memory.
            const std::string bytes(reinterpret_cast<const char*>(embedded->pcData), embedded->mWidth);
            ok = embedded->pcData && decodeTexture(bytes, embedded->achFormatHint, *decoded, reason, left);
        } else if (static_cast<uint64_t>(embedded->mWidth) * embedded->mHeight > left) {
            reason = tooLarge(embedded->mWidth, embedded->mHeight, left);
        } else if (embedded->pcData) {
            decoded->width = embedded->mWidth;
            decoded->height = embedded->mHeight;
            const size_t count = static_cast<size_t>(embedded->mWidth) * embedded->mHeight;
            for (size_t i = 0; i < count; ++i)
                decoded->texels.push_back(packRgb(embedded->pcData[i].r, embedded->pcData[i].g, embedded->pcData[i].b));
            ok = true;
        }
        if (!ok && reason.empty()) reason = "an embedded texture without its data";
    } else if (name[0] == '*') {
        reason = "no such embedded texture";
    } else {
        std::string bytes;
        ok = readFile_ && readFile_(name, bytes, reason) &&
             decodeTexture(bytes, lowerExtensionOf(name), *decoded, reason, left);
    }
    if (!ok) {
        // The "beside" words tell a picture that found too little room left from one measured
        // against the whole cap.
        notes_ += std::string(notes_.empty() ? "" : "; ") + "texture '" + name + "' " + reason +
                  (left < maxPixels_ && reason.rfind("too large", 0) == 0 ? " beside the textures read before it" : "") +
                  ": its material has no colour";
        return nullptr;
    }
    // Counted before the move below empties decoded.
    pixelsKept_ += decoded->texels.size();
    texture = std::move(decoded);
    return found = texture.get();
}
