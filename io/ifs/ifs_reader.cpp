// Binary IFS reader. The file comes from outside, so every field is checked against the
// bytes that are really there before it is used: no overread, no allocation larger than
// the file can fill, no corner index outside the vertex list.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "io/console/escaped_text.h"
#include "io/ifs/ifs_layout.h"
#include "io/ifs/ifs_reader.h"
#include "scene/mesh.h"

namespace {

constexpr uint32_t SCRATCH_SIZE = IFS_SCRATCH_STRING_BYTES;
constexpr size_t CHUNK_RECORDS = 4096;  // vertices or triangles decoded per read

const char* const MSG_CANNOT_OPEN = "error: soubor nelze otevrit (existuje?)\n";
const char* const MSG_NOT_IFS = "Tohle neni IFS soubor";
const char* const MSG_TRUNCATED = "error: soubor konci predcasne, chybi data\n";
const char* const MSG_READ_ERROR = "error: chyba pri cteni souboru\n";
const char* const MSG_STRING_TOO_LONG = "error: retezec v souboru je delsi nez 100 bajtu\n";
const char* const MSG_NAME_TOO_LONG = "error: jmeno modelu (%u bajtu) je delsi nez zbytek souboru\n";
const char* const MSG_TOO_MANY_VERTICES = "error: pocet vrcholu %u se do souboru nevejde\n";
const char* const MSG_TOO_MANY_TRIANGLES = "error: pocet trojuhelniku %u se do souboru nevejde\n";
const char* const MSG_BAD_INDEX = "error: trojuhelnik %u odkazuje na neexistujici vrchol %d\n";
const char* const MSG_NO_MEMORY = "error: nedostatek pameti\n";

// The open file and how many of its bytes are still unread.
class IfsInput {
public:
    IfsInput(FILE* file, uint64_t size, FILE* console)
        : file_(file), remaining_(size), console_(console) {}

    FILE* console() const { return console_; }

    uint64_t remaining() const { return remaining_; }

    // Reads exactly count bytes, or prints why not and returns false.
    bool read(void* out, size_t count) {
        if (count > remaining_) {
            std::fprintf(console_, "%s", MSG_TRUNCATED);
            return false;
        }
        if (std::fread(out, 1, count, file_) != count) {
            std::fprintf(console_, "%s", std::ferror(file_) ? MSG_READ_ERROR : MSG_TRUNCATED);
            return false;
        }
        remaining_ -= count;
        return true;
    }

    bool readU32(uint32_t& value) {
        unsigned char bytes[4];
        if (!read(bytes, 4)) return false;
        value = decodeIfsU32(bytes);
        return true;
    }

    // A length-prefixed string into the scratch buffer, which keeps one byte more than
    // the longest string so that what was read is always zero-terminated.
    bool readScratchString(char (&scratch)[SCRATCH_SIZE + 1], uint32_t& length) {
        if (!readU32(length)) return false;
        if (length > SCRATCH_SIZE) {
            std::fprintf(console_, "%s", MSG_STRING_TOO_LONG);
            return false;
        }
        std::memset(scratch, 0, sizeof scratch);
        return read(scratch, length);
    }

private:
    FILE* file_;
    uint64_t remaining_;
    FILE* console_;
};

// Opens a regular file for reading; anything else (a directory, a device, a FIFO) counts
// as a file that cannot be opened, since its size is what bounds every allocation. The
// open does not block, so that a FIFO without a writer cannot stop the program there.
FILE* openRegularFile(const char* path, uint64_t& size) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat info;
    const int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    FILE* file = fdopen(fd, "rb");
    if (!file) {
        close(fd);
        return nullptr;
    }
    size = static_cast<uint64_t>(info.st_size);
    return file;
}

// The name as the console shows it: a control character (which could move the cursor or
// start an escape sequence) as '?', C0, DEL and C1 alike, both as a byte of its own (0x9B
// opens a sequence on an 8-bit terminal) and as a UTF-8 character (U+009B on some others);
// every other byte as it is, so that UTF-8 and Latin-1 names read as they were written.
void printName(FILE* console, const char* name) {
    std::fputs("Jmeno modelu: ", console);
    const std::string_view text(name);
    for (size_t at = 0; at < text.size();) {
        const unsigned char byte = static_cast<unsigned char>(text[at]);
        const size_t character = byte >= 0x80 ? printableCharacterAt(text, at) : 0;
        if (character > 0) {
            std::fwrite(text.data() + at, 1, character, console);
            at += character;
        } else if (byte == 0xC2 && at + 1 < text.size() &&
                   static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[at + 1]) <= 0x9F) {
            std::fputc('?', console);  // U+0080 to U+009F
            at += 2;
        } else {
            const bool control = byte < 0x20 || byte == 0x7f || (byte >= 0x80 && byte <= 0x9f);
            std::fputc(control ? '?' : byte, console);
            at += 1;
        }
    }
    std::fputc('\n', console);
}

