#include "io/foreign/assimp_child.h"

#include <exception>
#include <new>

#include "io/foreign/confined_io_system.h"

bool runAssimpContained(const std::function<bool(std::string& result, std::string& reason)>& work,
                        const char* action, const char* verb, const ContainmentLimits& limits,
                        std::string& result, std::string& error) {
    // The child always replies: 'R' and the result, or 'E' and its reason.
    const ContainedReply reply = runContained(
        [&](std::string& bytes, std::string&) {
            if (!silenceContainedOutput()) {
                bytes = "Ecannot silence the library's output";
                return true;
            }
            std::string made, reason;
            bool ok = false;
            try {
                ok = work(made, reason);
            } catch (const std::bad_alloc&) {
                throw;  // the containment names the limit
            } catch (const std::exception& e) {
                reason = std::string("assimp cannot ") + action + " it: " + shortErrorLine(e.what());
            }
            if (!ok && containedMemoryExhausted()) throw std::bad_alloc();
            bytes = ok ? "R" + made : "E" + (reason.empty() ? "unknown error" : reason);
            return true;
        },
        limits);
    if (!reply.ok) {
        error = std::string("cannot ") + verb + ": " + reply.error;
        return false;
    }
    if (reply.bytes.size() > 1 && reply.bytes[0] == 'E') {
        error = shortErrorLine(reply.bytes.c_str() + 1);
        return false;
    }
    if (reply.bytes.empty() || reply.bytes[0] != 'R') {
        error = std::string("cannot ") + verb + ": malformed reply";
        return false;
    }
    result = reply.bytes.substr(1);
    return true;
}
