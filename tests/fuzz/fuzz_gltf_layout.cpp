// Fuzz target: the glTF layout check (io/foreign/gltf_layout.h) on arbitrary text and binary
// files. The input is the size the files beside it have (four bytes, little-endian; all
// ones: none is known) and the file's bytes. Beyond the sanitizers it checks that
//   - a refusal is one line, and names what it refuses;
//   - a file found sound stays sound when the files beside it are larger (a buffer only
//     ever asks for bytes up to its length), and the answer is the same when asked again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "io/foreign/gltf_layout.h"

namespace {

void fail(const char* what, const std::string& error) {
    std::fprintf(stderr, "fuzz_gltf_layout: %s: %s\n", what, error.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint32_t given = uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 |
                           uint32_t{data[3]} << 24;
    const int64_t bufferSize = given == 0xffffffffu ? -1 : static_cast<int64_t>(given);
    const std::string bytes(reinterpret_cast<const char*>(data) + 4, size - 4);

    std::string error;
    const bool sound = checkGltfLayout(bytes, [&](const std::string&) { return bufferSize; }, error);
    if (!sound && (error.empty() || error.find('\n') != std::string::npos))
        fail("a refusal without a one-line reason", error);
    std::string again;
    if (checkGltfLayout(bytes, [&](const std::string&) { return bufferSize; }, again) != sound || again != error)
        fail("another answer when asked again", again);
    if (sound && bufferSize >= 0) {
        std::string larger;
        if (!checkGltfLayout(bytes, [&](const std::string&) { return bufferSize + 4096; }, larger))
            fail("refused once the files beside it are larger", larger);
    }
    return 0;
}
