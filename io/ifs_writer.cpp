/*
 * Builds a complete IFS file in memory and stores it by renaming a finished temporary file over
 * the target. writeIfsFile rejects sizes that 32-bit fields cannot hold, encodeIfs makes the bytes
 * and writeFileAtomically puts them on disk; failures come back as false with the cause in errno.
 */
#include "io/ifs_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

void appendU32(std::string& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(value >> shift));
}

void appendF32(std::string& out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    appendU32(out, bits);
}

// A length-prefixed string whose bytes end with a zero byte that the length counts.
void appendString(std::string& out, const std::string& text) {
    appendU32(out, static_cast<uint32_t>(text.size() + 1));
    out.append(text);
    out.push_back('\0');
}

}  // namespace

std::string encodeIfs(const IfsModel& model) {
    std::string out;
    // The fields besides the name's text and the records take 52 bytes (8 magic, 4 version, 5
    // around the name, 13 and 14 for titles, 4 for each count), so 64 covers them and out need not
    // grow.
    out.reserve(64 + model.name.size() + 12 * model.vertices.size() + 12 * model.triangles.size());
    appendString(out, "IFS");
    appendF32(out, 1.0f);
    appendString(out, model.name);
    appendString(out, "VERTICES");
    appendU32(out, static_cast<uint32_t>(model.vertices.size()));
    for (const auto& v : model.vertices)
        for (float c : v) appendF32(out, c);
    appendString(out, "TRIANGLES");
    appendU32(out, static_cast<uint32_t>(model.triangles.size()));
    for (const auto& t : model.triangles)
        for (int32_t i : t) appendU32(out, static_cast<uint32_t>(i));
    return out;
}

bool writeFileAtomically(const std::string& path, const std::string& bytes) {
    // It sits in path's own folder because rename cannot cross file systems; the process id keeps
    // two processes from sharing it.
    const std::string temporary = path + ".tmp." + std::to_string(getpid());
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing flushes what stdio still buffers, so a full disk may show up only here. It is a
    // separate statement so that the file is closed even after a short write.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        // std::remove may change errno, which has to reach the caller with the first failure's
        // cause.
        const int saved = errno;
        std::remove(temporary.c_str());
        errno = saved;
        return false;
    }
    return true;
}

bool writeIfsFile(const std::string& path, const IfsModel& model) {
    constexpr size_t limit = std::numeric_limits<uint32_t>::max();
    if (model.vertices.size() > limit || model.triangles.size() > limit ||
        model.name.size() + 1 > limit) {
        errno = EOVERFLOW;
        return false;
    }
    return writeFileAtomically(path, encodeIfs(model));
}