void printVersion(FILE* console, float version) {
    std::fprintf(console, "verze: %1.1f\n", static_cast<double>(version));
}

void printVertexCount(FILE* console, uint32_t count) {
    std::fprintf(console, "Nacitam: %u vrcholu!\n", count);
}

void printTriangleCount(FILE* console, uint32_t count) {
    std::fprintf(console, "nacitam: %u trojuhelniku!\n", count);
}

// What the reader prints before the vertices of a file the writer made (ifs_writer.h).
void printWrittenHead(FILE* console, const char* name) {
    std::fprintf(console, "%.3s\n", IFS_MAGIC);
    printVersion(console, IFS_WRITTEN_VERSION);
    printName(console, name);
}

// A copy of the name for mesh.name; false when there is no memory for it.
bool setName(Mesh& mesh, const std::string& name) {
    delete[] mesh.name;
    mesh.name = new (std::nothrow) char[name.size() + 1];
    if (!mesh.name) return false;
    std::memcpy(mesh.name, name.c_str(), name.size() + 1);
    return true;
}

bool readVertices(IfsInput& input, Mesh& mesh) {
    unsigned char buffer[CHUNK_RECORDS * IFS_VERTEX_RECORD_BYTES];
    for (uint32_t done = 0; done < mesh.vertexCount;) {
        const uint32_t batch = static_cast<uint32_t>(
            mesh.vertexCount - done < CHUNK_RECORDS ? mesh.vertexCount - done : CHUNK_RECORDS);
        if (!input.read(buffer, static_cast<size_t>(batch) * IFS_VERTEX_RECORD_BYTES)) return false;
        for (uint32_t k = 0; k < batch; ++k) {
            const unsigned char* record = buffer + IFS_VERTEX_RECORD_BYTES * static_cast<size_t>(k);
            mesh.baseVertices[done + k] = {decodeIfsF32(record), decodeIfsF32(record + 4),
                                           decodeIfsF32(record + 8)};
        }
        done += batch;
    }
    return true;
}

bool readTriangles(IfsInput& input, Mesh& mesh) {
    unsigned char buffer[CHUNK_RECORDS * IFS_TRIANGLE_RECORD_BYTES];
    for (uint32_t done = 0; done < mesh.triangleCount;) {
        const uint32_t batch = static_cast<uint32_t>(mesh.triangleCount - done < CHUNK_RECORDS
                                                         ? mesh.triangleCount - done
                                                         : CHUNK_RECORDS);
        if (!input.read(buffer, static_cast<size_t>(batch) * IFS_TRIANGLE_RECORD_BYTES)) return false;
        for (uint32_t k = 0; k < batch; ++k) {
            for (int corner = 0; corner < 3; ++corner) {
                const uint32_t raw = decodeIfsU32(buffer + IFS_TRIANGLE_RECORD_BYTES * static_cast<size_t>(k) + 4 * corner);
                const int32_t index = static_cast<int32_t>(raw);
                if (raw >= mesh.vertexCount) {
                    std::fprintf(input.console(), MSG_BAD_INDEX, done + k, index);
                    return false;
                }
                mesh.triangles[3 * (static_cast<size_t>(done) + k) + corner] = index;
            }
        }
        done += batch;
    }
    return true;
}

// Everything after the magic check; on false the caller empties the mesh.
bool readBody(IfsInput& input, Mesh& mesh, char (&scratch)[SCRATCH_SIZE + 1]) {
    unsigned char versionBytes[4];
    if (!input.read(versionBytes, 4)) return false;
    printVersion(input.console(), decodeIfsF32(versionBytes));

    uint32_t nameLength;
    if (!input.readU32(nameLength)) return false;
    if (nameLength > input.remaining()) {
        std::fprintf(input.console(), MSG_NAME_TOO_LONG, nameLength);
        return false;
    }
    delete[] mesh.name;
    mesh.name = new (std::nothrow) char[static_cast<size_t>(nameLength) + 1];
    if (!mesh.name) {
        std::fprintf(input.console(), "%s", MSG_NO_MEMORY);
        return false;
    }
    mesh.name[nameLength] = '\0';  // a name without its own zero byte still ends here
    if (!input.read(mesh.name, nameLength)) return false;
    printName(input.console(), mesh.name);

    uint32_t titleLength;
    if (!input.readScratchString(scratch, titleLength)) return false;

    uint32_t vertexCount;
    if (!input.readU32(vertexCount)) return false;
    if (static_cast<uint64_t>(vertexCount) * IFS_VERTEX_RECORD_BYTES > input.remaining()) {
        std::fprintf(input.console(), MSG_TOO_MANY_VERTICES, vertexCount);
        return false;
    }
    if (!mesh.allocateVertices(vertexCount)) {
        std::fprintf(input.console(), "%s", MSG_NO_MEMORY);
        return false;
    }
    printVertexCount(input.console(), mesh.vertexCount);
    if (!readVertices(input, mesh)) return false;

    if (!input.readScratchString(scratch, titleLength)) return false;

    uint32_t triangleCount;
    if (!input.readU32(triangleCount)) return false;
    if (static_cast<uint64_t>(triangleCount) * IFS_TRIANGLE_RECORD_BYTES > input.remaining()) {
        std::fprintf(input.console(), MSG_TOO_MANY_TRIANGLES, triangleCount);
        return false;
    }
    if (!mesh.allocateTriangles(triangleCount)) {
        std::fprintf(input.console(), "%s", MSG_NO_MEMORY);
        return false;
    }
    printTriangleCount(input.console(), mesh.triangleCount);
    return readTriangles(input, mesh);
}

}  // namespace

