// The only way assimp reaches files in the import's child, which may open none itself: it
// asks the parent for each file by name (io/foreign/file_broker.h), and reads the
// read-only descriptor the parent hands back through pread, stopping at the size the file
// had when it was opened. Nothing is written, created, entered or removed.
#pragma once

#include <assimp/IOSystem.hpp>
#include <string>

class ConfinedIOSystem : public Assimp::IOSystem {
public:
    bool Exists(const char* path) const override;
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream* Open(const char* path, const char* mode = "rb") override;
    void Close(Assimp::IOStream* stream) override;

    bool CreateDirectory(const std::string&) override { return false; }
    bool ChangeDirectory(const std::string&) override { return false; }
    bool DeleteFile(const std::string&) override { return false; }

    // True once the parent refused a file. The parent tells the user which and why,
    // whatever assimp made of it.
    bool refusedAny() const { return refused_; }

private:
    // The parent's answer to a request (file_broker.h's letters), and the descriptor that
    // came with a file.
    char ask(char kind, const char* path, int& fd) const;

    mutable bool refused_ = false;
};
