// The parent's side of an import's files. The import's child may open no file itself: it
// asks for the input and for each companion file its format names, by the name assimp
// gives, and the broker opens the file beneath the input's folder and hands back a
// read-only descriptor, or refuses it by name. A name is refused when it lies outside
// the folder (`..` and links resolved, and never looked up out there), when a component
// beneath the folder starts with a dot, when it is no regular file, when its extension is
// none the input's format names beside it (".mtl" for OBJ, ".bin" for glTF), or when the
// files together would pass the read limit. A name that does not exist, or is a folder,
// is no refusal: loaders ask for files that may be there. A texture is asked for apart
// (REQUEST_TEXTURE), by the same rules but for its extensions, those of the images that a
// format naming textures may name (textureExtensions); refusing one fails no import, the
// material just has no colour, so it is told to the child alone.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/foreign/child/contained_run.h"

// The path rule on strings alone: true when candidate names folder itself or a path below
// it once `.`, `..` and repeated slashes are resolved as written (no links followed).
// folder must be absolute; a relative candidate is taken relative to folder. False, with
// the reason in reason, otherwise.
bool companionPathAllowed(const std::string& folder, const std::string& candidate,
                          std::string& reason);

// The extensions (lower case, without the dot) of the files that a file of inputPath's
// format names beside it, by inputPath's extension in any case; none for most formats.
std::vector<std::string> companionExtensions(const std::string& inputPath);

// The extensions of the images that a file of inputPath's format may name as textures;
// none for the formats that name none.
std::vector<std::string> textureExtensions(const std::string& inputPath);

// The child's requests, one message each: a letter and the name. The answers: a letter,
// and for a refusal its reason; a file comes with its descriptor.
constexpr char REQUEST_OPEN = 'O', REQUEST_EXISTS = 'E', REQUEST_TEXTURE = 'T';
constexpr char ANSWER_FILE = 'F', ANSWER_EXISTS = 'Y', ANSWER_MISSING = 'N', ANSWER_REFUSED = 'R';

class FileBroker {
public:
    struct Refusal {
        std::string name;    // as the child asked for it
        std::string reason;  // "outside the input's folder", "not a regular file", ...
    };
    struct Answer {
        char kind = ANSWER_MISSING;  // ANSWER_FILE, ANSWER_EXISTS, ANSWER_MISSING or ANSWER_REFUSED
        int fd = -1;                 // ANSWER_FILE: the caller's to close
        std::string reason;          // ANSWER_REFUSED
    };

    // The input and its folder are opened here, as the user named them (through links).
    // byteBudget bounds the sizes of the distinct files opened, the input's included.
    FileBroker(const std::string& inputPath, uint64_t byteBudget);
    ~FileBroker();
    FileBroker(const FileBroker&) = delete;
    FileBroker& operator=(const FileBroker&) = delete;

    // The input's path made absolute as it was named (links kept), for the child to ask by:
    // then the names a loader makes from it are absolute too. "" when the working folder
    // cannot be known.
    const std::string& absoluteInput() const { return absoluteInput_; }

    // name as assimp gave it, relative to the input's folder unless absolute.
    Answer open(const std::string& name);
    // The same checks without a descriptor; nothing is counted against the budget.
    Answer exists(const std::string& name);
    // A texture, opened as a companion is, but by the texture's extensions; a refusal is
    // not kept in refusals().
    Answer openTexture(const std::string& name);
    // A request off the channel, answered (see REQUEST_OPEN).
    ParentAnswer answer(std::string_view request);

    // Every refusal, each name and reason once.
    const std::vector<Refusal>& refusals() const { return refusals_; }
    // The files opened but the input, as paths beside the input's (its folder as given,
    // the names beneath it with their links resolved): an output must not replace them.
    const std::vector<std::string>& companionsOpened() const { return companions_; }
    uint64_t bytesOpened() const { return bytesOpened_; }

private:
    Answer lookUp(const std::string& name, bool forOpen, bool texture = false);
    // kept: the refusal goes into refusals().
    Answer refuse(const std::string& name, const std::string& reason, bool kept = true);
    // The descriptor of the regular file at parts beneath the folder, links followed beneath
    // it alone; resolved gets the names it was found under. -1 and errno otherwise (EXDEV:
    // a link leads out of the folder).
    // notRegular: found, but no regular file (and not opened).
    int openBeneath(std::vector<std::string> parts, std::vector<std::string>& resolved,
                    bool& notRegular) const;
    // The components below the folder of an absolute path that lies beneath it, by either
    // of the folder's spellings; false when it lies elsewhere.
    bool beneathFolder(const std::vector<std::string>& parts, std::vector<std::string>& rest) const;
    // "" when the components beneath the folder may be a companion's, else why not.
    std::string ruleBroken(const std::vector<std::string>& rest, bool texture) const;

    std::string absoluteInput_;
    bool knownAsGiven_ = false, knownResolved_ = false;
    std::vector<std::string> folderAsGiven_;  // the input's folder as named, `..` resolved
    std::vector<std::string> folderResolved_;  // and with its links resolved
    std::string shownFolder_;  // the input's folder as given, with its slash; "" for none
    std::string inputName_;
    std::vector<std::string> extensions_;
    std::vector<std::string> textureExtensions_;
    int folderFd_ = -1;
    int inputFd_ = -1;
    uint64_t byteBudget_;
    uint64_t bytesOpened_ = 0;
    std::set<std::pair<dev_t, ino_t>> opened_;
    std::vector<std::string> companions_;
    std::vector<Refusal> refusals_;
};
