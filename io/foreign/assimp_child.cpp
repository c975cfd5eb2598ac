/*
 * Runs assimp work in a contained child and carries its outcome back as one string: a letter, the
 * description of the confinement, a line feed, then the result or the reason. The work itself must
 * call enterChildConfinement, which records its success in the globals here. The code that builds
 * the reply reads them, and a result from work that skipped the step is refused. The parent checks
 * the form of the reply before using any part of it.
 */
#include "io/console/escaped_text.h"
#include "io/foreign/assimp_child.h"

#include <sys/prctl.h>

#include <exception>
#include <new>

#include "io/foreign/child_confinement.h"
#include "io/foreign/confined_io_system.h"

namespace {

// In the child: what enterChildConfinement got, once it has.
bool g_confined = false;
// Meaningful only while g_confined is true.
Confinement g_confinement;

// The longest confinement line the parent takes from a child.
constexpr size_t MAX_CONFINEMENT_LINE = 200;

}  // namespace

bool enterChildConfinement(int readableFolder, std::string& reason) {
    if (!confineThisProcess(readableFolder, g_confinement, reason)) return false;
    g_confined = true;
    return true;
}

bool runAssimpContained(const std::function<bool(std::string& result, std::string& reason)>& work,
                        const char* action, const char* verb, const ContainmentLimits& limits,
                        std::string& result, std::string& error, std::string* confinement) {
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    // The child always replies: 'R' and the result, or 'E' and its reason, after a line
    // that tells its confinement.
    const ContainedReply reply = runContained(
        [&](std::string& bytes, std::string&) {
            // Cleared before each run, so that only a confinement entered by this work counts.
            g_confined = false;
            if (!silenceContainedOutput()) {
                bytes = "E\ncannot silence the library's output";
                return true;
            }
            std::string made, reason;
            bool ok = false;
            try {
                ok = work(made, reason);
            } catch (const std::bad_alloc&) {
                throw;  // the containment names the limit
            } catch (const std::exception& e) {
                reason = std::string("assimp cannot ") + action + " it: " + escapedLine(e.what());
            }
            // The work may have caught a failed allocation itself and reported some other reason;
            // throwing here still gets it told as the memory limit.
            if (!ok && containedMemoryExhausted()) throw std::bad_alloc();
            if (ok && !g_confined) {
                ok = false;
                reason = "the work ran unconfined";
            }
            const std::string walls = g_confined ? describeConfinement(g_confinement) : "";
            bytes = (ok ? "R" : "E") + walls + "\n" +
                    (ok ? made : reason.empty() ? "unknown error" : reason);
            // True even when the work failed, because the failure travels inside the reply as 'E'.
            return true;
        },
        limits);
    if (!reply.ok) {
        error = std::string("cannot ") + verb + ": " + reply.error;
        return false;
    }
    const size_t lineEnd = reply.bytes.find('\n');
    // The empty test comes first, so that the first byte is read only if there is one. The limit
    // on lineEnd counts the letter too.
    if (reply.bytes.empty() || (reply.bytes[0] != 'R' && reply.bytes[0] != 'E') ||
        lineEnd == std::string::npos || lineEnd > MAX_CONFINEMENT_LINE) {
        error = std::string("cannot ") + verb + ": malformed reply";
        return false;
    }
    // Skips the letter and stops before the line feed.
    if (confinement) *confinement = escapedLine(reply.bytes.substr(1, lineEnd - 1));
    if (reply.bytes[0] == 'E') {
        error = escapedLine(reply.bytes.c_str() + lineEnd + 1);
        if (error.empty()) error = std::string("cannot ") + verb + ": malformed reply";
        return false;
    }
    // Only the first line feed separates, so the result may hold line feeds and zero bytes. On the
    // failure paths result is left untouched.
    result = reply.bytes.substr(lineEnd + 1);
    return true;
}