namespace {

// The reader on an open file of size bytes; closes it.
int loadIfsFrom(Mesh& mesh, FILE* file, uint64_t size, FILE* console) {
    IfsInput input(file, size, console);
    char scratch[SCRATCH_SIZE + 1];

    // The magic string is echoed before it is checked; a wrong one leaves the mesh untouched.
    uint32_t magicLength;
    if (!input.readScratchString(scratch, magicLength)) {
        std::fclose(file);
        return -1;
    }
    std::fprintf(input.console(), "%s\n", scratch);
    if (!isIfsMagic(scratch, magicLength)) {
        std::fprintf(input.console(), "%s", MSG_NOT_IFS);
        std::fclose(file);
        return -1;
    }

    const bool ok = readBody(input, mesh, scratch);
    std::fclose(file);
    if (!ok) {
        mesh.release();
        return -1;
    }
    return 0;
}

}  // namespace

int loadIfsFile(Mesh& mesh, const char* path, FILE* console) {
    uint64_t size = 0;
    FILE* file = openRegularFile(path, size);
    if (!file) {
        std::fprintf(console, "%s", MSG_CANNOT_OPEN);
        return -1;
    }
    return loadIfsFrom(mesh, file, size, console);
}

int loadIfsBytes(Mesh& mesh, const std::string& bytes, FILE* console) {
    FILE* file = bytes.empty() ? nullptr
                               : fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
    if (!file) {
        std::fprintf(console, "%s", MSG_CANNOT_OPEN);
        return -1;
    }
    return loadIfsFrom(mesh, file, bytes.size(), console);
}

int loadIfsModel(Mesh& mesh, const IfsModel& model, FILE* console) {
    const auto fail = [&](const char* message) {
        std::fputs(message, console);
        mesh.release();
        return -1;
    };
    if (!setName(mesh, model.name)) return fail(MSG_NO_MEMORY);
    printWrittenHead(console, mesh.name);
    if (!mesh.allocateVertices(static_cast<uint32_t>(model.vertices.size()))) return fail(MSG_NO_MEMORY);
    printVertexCount(console, mesh.vertexCount);
    for (uint32_t i = 0; i < mesh.vertexCount; ++i)
        mesh.baseVertices[i] = {model.vertices[i][0], model.vertices[i][1], model.vertices[i][2]};
    if (!mesh.allocateTriangles(static_cast<uint32_t>(model.triangles.size()))) return fail(MSG_NO_MEMORY);
    printTriangleCount(console, mesh.triangleCount);
    for (uint32_t t = 0; t < mesh.triangleCount; ++t)
        for (int corner = 0; corner < 3; ++corner) {
            const int32_t index = model.triangles[t][corner];
            if (static_cast<uint32_t>(index) >= mesh.vertexCount) {
                std::fprintf(console, MSG_BAD_INDEX, t, index);
                mesh.release();
                return -1;
            }
            mesh.triangles[3 * static_cast<size_t>(t) + corner] = index;
        }
    return 0;
}

bool nameWrittenModel(Mesh& mesh, const std::string& name, FILE* console) {
    if (!setName(mesh, name)) {
        std::fputs(MSG_NO_MEMORY, console);
        mesh.release();
        return false;
    }
    printWrittenHead(console, mesh.name);
    printVertexCount(console, mesh.vertexCount);
    printTriangleCount(console, mesh.triangleCount);
    return true;
}

// Here rather than in scene/: the reader is io's, and the scene reads no files itself.
int Mesh::loadIfs(const char* path) {
    return loadIfsFile(*this, path, stdout);
}
