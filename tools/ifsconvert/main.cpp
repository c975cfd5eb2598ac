// ifsconvert INPUT OUTPUT [options]: a mesh in any format assimp reads into an IFS file,
// or an IFS file out to any format assimp writes, chosen by OUTPUT's extension.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "io/ifs_inspect.h"
#include "io/ifs_writer.h"
#include "io/mesh_export.h"
#include "io/mesh_import.h"
#include "scene/mesh.h"

namespace {

const char* const USAGE =
    "usage: ifsconvert INPUT OUTPUT [--no-normalize] [--flip-winding] [--name NAME]\n"
    "  INPUT in any format assimp reads (OBJ, PLY, STL, OFF, glTF, ...) and OUTPUT .ifs,\n"
    "  or INPUT .ifs and OUTPUT in a format assimp writes (.obj, .ply, .stl, ...).\n"
    "  --no-normalize  into IFS: keep the coordinates (default: centre the model and scale\n"
    "                  it to a largest half-extent of 1, which the viewer shows whole)\n"
    "  --flip-winding  reverse every triangle's corners, for meshes wound the other way\n"
    "  --name NAME     the model's name (default: INPUT's file name without extension)\n";

struct Arguments {
    std::string input;
    std::string output;
    bool normalize = true;
    bool flipWinding = false;
    bool nameGiven = false;
    std::string name;
};

int fail(const std::string& message) {
    std::fprintf(stderr, "ifsconvert: %s\n", message.c_str());
    return 1;
}

bool isIfsPath(const std::string& path) {
    if (path.size() < 4) return false;
    std::string extension = path.substr(path.size() - 4);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".ifs";
}

// "" when the arguments are usable, else the reason they are not.
std::string parseArguments(int argc, char** argv, Arguments& args) {
    std::vector<std::string> paths;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            paths.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--no-normalize") {
            args.normalize = false;
        } else if (arg == "--flip-winding") {
            args.flipWinding = true;
        } else if (arg == "--name") {
            if (i + 1 >= argc) return "--name needs a value";
            args.nameGiven = true;
            args.name = argv[++i];
        } else {
            return "unknown option " + arg;
        }
    }
    if (paths.size() != 2)
        return "expected INPUT and OUTPUT, got " + std::to_string(paths.size()) + " paths";
    args.input = paths[0];
    args.output = paths[1];
    return "";
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

std::string box(const BoundingBox& b) {
    return "(" + number(b.min.x) + ", " + number(b.min.y) + ", " + number(b.min.z) + ") to (" +
           number(b.max.x) + ", " + number(b.max.y) + ", " + number(b.max.z) + ")";
}

int convertToIfs(const Arguments& args) {
    ImportOptions options;
    options.normalize = args.normalize;
    options.flipWinding = args.flipWinding;
    ImportResult result;
    std::string error;
    if (!importMeshFile(args.input, options, result, error)) return fail(error);
    result.model.name = args.nameGiven ? args.name : baseNameOf(args.input);
    if (!writeIfsFile(args.output, result.model))
        return fail("cannot write " + args.output + ": " + std::strerror(errno));

    std::printf("%s -> %s\n", args.input.c_str(), args.output.c_str());
    std::printf("  name: \"%s\"\n", escapeBytes(result.model.name).c_str());
    std::printf("  vertices: %zu\n", result.model.vertices.size());
    std::printf("  triangles: %zu\n", result.model.triangles.size());
    std::printf("  dropped: %llu points, %llu lines\n",
                static_cast<unsigned long long>(result.droppedPoints),
                static_cast<unsigned long long>(result.droppedLines));
    std::printf("  bounds before placement: %s\n", box(result.sourceBounds).c_str());
    std::printf("  bounds after placement%s: %s\n",
                args.normalize ? "" : " (coordinates kept, z negated)",
                box(result.placedBounds).c_str());
    return 0;
}

int convertFromIfs(const Arguments& args) {
    Mesh mesh;
    std::string readerOutput;
    if (loadIfsCapturingOutput(mesh, args.input, readerOutput) != 0) {
        // Where the file breaks, if it does; else the viewer's reader's own reason.
        const std::string problem = readIfsHeader(args.input).problem;
        return fail("cannot read " + args.input + ": " +
                    (problem.empty() ? escapeBytes(lastLineOf(readerOutput)) : problem));
    }
    ExportOptions options;
    options.flipWinding = args.flipWinding;
    if (args.nameGiven) options.name = args.name;
    std::string error;
    if (!exportMeshFile(mesh, args.output, options, error)) return fail(error);

    std::printf("%s -> %s (%s)\n", args.input.c_str(), args.output.c_str(),
                exportFormatFor(args.output).c_str());
    std::printf("  vertices: %u\n", mesh.vertexCount);
    std::printf("  triangles: %u\n", mesh.triangleCount);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) break;
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(USAGE, stdout);
            return 0;
        }
    }
    Arguments args;
    const std::string problem = parseArguments(argc, argv, args);
    if (!problem.empty()) return fail(problem + " (try --help)");

    const bool fromIfs = isIfsPath(args.input);
    const bool toIfs = isIfsPath(args.output);
    if (fromIfs && toIfs) return fail("INPUT and OUTPUT are both IFS files; nothing to convert");
    if (!fromIfs && !toIfs) return fail("one of INPUT and OUTPUT must be an .ifs file");
    return toIfs ? convertToIfs(args) : convertFromIfs(args);
}
