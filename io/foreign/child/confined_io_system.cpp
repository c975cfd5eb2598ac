/*
 * Serves assimp's file reads from descriptors that a request callback hands over. Open and Exists
 * send a one-letter kind plus the path through ask, which also records a refusal. An opened file
 * becomes a stream that keeps its own position and reads by offset. Once reopenWith has been
 * called, opening that one path skips the request and yields a stream that joins bytes already in
 * memory to the kept stream. readTexture makes its own request and loads the whole file into a
 * string.
 */
#include "io/foreign/child/confined_io_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <assimp/IOStream.hpp>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "io/foreign/child/contained_run.h"
#include "io/foreign/child/file_broker.h"

namespace {

// A regular file read through pread, so that assimp's seeks are free. Reads stop at the
// size the file had when it was opened.
class ConfinedStream : public Assimp::IOStream {
public:
    ConfinedStream(int fd, size_t size) : fd_(fd), size_(size) {}
    // The stream owns the descriptor, so it must not be closed anywhere else once it has been
    // passed in.
    ~ConfinedStream() override { close(fd_); }

    size_t Read(void* buffer, size_t size, size_t count) override {
        if (size == 0 || count == 0 || position_ >= size_) return 0;
        // As fread: a part of an element at the end is read too, but not counted.
        const size_t left = size_ - position_;
        // Dividing first keeps size * count from overflowing. With 10 bytes left, size 4 and count
        // 3, 10 / 4 is 2, so all 10 bytes are wanted; the position moves by 10 and 2 is returned.
        const size_t wanted = count > left / size ? left : size * count;
        size_t done = 0;
        while (done < wanted) {
            const ssize_t got = pread(fd_, static_cast<char*>(buffer) + done, wanted - done,
                                      static_cast<off_t>(position_ + done));
            if (got < 0 && errno == EINTR) continue;
            // Zero means the file is now shorter than when it was opened; the read then ends with
            // what it has.
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        position_ += done;
        return done / size;
    }

    size_t Write(const void*, size_t, size_t) override { return 0; }

    // As fseek: offsets from the current position or the end are signed, passed as size_t.
    aiReturn Seek(size_t offset, aiOrigin origin) override {
        const long long step = static_cast<long long>(offset);
        long long from;
        switch (origin) {
            case aiOrigin_SET:
                if (offset > size_) return aiReturn_FAILURE;
                position_ = offset;
                return aiReturn_SUCCESS;
            case aiOrigin_CUR:
                from = static_cast<long long>(position_);
                break;
            case aiOrigin_END:
                from = static_cast<long long>(size_);
                break;
            default:
                return aiReturn_FAILURE;
        }
        // Keeps the target within 0 and size_ without overflow. Adding 1 before negating lets even
        // the lowest value be negated. From position 5, a step of -5 gives 4 >= 5, false, and
        // lands on 0; -6 gives 5 >= 5 and fails.
        if (step > 0 ? step > static_cast<long long>(size_) - from : -(step + 1) >= from)
            return aiReturn_FAILURE;
        position_ = static_cast<size_t>(from + step);
        return aiReturn_SUCCESS;
    }

    size_t Tell() const override { return position_; }
    size_t FileSize() const override { return size_; }
    void Flush() override {}

private:
    int fd_;
    size_t size_;
    size_t position_ = 0;
};

// A file whose first bytes were read already: those are served from memory, the rest from
// the file's own stream, which every such stream of the file shares (each read seeks it
// first).
class HeadFirstStream : public Assimp::IOStream {
public:
    HeadFirstStream(std::shared_ptr<Assimp::IOStream> rest, std::shared_ptr<const std::string> head)
        : rest_(std::move(rest)), head_(std::move(head)) {}

    size_t Read(void* buffer, size_t size, size_t count) override {
        const size_t fileSize = rest_->FileSize();
        if (size == 0 || count == 0 || position_ >= fileSize) return 0;
        const size_t left = fileSize - position_;
        const size_t wanted = count > left / size ? left : size * count;
        size_t done = 0;
        if (position_ < head_->size()) {
            // With a head of 100 bytes, position 90 and 30 wanted, 10 bytes come from memory and
            // the other 20 from the file at offset 100.
            done = std::min(wanted, head_->size() - position_);
            std::memcpy(buffer, head_->data() + position_, done);
        }
        // Another stream may have moved the shared one since the last read, so its position is set
        // anew each time.
        if (done < wanted && rest_->Seek(position_ + done, aiOrigin_SET) == aiReturn_SUCCESS)
            done += rest_->Read(static_cast<char*>(buffer) + done, 1, wanted - done);
        position_ += done;
        return done / size;
    }

