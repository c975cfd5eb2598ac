// Fuzz target: the rule for which files an import may open, on arbitrary strings. The input
// is the folder, a line break, and the candidate. The rule's answer is checked against
// std::filesystem's own lexical normalisation: allowed exactly when the normalised candidate
// (taken relative to the folder unless absolute) starts with the normalised folder, component
// by component, for an absolute folder and a name without zero bytes. A refusal gives a reason.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "io/foreign/child/file_broker.h"

namespace {

// Repeated slashes are one for the kernel; std::filesystem may take a leading "//" for a
// root name, so they are made one first.
std::vector<std::string> normalComponents(const std::string& path) {
    std::string single;
    for (char c : path)
        if (c != '/' || single.empty() || single.back() != '/') single += c;
    std::vector<std::string> parts;
    for (const auto& part : std::filesystem::path(single).lexically_normal()) {
        const std::string text = part.string();
        if (!text.empty() && text != "." && text != "/") parts.push_back(text);
    }
    return parts;
}

bool expectedAnswer(const std::string& folder, const std::string& candidate) {
    if (folder.empty() || folder[0] != '/') return false;
    if (candidate.find('\0') != std::string::npos) return false;
    const std::string joined = !candidate.empty() && candidate[0] == '/' ? candidate : folder + "/" + candidate;
    const std::vector<std::string> base = normalComponents(folder);
    const std::vector<std::string> path = normalComponents(joined);
    if (path.size() < base.size()) return false;
    for (size_t i = 0; i < base.size(); ++i)
        if (base[i] != path[i]) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\n');
    const std::string folder = split == std::string::npos ? input : input.substr(0, split);
    const std::string candidate = split == std::string::npos ? "" : input.substr(split + 1);

    std::string reason;
    const bool allowed = companionPathAllowed(folder, candidate, reason);
    if (allowed != expectedAnswer(folder, candidate)) {
        std::fprintf(stderr, "fuzz_companion_path: \"%s\" in \"%s\" %s\n", candidate.c_str(),
                     folder.c_str(), allowed ? "allowed" : "refused");
        std::abort();
    }
    if (!allowed && reason.empty()) {
        std::fprintf(stderr, "fuzz_companion_path: refused without a reason\n");
        std::abort();
    }
    return 0;
}
