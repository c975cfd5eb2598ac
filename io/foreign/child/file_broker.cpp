#include "io/foreign/child/file_broker.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <iterator>

namespace {

// The components of an absolute path with `.`, `..` and empty ones resolved as written;
// `..` at the root stays at the root, as the kernel has it.
std::vector<std::string> componentsOf(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    return parts;
}

// The components as written, `.` and `..` kept, empty ones left out.
std::vector<std::string> rawComponentsOf(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool startsWith(const std::vector<std::string>& parts, const std::vector<std::string>& prefix) {
    return parts.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), parts.begin());
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string lowerExtensionOf(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) return "";
    std::string extension = name.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) out += (out.empty() ? "" : "/") + part;
    return out;
}

// What assimp's loaders open beside an input of each format, as they were seen to ask on
// its test models: OBJ material libraries, glTF buffers, MD5's mesh, animation and
// camera, Half-Life MDL's texture and sequence files, LightWave scenes' objects, Unreal's
// data and animation, Ogre's materials and skeletons, MD3's skins and shaders.
struct Companions {
    const char* input;
    std::vector<const char*> named;
};
const Companions COMPANIONS[] = {
    {"obj", {"mtl"}},
    {"gltf", {"bin"}},
    {"glb", {"bin"}},
    {"md5mesh", {"md5anim", "md5camera"}},
    {"md5anim", {"md5mesh", "md5camera"}},
    {"md5camera", {"md5mesh", "md5anim"}},
    {"mdl", {"mdl"}},
    {"lws", {"lwo", "lxo"}},
    {"3d", {"3d", "uc"}},
    {"uc", {"3d"}},
    {"xml", {"material", "xml"}},
    {"mesh", {"material", "skeleton"}},
    {"md3", {"skin", "shader"}},
};

// The formats whose files name textures beside them, and the images read as textures.
const char* const NAMING_TEXTURES[] = {"3ds", "ac", "ase", "b3d", "blend", "dae", "fbx", "glb",
                                       "gltf", "lwo", "ms3d", "obj", "ply", "x"};
const char* const IMAGE_EXTENSIONS[] = {"png", "jpg", "jpeg", "tga", "bmp"};

constexpr int MAX_LINKS = 40;

}  // namespace

bool companionPathAllowed(const std::string& folder, const std::string& candidate,
                          std::string& reason) {
    if (folder.empty() || folder[0] != '/') {
        reason = "the input's folder is not known";
        return false;
    }
    if (candidate.find('\0') != std::string::npos) {
        reason = "a name with a zero byte";
        return false;
    }
    const std::vector<std::string> base = componentsOf(folder);
    const std::vector<std::string> path =
        componentsOf(!candidate.empty() && candidate[0] == '/' ? candidate : folder + "/" + candidate);
    if (!startsWith(path, base)) {
        reason = "outside the input's folder";
        return false;
    }
    return true;
}

std::vector<std::string> companionExtensions(const std::string& inputPath) {
    const std::string extension = lowerExtensionOf(inputPath.substr(inputPath.find_last_of('/') + 1));
    for (const Companions& companions : COMPANIONS)
        if (extension == companions.input)
            return std::vector<std::string>(companions.named.begin(), companions.named.end());
    return {};
}

std::vector<std::string> textureExtensions(const std::string& inputPath) {
    const std::string extension = lowerExtensionOf(inputPath.substr(inputPath.find_last_of('/') + 1));
    for (const char* format : NAMING_TEXTURES)
        if (extension == format) return std::vector<std::string>(std::begin(IMAGE_EXTENSIONS), std::end(IMAGE_EXTENSIONS));
    return {};
}

