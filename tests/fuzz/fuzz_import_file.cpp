// Fuzz target: the import child's whole path from a file's raw bytes to its reply, and the
// parent's reading of that reply: the glTF layout check, assimp (with the structure check,
// and the second reading for a finding beside the mesh data), the model built and measured,
// the reply encoded; then the reply decoded as it streams in, in pieces of a size the input
// picks. The file is served from memory as the parent serves files: the input under its
// name, a companion (an OBJ's material file, a glTF buffer) under any name of the
// companion's kind, nothing else. The input is a byte that picks the format, a byte of
// options, a byte for the piece size, then the file, and after a line "\0companion\0" the
// companion's bytes. Beyond the sanitizers it checks that
//   - a reply the child makes is always one the parent takes, whole, and reads back to the
//     same bytes;
//   - a failure is one printable line.
// Only formats whose loaders in the system's assimp survive fuzzed input are chosen: a
// crash or an endless loop inside assimp (its PLY loader on a header that never ends) is
// the contained child's to end, and would hide findings of ours. make_seeds.cpp writes
// seeds for the formats in this order.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "io/console/escaped_text.h"
#include "io/foreign/child/file_broker.h"
#include "io/foreign/import_reply.h"
#include "io/foreign/mesh_import.h"
#include "memory_file.h"

// The child's memory is limited: there an allocation past the limit fails (and assimp
// reports it, or the child ends), as it fails here, rather than end the fuzzer. Every
// operator new and delete of plain alignment is replaced, so that they stay pairs.
constexpr size_t LARGEST_ALLOCATION = size_t{256} << 20;

void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return size <= LARGEST_ALLOCATION ? std::malloc(size ? size : 1) : nullptr;
}
void* operator new[](size_t size, const std::nothrow_t& nothrow) noexcept { return operator new(size, nothrow); }
void* operator new(size_t size) {
    void* memory = operator new(size, std::nothrow);
    if (!memory) throw std::bad_alloc();
    return memory;
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace {

struct Format {
    const char* extension;
    const char* companion;  // the extension of its companion, or ""
};
const Format FORMATS[] = {
    {"obj", "mtl"}, {"stl", ""}, {"off", ""}, {"gltf", "bin"}, {"glb", "bin"},
};

void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz_import_file: %s: %s\n", what, detail.c_str());
    std::abort();
}

// A descriptor of an in-memory file holding bytes, as the parent's broker hands one over.
int memoryFile(const std::string& bytes) {
    const int fd = memfd_create("served", MFD_CLOEXEC);
    if (fd < 0 || pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        std::perror("fuzz_import_file: memfd");
        std::abort();
    }
    return fd;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool silenced = (silenceStandardOutput(), true);
    (void)silenced;
    if (size < 3) return 0;
    const Format& format = FORMATS[data[0] % (sizeof FORMATS / sizeof FORMATS[0])];
    ImportOptions options;
    options.normalize = !(data[1] & 1);
    options.flipWinding = data[1] & 2;
    options.up = static_cast<UpAxis>((data[1] >> 2) % 6);
    const size_t piece = 1 + data[2];
    std::string file(reinterpret_cast<const char*>(data) + 3, size - 3), companion;
    const std::string marker("\0companion\0", 11);
    const size_t split = file.find(marker);
    if (split != std::string::npos) {
        companion = file.substr(split + marker.size());
        file.resize(split);
    }

    const std::string path = std::string("/fuzz/model.") + format.extension;
    const AskParent serve = [&](std::string_view request, std::string& answer, int& fd) {
        fd = -1;
        const std::string name(request.substr(1));
        const bool isFile = name == path;
        const bool isCompanion = *format.companion && split != std::string::npos &&
                                 endsWith(name, std::string(".") + format.companion);
        if (!isFile && !isCompanion) {
            answer = std::string(1, ANSWER_MISSING);
        } else if (request[0] == REQUEST_EXISTS) {
            answer = std::string(1, ANSWER_EXISTS);
        } else {
            answer = std::string(1, ANSWER_FILE);
            fd = memoryFile(isFile ? file : companion);
        }
        return true;
    };

    std::string reply, error;
    if (!importThroughAssimp(path, options, serve, reply, error)) {
        if (error.empty() || escapeBytes(error) != error || error.size() > 1024)
            fail("a failure that is not one printable line", escapeBytes(error));
        return 0;
    }
    ImportResult result;
    ImportReplyDecoder decoder(result);
    bool taken = decoder.start(reply.size());
    for (size_t at = 0; taken && at < reply.size(); at += piece)
        taken = decoder.take(reply.data() + at, std::min(piece, reply.size() - at));
    if (!taken || !decoder.finish()) fail("a reply the parent refuses", std::to_string(reply.size()) + " bytes");
    if (encodeImportResult(result) != reply) fail("a reply read back to other bytes", "");
    return 0;
}
