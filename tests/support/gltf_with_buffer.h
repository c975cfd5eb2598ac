// A glTF text of one triangle whose positions are read from a separate buffer file, for
// tests of where an import may read companions from.
#pragma once

#include <string>

// One triangle whose 36 bytes of positions come from the buffer file named by uri.
inline std::string gltfWithBuffer(const std::string& uri) {
    return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
           R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
           R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3",)"
           R"("min":[0,0,0],"max":[1,1,0]}],"bufferViews":[{"buffer":0,"byteLength":36}],)"
           R"("buffers":[{"uri":")" + uri + R"(","byteLength":36}]})";
}