    size_t Write(const void*, size_t, size_t) override { return 0; }

    // Restoring this stream's own position first makes an offset from the current position count
    // from here and not from where another user left the shared stream. On failure position_ stays
    // as it was.
    aiReturn Seek(size_t offset, aiOrigin origin) override {
        // The file's stream judges the offset; only where it lands is kept.
        if (rest_->Seek(position_, aiOrigin_SET) != aiReturn_SUCCESS ||
            rest_->Seek(offset, origin) != aiReturn_SUCCESS)
            return aiReturn_FAILURE;
        position_ = rest_->Tell();
        return aiReturn_SUCCESS;
    }

    size_t Tell() const override { return position_; }
    size_t FileSize() const override { return rest_->FileSize(); }
    void Flush() override {}

private:
    std::shared_ptr<Assimp::IOStream> rest_;
    std::shared_ptr<const std::string> head_;
    size_t position_ = 0;
};

}  // namespace

void ConfinedIOSystem::reopenWith(const std::string& path, Assimp::IOStream* stream, std::string head) {
    keptPath_ = path;
    // Ownership passes to this system, so the caller must not Close the stream afterwards. Streams
    // handed out earlier share ownership and keep theirs alive.
    keptStream_.reset(stream);
    keptHead_ = std::make_shared<const std::string>(std::move(head));
}

char ConfinedIOSystem::ask(char kind, const char* path, int& fd) const {
    fd = -1;
    std::string answer;
    if (!ask_(std::string(1, kind) + path, answer, fd) || answer.empty()) {
        refused_ = true;  // no parent to ask: nothing can be read
        return ANSWER_REFUSED;
    }
    const char got = answer[0];
    // Only a file answer may carry a descriptor out; with another letter it is closed here so that
    // it doesn't leak.
    if (got != ANSWER_FILE && fd >= 0) {
        close(fd);
        fd = -1;
    }
    if (got == ANSWER_REFUSED) refused_ = true;
    return got;
}

bool ConfinedIOSystem::Exists(const char* path) const {
    if (!path || !*path) return false;
    int fd;
    return ask(REQUEST_EXISTS, path, fd) == ANSWER_EXISTS;
}

Assimp::IOStream* ConfinedIOSystem::Open(const char* path, const char* mode) {
    if (!path || !*path) return nullptr;
    if (!mode || std::strpbrk(mode, "wa+")) return nullptr;  // an import writes nothing
    // The path must match the kept one character for character; another spelling of it goes to the
    // parent as a new request.
    if (keptStream_ && path == keptPath_) return new HeadFirstStream(keptStream_, keptHead_);
    int fd;
    if (ask(REQUEST_OPEN, path, fd) != ANSWER_FILE || fd < 0) {
        if (fd >= 0) close(fd);
        return nullptr;
    }
    struct stat info;
    // The size and reads at an offset are only meaningful for a regular file, not for a pipe or a
    // directory.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return nullptr;
    }
    return new ConfinedStream(fd, static_cast<size_t>(info.st_size));
}

void ConfinedIOSystem::Close(Assimp::IOStream* stream) { delete stream; }

bool ConfinedIOSystem::readTexture(const std::string& name, std::string& bytes, std::string& reason) const {
    bytes.clear();
    int fd = -1;
    std::string answer;
    // A name with a zero byte inside is turned down before anything is sent. The callback is used
    // directly, as ask would set refused_ on a refusal.
    if (name.find('\0') != std::string::npos || !ask_(std::string(1, REQUEST_TEXTURE) + name, answer, fd) ||
        answer.empty()) {
        if (fd >= 0) close(fd);
        reason = "cannot be asked for";
        return false;
    }
    if (answer[0] != ANSWER_FILE || fd < 0) {
        if (fd >= 0) close(fd);
        // The text after the answer's first letter is the parent's explanation.
        reason = answer[0] == ANSWER_REFUSED ? "was refused: " + answer.substr(1) : std::string("is missing");
        return false;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        reason = "is not a regular file";
        return false;
    }
    // The size it had when it was opened, as every companion is read.
    bytes.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    close(fd);
    // Cuts off the zero filling left by the first resize if fewer bytes arrived than the size
    // promised.
    bytes.resize(done);
    return true;
}
