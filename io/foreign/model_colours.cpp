/*
 * Picks one packed colour for each triangle or point of an imported model. For each mesh the
 * sources are tried in a fixed order: vertex colours, then a colour its material gives, then the
 * material's texture. Both list functions walk the meshes, faces and vertices in the order the
 * model builder does, so an entry's position in the list is the number of its triangle or point. A
 * list in which no mesh had a source comes back empty.
 */
#include "io/foreign/model_colours.h"

#include <assimp/material.h>
#include <assimp/scene.h>

#include <cstring>

#include "io/foreign/model_textures.h"
#include "scene/mesh_look.h"

uint8_t channelByte(float value) {
    // Written as a negation so that NaN, which fails every comparison, also becomes 0 and never
    // reaches the cast.
    if (!(value > 0.0f)) return 0;
    if (value >= 1.0f) return 255;
    // Adding 0.5 before the cast truncates rounds to nearest: 0.5 gives 127.5, then 128.
    return static_cast<uint8_t>(static_cast<double>(value) * 255.0 + 0.5);
}

namespace {

uint32_t colourOf(const aiColor4D& c) {
    return packRgb(channelByte(c.r), channelByte(c.g), channelByte(c.b));
}

bool everyChannelIs(const aiColor4D& c, float value) {
    return c.r == value && c.g == value && c.b == value;
}

// The colour of the mesh's material, when it names one that gives a colour.
bool meshMaterialColour(const aiScene& scene, const aiMesh& mesh, uint32_t& colour) {
    if (mesh.mMaterialIndex >= scene.mNumMaterials || !scene.mMaterials) return false;
    const aiMaterial* material = scene.mMaterials[mesh.mMaterialIndex];
    return material && materialColour(*material, colour);
}

// The texture of the mesh's material when the material gives no colour of its own.
const Texture* meshTexture(const aiMesh& mesh, MaterialTextures* textures) {
    return textures ? textures->of(mesh.mMaterialIndex) : nullptr;
}

// The texel at a vertex's first texture coordinates; the texture's mean without them.
uint32_t texelOf(const Texture& texture, const aiVector3D* coordinates, unsigned vertex) {
    if (!coordinates) return texture.mean();
    return texture.sample(coordinates[vertex].x, coordinates[vertex].y);
}

// Averages each channel on its own, rounding down: reds of 255, 255 and 0 give 170. The order of
// the corners does not matter, so a mirrored instance needs no swap here.
uint32_t meanOfCorners(uint32_t a, uint32_t b, uint32_t c) {
    return packRgb((redOf(a) + redOf(b) + redOf(c)) / 3, (greenOf(a) + greenOf(b) + greenOf(c)) / 3,
                   (blueOf(a) + blueOf(b) + blueOf(c)) / 3);
}

}  // namespace

bool materialColour(const aiMaterial& material, uint32_t& colour) {
    aiColor4D value;
    if (material.Get(AI_MATKEY_BASE_COLOR, value) != AI_SUCCESS &&
        material.Get(AI_MATKEY_COLOR_DIFFUSE, value) != AI_SUCCESS)
        return false;
    aiString name;
    if (material.Get(AI_MATKEY_NAME, name) != AI_SUCCESS) name.Clear();
    // These count as no colour, so that the caller goes on to the texture. The greys must match
    // exactly in all three channels, and 0.5 is refused only when the material has no name.
    if (std::strcmp(name.C_Str(), AI_DEFAULT_MATERIAL_NAME) == 0 || everyChannelIs(value, 0.6f) ||
        (name.length == 0 && everyChannelIs(value, 0.5f)))
        return false;
    colour = colourOf(value);
    // A real colour that packs to the marker itself could not be told from none.
    return colour != NO_COLOUR;
}

// The list holds a mesh once for each time it is placed, so a mesh placed twice adds its colours
// twice.
std::vector<uint32_t> triangleColoursOf(const aiScene& scene, const std::vector<const aiMesh*>& meshes,
                                        MaterialTextures* textures) {
    std::vector<uint32_t> colours;
    bool any = false;
    for (const aiMesh* mesh : meshes) {
        const aiColor4D* corners = mesh->mColors[0];
        uint32_t material = NO_COLOUR;
        const Texture* texture = nullptr;
        if (!corners && !meshMaterialColour(scene, *mesh, material)) {
            material = NO_COLOUR;
            texture = meshTexture(*mesh, textures);
        }
        const aiVector3D* coordinates = mesh->mTextureCoords[0];
        const uint32_t mean = texture && !coordinates ? texture->mean() : NO_COLOUR;
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace& face = mesh->mFaces[f];
            // The fan must match forEachTriangle's: corners 0 1 2 3 give (0, 1, 2) and (0, 2, 3),
            // so two entries, and a face of one or two corners gives none. The indices are used
            // unchecked, as the builder's passes have already checked them.
            for (unsigned k = 1; k + 1 < face.mNumIndices; ++k) {
                uint32_t colour = material;
                const unsigned i = face.mIndices[0], j = face.mIndices[k], l = face.mIndices[k + 1];
                if (corners) {
                    colour = meanOfCorners(colourOf(corners[i]), colourOf(corners[j]), colourOf(corners[l]));
                } else if (texture) {
                    colour = coordinates ? meanOfCorners(texelOf(*texture, coordinates, i),
                                                         texelOf(*texture, coordinates, j),
                                                         texelOf(*texture, coordinates, l))
                                         : mean;
                }
                any = any || colour != NO_COLOUR;
                // Pushed even without a colour, or later entries would slip onto the wrong
                // triangles.
                colours.push_back(colour);
            }
        }
    }
    if (!any) return {};
    return colours;
}

std::vector<uint32_t> pointColoursOf(const aiScene& scene, const std::vector<const aiMesh*>& meshes,
                                     MaterialTextures* textures) {
    std::vector<uint32_t> colours;
    bool any = false;
    for (const aiMesh* mesh : meshes) {
        const aiColor4D* vertices = mesh->mColors[0];
        uint32_t material = POINT_GREY;
        const bool coloured = vertices || meshMaterialColour(scene, *mesh, material);
        const Texture* texture = coloured ? nullptr : meshTexture(*mesh, textures);
        any = any || coloured || texture;
        // A mesh without a source still adds a grey for each vertex, which keeps the list in step
        // when another mesh has colours.
        for (unsigned v = 0; v < mesh->mNumVertices; ++v)
            colours.push_back(vertices   ? colourOf(vertices[v])
                              : coloured ? material
                              : texture  ? texelOf(*texture, mesh->mTextureCoords[0], v)
                                         : POINT_GREY);
    }
    if (!any) return {};
    return colours;
}
