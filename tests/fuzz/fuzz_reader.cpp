// Fuzz target: the IFS reader on arbitrary bytes, through Mesh::loadIfs's own path: the bytes
// go into an in-memory file (memfd), which loadIfs opens by its /proc/self/fd name.
// Beyond the sanitizers it checks that
//   - the bytes allocated during a load stay within a fixed multiple of the file's size
//     (the counts a file claims must never allocate more than its bytes can fill);
//   - a successful load holds what the file says: no corner index outside the vertex list,
//     and a file at least as long as its counts require;
//   - a failed load leaves the mesh empty.
#include <sanitizer/allocator_interface.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "memory_file.h"
#include "scene/mesh.h"

namespace {

MemoryFile* g_file = nullptr;

// A vertex costs 12 file bytes and 72 bytes in memory (three arrays of three doubles), a
// triangle 12 and 12, the name its length plus one; the stdio buffer and the FILE record come
// on top. Anything beyond this bound grew with a claimed count, not with the file.
constexpr size_t BYTES_PER_FILE_BYTE = 6;
constexpr size_t FIXED_ALLOWANCE = 16384;

// Counts the bytes allocated while a load runs (the hooks see every thread, but the target
// has only one).
bool g_counting = false;
size_t g_allocated = 0;

void countAllocation(const volatile void*, size_t size) {
    if (g_counting) g_allocated += size;
}

void ignoreFree(const volatile void*) {}

void fail(const char* what, size_t size) {
    std::fprintf(stderr, "fuzz_reader: %s (input of %zu bytes)\n", what, size);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silenceStandardOutput();
    g_file = new MemoryFile("ifs-input");
    if (!__sanitizer_install_malloc_and_free_hooks(countAllocation, ignoreFree)) {
        std::fprintf(stderr, "fuzz_reader: cannot install the allocation hooks\n");
        std::exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_file->assign(data, size);

    Mesh mesh;
    g_allocated = 0;
    g_counting = true;
    const int result = mesh.loadIfs(g_file->path());
    g_counting = false;
    std::fflush(stdout);

    if (g_allocated > BYTES_PER_FILE_BYTE * size + FIXED_ALLOWANCE)
        fail("a load allocated more than the file's size can justify", size);

    if (result != 0) {
        if (result != -1) fail("a load returned neither 0 nor -1", size);
        if (mesh.vertexCount || mesh.triangleCount || mesh.name || mesh.baseVertices ||
            mesh.worldVertices || mesh.cameraVertices || mesh.triangles)
            fail("a failed load left data in the mesh", size);
        return 0;
    }

    if (!mesh.name) fail("a successful load has no name", size);
    if ((mesh.vertexCount && (!mesh.baseVertices || !mesh.worldVertices || !mesh.cameraVertices)) ||
        (mesh.triangleCount && !mesh.triangles))
        fail("a successful load is missing an array", size);
    // Five length fields, the version and the two counts are 32 bytes before any content.
    const uint64_t needed = 32 + 12 * static_cast<uint64_t>(mesh.vertexCount) +
                            12 * static_cast<uint64_t>(mesh.triangleCount);
    if (needed > size) fail("a load succeeded on a file shorter than its counts", size);
    for (uint64_t k = 0; k < 3 * static_cast<uint64_t>(mesh.triangleCount); ++k) {
        const int32_t index = mesh.triangles[k];
        if (index < 0 || static_cast<uint32_t>(index) >= mesh.vertexCount)
            fail("a successful load kept a corner outside the vertex list", size);
    }
    return 0;
}
