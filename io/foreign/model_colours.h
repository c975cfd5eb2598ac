// The colours of a foreign file's triangles and points, from what assimp delivers (the
// rules are written down in docs/look.md):
// - a mesh with vertex colours gives each triangle the mean of its three corners' colours,
//   channel by channel, (a + b + c) / 3 truncated, of the corners' 8-bit values; each point
//   its own colour;
// - else its material gives all of them the material's colour: its base colour (glTF's
//   baseColorFactor), else its diffuse colour;
// - else the material's texture, when it has one (model_textures.h): a triangle the mean of
//   its corners' texels at their first texture coordinates, a point its own texel, the
//   texture's mean colour where the mesh has no coordinates;
// - else a triangle has NO_COLOUR, a point POINT_GREY (scene/mesh_look.h).
// A material gives no colour when it is one assimp makes up: named "DefaultMaterial"; every
// channel exactly 0.6 (what assimp gives a material that a file names without defining);
// without a name and every channel exactly 0.5 (the DirectX reader's material for a file
// that has none); and white, which draws as no colour does.
#pragma once

#include <cstdint>
#include <vector>

struct aiMaterial;
struct aiMesh;
struct aiScene;
class MaterialTextures;

// A colour channel of 0 to 1 as an 8-bit value: value * 255 + 0.5 in double, truncated;
// 0 below 0 and for NaN, 255 from 1 on.
uint8_t channelByte(float value);

// The colour the material gives its triangles and points; false when it gives none.
bool materialColour(const aiMaterial& material, uint32_t& colour);

// Each triangle's colour, for the triangles of meshes in order as the import makes them:
// the faces of three corners or more, each split into the fan (0, k, k + 1). Empty when
// every one is NO_COLOUR. The meshes' faces must name their own vertices. Without textures
// no texture is read.
std::vector<uint32_t> triangleColoursOf(const aiScene& scene, const std::vector<const aiMesh*>& meshes,
                                        MaterialTextures* textures = nullptr);

// Each vertex's colour as a point, for the vertices of meshes in order; empty when every
// one is POINT_GREY because none has a colour.
std::vector<uint32_t> pointColoursOf(const aiScene& scene, const std::vector<const aiMesh*>& meshes,
                                     MaterialTextures* textures = nullptr);
