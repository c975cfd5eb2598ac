/*
 * Decides from a file's leading bytes whether the IFS reader or the contained import handles it,
 * and fills a Mesh either way. Both routes end in reader code that prints to a FILE, so its output
 * is captured in memory, and on failure its last line becomes the one-line reason. The message
 * functions make the same decision without a Mesh, and return an empty string when there is
 * nothing to say.
 */
#include "io/foreign/mesh_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/console/escaped_text.h"
#include "io/foreign/format_sniffer.h"
#include "io/foreign/mesh_export.h"
#include "io/foreign/mesh_import.h"
#include "io/ifs/ifs_inspect.h"
#include "io/ifs/ifs_layout.h"
#include "io/ifs/ifs_reader.h"
#include "scene/mesh.h"

namespace {

// The reader's last line, without its "error: ", as the reason a load failed.
std::string readerReason(const std::string& lines) {
    std::string reason = lastLineOf(lines);
    // rfind from position 0 matches only at the start, so "error: bad header" becomes "bad header"
    // while an "error: " further in stays.
    if (reason.rfind("error: ", 0) == 0) reason.erase(0, 7);
    return reason.empty() ? "cannot be loaded" : escapeBytes(reason);
}

// The IFS reader's lines, collected from what print writes to its console.
template <typename Print>
bool readCollecting(Print print, std::string& lines) {
    char* text = nullptr;
    size_t textSize = 0;
    FILE* console = open_memstream(&text, &textSize);
    // Without a stream print never runs; the line has the reader's own form, so readerReason
    // strips it like any other.
    if (!console) {
        lines = "error: out of memory\n";
        return false;
    }
    const bool ok = print(console);
    // open_memstream settles text and textSize only on a flush or close, so this must come before
    // they are read. The buffer is then ours to free.
    std::fclose(console);
    lines = text ? std::string(text, textSize) : std::string();
    std::free(text);
    return ok;
}

const char* const NOT_A_MESH = "not an IFS file, nor a mesh in a format ifsconvert reads";

}  // namespace

bool isIfsCandidate(const std::string& path) {
    std::string head;
    uint64_t size = 0;
    // The magic occupies bytes 4 to 7, so the comparison needs 8 bytes; a 7-byte file returns
    // here.
    if (!readFileHead(path, head, size) || head.size() < 8) return true;
    return std::memcmp(head.data() + 4, IFS_MAGIC, 4) == 0;
}

std::string notIfsMessage(const std::string& path, const ContainmentLimits& limits) {
    if (isIfsCandidate(path)) return "";
    const std::string format = sniffMeshFormat(path, limits);
    if (format.empty()) return "";
    return "not an IFS file (it looks like " + format + "); ifsconvert reads it";
}

std::string foreignFileMessage(const std::string& path, const ContainmentLimits& limits) {
    if (isIfsCandidate(path)) return "";
    const std::string format = sniffMeshFormat(path, limits);
    if (format.empty()) return "";
    ImportResult result;
    std::string reason;
    // A whole import runs just to learn whether these are points and how many; if it fails, its
    // reason is dropped for the general message below.
    if (importMeshFile(path, {}, result, reason, limits) && result.look.pointCloud)
        return "not an IFS file (it looks like " + format + "): a point cloud of " +
               std::to_string(result.model.vertices.size()) +
               " points, which ifsview and ifsrender draw; IFS files hold triangles";
    return "not an IFS file (it looks like " + format + "); ifsconvert reads it";
}

bool loadModel(Mesh& mesh, const IfsModel& model, MeshLook look, std::string& reason) {
    std::string lines;
    if (!readCollecting([&](FILE* console) { return loadIfsModel(mesh, model, console) == 0; }, lines)) {
        reason = readerReason(lines);
        return false;
    }
    mesh.look = std::move(look);
    return true;
}

MeshFileLoad loadMeshFile(Mesh& mesh, const std::string& path, const ContainmentLimits& limits,
                          UpAxis up) {
    MeshFileLoad load;
    if (isIfsCandidate(path)) {
        if (up != UpAxis::PlusY) {
            load.reason = "an IFS file is upright as it is; --up turns models in other formats";
            return load;
        }
        load.ok = readCollecting(
            [&](FILE* console) { return loadIfsFile(mesh, path.c_str(), console) == 0; },
            load.readerLines);
        if (!load.ok) load.reason = readerReason(load.readerLines);
        return load;
    }
    // A foreign file as ifsconvert converts it by default, its reply read straight into the
    // mesh, which shows the reader's lines for the IFS file it would have been.
    load.foreign = true;
    ImportOptions options;
    options.up = up;
    ImportResult result;
    // Failed keeps the reason the import wrote into load.reason, while NotAMesh replaces it. The
    // geometry goes straight into mesh; result brings the look, companions and note.
    switch (importForeignFile(path, options, result, load.reason, limits, &mesh)) {
        case ImportOutcome::Imported: break;
        case ImportOutcome::NotAMesh: load.reason = NOT_A_MESH; return load;
        case ImportOutcome::Failed: return load;
    }
    // "models/cube.v2.obj" gives "cube.v2": the folder and the last extension go.
    const std::string name = exportableName(baseNameOf(path));
    load.ok = readCollecting([&](FILE* console) { return nameWrittenModel(mesh, name, console); },
                             load.readerLines);
    if (!load.ok) {
        load.reason = readerReason(load.readerLines);
        return load;
    }
    mesh.look = std::move(result.look);
    load.companions = std::move(result.companions);
    load.note = std::move(result.note);
    return load;
}
