// Code injected into a program (LD_PRELOAD) the way an attacker's file would take over the
// format sniffer's child: assimp's Importer::GetImporter is interposed, and the first call,
// which only the child makes, writes a reply of its own onto the child's pipe and ends the
// child. HOSTILE_FORMAT_BYTES (read at start, before the child's environment is emptied)
// says how long a format name it claims: escape sequences, over and over.
#include <sys/stat.h>
#include <unistd.h>

#include <assimp/Importer.hpp>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

size_t g_formatBytes = 100;

__attribute__((constructor)) void readWhatToClaim() {
    if (const char* bytes = std::getenv("HOSTILE_FORMAT_BYTES")) g_formatBytes = std::strtoull(bytes, nullptr, 10);
}

void putU64(std::string& out, uint64_t value) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>(value >> (8 * i));
}

}  // namespace

Assimp::BaseImporter* Assimp::Importer::GetImporter(size_t) const {
    std::string name;
    while (name.size() < g_formatBytes) name += "\x1b]0;PWNED\x07\xc2\x9b";
    name.resize(g_formatBytes);
    // The reply's frame and the walls' line as the child writes them.
    const std::string payload = "R" + std::string(200, ' ') + "\n" + name;
    std::string frame("IFSC\0\0\0\0", 8);
    putU64(frame, payload.size());
    putU64(frame, 0);
    frame += payload;
    for (int fd = 3; fd < 16; ++fd) {
        struct stat info;
        if (fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) continue;
        for (size_t at = 0; at < frame.size();) {
            const ssize_t written = write(fd, frame.data() + at, frame.size() - at);
            if (written <= 0) break;
            at += static_cast<size_t>(written);
        }
    }
    _exit(0);
}