FileBroker::FileBroker(const std::string& inputPath, uint64_t byteBudget) : byteBudget_(byteBudget) {
    char buffer[PATH_MAX];
    std::string working;
    if (inputPath[0] != '/' && getcwd(buffer, sizeof buffer)) working = buffer;
    absoluteInput_ = inputPath[0] == '/' ? inputPath : working.empty() ? "" : working + "/" + inputPath;
    const std::string folder = folderOf(inputPath);
    knownAsGiven_ = !absoluteInput_.empty();
    if (knownAsGiven_) folderAsGiven_ = componentsOf(folderOf(absoluteInput_));
    knownResolved_ = realpath(folder.c_str(), buffer) != nullptr;
    if (knownResolved_) folderResolved_ = componentsOf(buffer);
    const size_t slash = inputPath.find_last_of('/');
    shownFolder_ = slash == std::string::npos ? "" : inputPath.substr(0, slash + 1);
    inputName_ = slash == std::string::npos ? inputPath : inputPath.substr(slash + 1);
    extensions_ = companionExtensions(inputPath);
    textureExtensions_ = textureExtensions(inputPath);
    folderFd_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // Non-blocking, so that a FIFO cannot stop the open; its type is checked when asked for.
    inputFd_ = ::open(inputPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

FileBroker::~FileBroker() {
    if (folderFd_ >= 0) close(folderFd_);
    if (inputFd_ >= 0) close(inputFd_);
}

FileBroker::Answer FileBroker::refuse(const std::string& name, const std::string& reason, bool kept) {
    // Loaders ask for one file more than once, and under several spellings: told once.
    bool known = !kept;
    for (const Refusal& refusal : refusals_) known = known || (refusal.name == name && refusal.reason == reason);
    if (!known) refusals_.push_back({name, reason});
    Answer answer;
    answer.kind = ANSWER_REFUSED;
    answer.reason = reason;
    return answer;
}

bool FileBroker::beneathFolder(const std::vector<std::string>& parts,
                               std::vector<std::string>& rest) const {
    for (const auto& [known, folder] : {std::pair{knownAsGiven_, &folderAsGiven_},
                                        std::pair{knownResolved_, &folderResolved_}}) {
        if (known && startsWith(parts, *folder)) {
            rest.assign(parts.begin() + static_cast<ptrdiff_t>(folder->size()), parts.end());
            return true;
        }
    }
    return false;
}

std::string FileBroker::ruleBroken(const std::vector<std::string>& rest, bool texture) const {
    for (const std::string& part : rest)
        if (part[0] == '.') return "a hidden file or folder";
    const std::vector<std::string>& extensions = texture ? textureExtensions_ : extensions_;
    const std::string extension = lowerExtensionOf(rest.back());
    for (const std::string& allowed : extensions)
        if (extension == allowed) return "";
    const std::string format = lowerExtensionOf(inputName_);
    std::string named;
    for (const std::string& allowed : extensions) named += (named.empty() ? "." : " and .") + allowed;
    return std::string("not a file that a .") + format + " file names beside it" + (texture ? " as a texture" : "") +
           " (" + (named.empty() ? "it names none" : named) + ")";
}

int FileBroker::openBeneath(std::vector<std::string> parts, std::vector<std::string>& resolved,
                            bool& notRegular) const {
    // Each step is taken from a folder already opened, none through a link: a link is read
    // and its target followed by these same rules, so that a folder swapped for a link
    // meanwhile leads nowhere outside.
    std::vector<int> folders{folderFd_};
    resolved.clear();
    notRegular = false;
    const auto closeAll = [&] {
        for (size_t i = 1; i < folders.size(); ++i) close(folders[i]);
        folders.resize(1);
    };
    int links = 0;
    std::vector<std::string> pending(parts.rbegin(), parts.rend());  // the next one last
    while (!pending.empty()) {
        const std::string part = pending.back();
        pending.pop_back();
        if (part == ".") continue;
        if (part == "..") {
            if (resolved.empty()) {
                closeAll();
                errno = EXDEV;
                return -1;
            }
            close(folders.back());
            folders.pop_back();
            resolved.pop_back();
            continue;
        }
        struct stat info;
        if (fstatat(folders.back(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            const int error = errno;
            closeAll();
            errno = error;
            return -1;
        }
        if (S_ISLNK(info.st_mode)) {
            char target[PATH_MAX];
            const ssize_t length = readlinkat(folders.back(), part.c_str(), target, sizeof target - 1);
            if (length <= 0 || ++links > MAX_LINKS) {
                closeAll();
                errno = length <= 0 ? EIO : ELOOP;
                return -1;
            }
            const std::string to(target, static_cast<size_t>(length));
            std::vector<std::string> next;
            if (to[0] == '/') {
                // An absolute link counts when it names a place beneath the folder.
                std::vector<std::string> rest;
                if (!beneathFolder(componentsOf(to), rest)) {
                    closeAll();
                    errno = EXDEV;
                    return -1;
                }
                closeAll();
                resolved.clear();
                next = rest;
            } else {
                next = rawComponentsOf(to);
            }
            pending.insert(pending.end(), next.rbegin(), next.rend());
            continue;
        }
        const bool last = pending.empty();
        if (S_ISDIR(info.st_mode)) {
            if (last) {
                closeAll();
                errno = EISDIR;
                return -1;
            }
            const int next = openat(folders.back(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0) {
                const int error = errno == ENOTDIR ? ELOOP : errno;  // swapped for a link meanwhile
                closeAll();
                errno = error;
                return -1;
            }
            folders.push_back(next);
            resolved.push_back(part);
            continue;
        }
        if (!last) {
            closeAll();
            errno = ENOTDIR;
            return -1;
        }
        resolved.push_back(part);
        if (!S_ISREG(info.st_mode)) {
            // Never opened: opening a device may do something.
            closeAll();
            notRegular = true;
            errno = EINVAL;
            return -1;
        }
        // Non-blocking, so that a FIFO swapped in since the look cannot stop the open; the
        // descriptor's own type decides.
        const int fd = openat(folders.back(), part.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        closeAll();
        errno = error;
        return fd;
    }
    closeAll();
    errno = EISDIR;  // the folder itself
    return -1;
}

FileBroker::Answer FileBroker::lookUp(const std::string& name, bool forOpen, bool texture) {
    const auto refuse = [&](const std::string& refused, const std::string& reason) {
        return this->refuse(refused, reason, !texture);
    };
    Answer answer;
    if (name.empty()) return answer;
    if (name.find('\0') != std::string::npos) return refuse(name, "a name with a zero byte");
    if (name.size() >= PATH_MAX) return refuse(name, std::strerror(ENAMETOOLONG));
    // Where the name points is decided on the name alone: nothing outside the folder is
    // looked at, not even whether it exists. A relative name is taken beneath the folder,
    // where loaders mean their guesses of a bare name.
    std::vector<std::string> rest;
    if (!knownAsGiven_) return refuse(name, "the input's folder is not known");
    const std::string folder = "/" + joined(folderAsGiven_);
    if (!beneathFolder(componentsOf(name[0] == '/' ? name : folder + "/" + name), rest))
        return refuse(name, "outside the input's folder");
    if (rest.empty()) return answer;  // the folder itself
    int fd = -1;
    bool isInput = !texture && rest.size() == 1 && rest[0] == inputName_;
    if (isInput) {
        // The input may be a link to anywhere, or hidden: the user named it.
        if (inputFd_ < 0) return refuse(name, "cannot be opened");
        fd = fcntl(inputFd_, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return refuse(name, std::strerror(errno));
    } else {
        std::vector<std::string> resolved;
        bool notRegular = false;
        fd = openBeneath(rest, resolved, notRegular);
        const int error = errno;
        if (fd < 0 && !notRegular) {
            if (error == ENOENT || error == ENOTDIR || error == EISDIR) return answer;
            if (error == EXDEV) return refuse(name, "outside the input's folder");
            return refuse(name, std::strerror(error));
        }
        for (const std::vector<std::string>* parts : {&rest, &resolved}) {
            const std::string broken = ruleBroken(*parts, texture);
            if (!broken.empty()) {
                if (fd >= 0) close(fd);
                return refuse(name, broken);
            }
        }
        if (notRegular) return refuse(name, "not a regular file");
        rest = resolved;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return refuse(name, "not a regular file");
    }
    if (!forOpen) {
        close(fd);
        answer.kind = ANSWER_EXISTS;
        return answer;
    }
    // A file opened again (loaders look at the start of the input more than once) is
    // counted once.
    const auto key = std::make_pair(info.st_dev, info.st_ino);
    if (!opened_.count(key)) {
        const uint64_t size = static_cast<uint64_t>(info.st_size);
        if (size > byteBudget_ - bytesOpened_) {
            close(fd);
            return refuse(name, "the files together exceed the read limit of " +
                                    std::to_string(byteBudget_) + " bytes");
        }
        bytesOpened_ += size;
        opened_.insert(key);
        if (!isInput) companions_.push_back(shownFolder_ + joined(rest));
    }
    answer.kind = ANSWER_FILE;
    answer.fd = fd;
    return answer;
}

FileBroker::Answer FileBroker::open(const std::string& name) { return lookUp(name, true); }

FileBroker::Answer FileBroker::exists(const std::string& name) { return lookUp(name, false); }

FileBroker::Answer FileBroker::openTexture(const std::string& name) { return lookUp(name, true, true); }

ParentAnswer FileBroker::answer(std::string_view request) {
    ParentAnswer reply;
    if (request.empty() ||
        (request[0] != REQUEST_OPEN && request[0] != REQUEST_EXISTS && request[0] != REQUEST_TEXTURE)) {
        reply.text = std::string(1, ANSWER_REFUSED) + "not a request";
        return reply;
    }
    const std::string name(request.substr(1));
    const Answer found = request[0] == REQUEST_OPEN      ? open(name)
                         : request[0] == REQUEST_TEXTURE ? openTexture(name)
                                                         : exists(name);
    reply.text = std::string(1, found.kind) + found.reason;
    reply.fd = found.fd;
    return reply;
}
