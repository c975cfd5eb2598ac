// The only way assimp reaches files in the import's child, which may open none itself: it
// asks the parent for each file by name (file_broker.h), and reads the read-only descriptor
// the parent hands back through pread, stopping at the size the file had when it was
// opened. Nothing is written, created, entered or removed.
#pragma once

#include <assimp/IOStream.hpp>
#include <assimp/IOSystem.hpp>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "io/foreign/child/contained_run.h"

// How a request reaches the parent, in askParent's shape (contained_run.h).
using AskParent = std::function<bool(std::string_view request, std::string& answer, int& fd)>;

class ConfinedIOSystem : public Assimp::IOSystem {
public:
    // Asks through ask: the contained child's channel, unless a test serves the requests.
    explicit ConfinedIOSystem(AskParent ask = askParent) : ask_(std::move(ask)) {}

    bool Exists(const char* path) const override;
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream* Open(const char* path, const char* mode = "rb") override;
    void Close(Assimp::IOStream* stream) override;

    bool CreateDirectory(const std::string&) override { return false; }
    bool ChangeDirectory(const std::string&) override { return false; }
    bool DeleteFile(const std::string&) override { return false; }

    // A texture the model names, whole, asked for apart (REQUEST_TEXTURE in file_broker.h):
    // false with why not ("is missing", "was refused: ..."), and refusedAny() stays as it was.
    bool readTexture(const std::string& name, std::string& bytes, std::string& reason) const;
    // From now on every Open of path reads stream (one this system opened), its first bytes
    // from head, which a check read of it: assimp then reads what was checked, and the file
    // is read once.
    void reopenWith(const std::string& path, Assimp::IOStream* stream, std::string head);

    // True once the parent refused a file. The parent tells the user which and why,
    // whatever assimp made of it.
    bool refusedAny() const { return refused_; }

private:
    // The parent's answer to a request (file_broker.h's letters), and the descriptor that
    // came with a file.
    char ask(char kind, const char* path, int& fd) const;

    AskParent ask_;
    mutable bool refused_ = false;
    std::string keptPath_;
    std::shared_ptr<Assimp::IOStream> keptStream_;
    std::shared_ptr<const std::string> keptHead_;
};
