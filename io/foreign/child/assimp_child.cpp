#include "io/console/escaped_text.h"
#include "io/foreign/child/assimp_child.h"

#include <sys/prctl.h>

#include <algorithm>
#include <exception>
#include <new>

#include "io/foreign/child/child_confinement.h"
#include "io/foreign/child/confined_io_system.h"

namespace {

// In the child: what enterChildConfinement got, once it has.
bool g_confined = false;
Confinement g_confinement;

// The reply's first line: 'R' (a result follows), 'E' (a reason follows) or 'U' (a reason
// follows, and no importer claims the file), the walls the
// child had, padded with spaces to a fixed width, and a line feed. Fixed, so that the
// child writes its result behind it at once, with no copy to make room.
constexpr size_t WALLS_BYTES = 200;
constexpr size_t HEAD_BYTES = 1 + WALLS_BYTES + 1;
// The longest reason the parent takes from the child.
constexpr size_t MAX_REASON_BYTES = 512;

char letterOf(AssimpOutcome outcome) {
    return outcome == AssimpOutcome::Done ? 'R' : outcome == AssimpOutcome::Unclaimed ? 'U' : 'E';
}

std::string headLine(AssimpOutcome outcome, const std::string& walls) {
    std::string line(1, letterOf(outcome));
    line += walls.substr(0, WALLS_BYTES);
    line.resize(HEAD_BYTES - 1, ' ');
    return line + '\n';
}

// The parent's reading of the reply: the head line, then the result into its own sink, or
// the reason.
class WorkReplySink : public ReplySink {
public:
    explicit WorkReplySink(ReplySink& result) : result_(result) {}

    bool start(uint64_t byteCount) override {
        if (byteCount < HEAD_BYTES) return false;
        left_ = byteCount - HEAD_BYTES;
        return true;
    }

    bool take(const char* data, size_t size) override {
        if (head_.size() < HEAD_BYTES) {
            const size_t part = std::min(size, HEAD_BYTES - head_.size());
            head_.append(data, part);
            data += part;
            size -= part;
            if (head_.size() == HEAD_BYTES && !readHead()) return false;
        }
        if (size == 0) return true;
        if (head_[0] == 'R') return result_.take(data, size);
        reason_.append(data, size);
        return true;
    }

    bool finish() override { return head_.size() == HEAD_BYTES && (head_[0] != 'R' || result_.finish()); }

    AssimpOutcome outcome() const {
        return head_[0] == 'R' ? AssimpOutcome::Done
               : head_[0] == 'U' ? AssimpOutcome::Unclaimed
                                 : AssimpOutcome::Failed;
    }
    std::string walls() const {
        std::string text = head_.substr(1, WALLS_BYTES);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }
    const std::string& reason() const { return reason_; }

private:
    bool readHead() {
        if (head_.back() != '\n' || (head_[0] != 'R' && head_[0] != 'E' && head_[0] != 'U')) return false;
        if (head_[0] == 'R') return result_.start(left_);
        return left_ <= MAX_REASON_BYTES;
    }

    ReplySink& result_;
    uint64_t left_ = 0;
    std::string head_;
    std::string reason_;
};

}  // namespace

bool enterChildConfinement(std::string& reason) {
    if (!confineThisProcess(containedChannel(), g_confinement, reason)) return false;
    g_confined = true;
    return true;
}

AssimpOutcome runAssimpContained(
    const std::function<AssimpOutcome(std::string& result, std::string& reason)>& work,
    const char* action, const char* verb, const ContainmentLimits& limits, ReplySink& result,
    std::string& error, std::string* confinement, const ChildRequests* requests) {
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const auto reasonOnly = [](std::string& bytes, const std::string& reason) {
        bytes = headLine(AssimpOutcome::Failed, "") + escapedLine(reason, MAX_REASON_BYTES);
    };
    WorkReplySink sink(result);
    const ContainedReply reply = runContained(
        [&](std::string& bytes, std::string&) {
            g_confined = false;
            if (!silenceContainedOutput()) {
                reasonOnly(bytes, "cannot silence the library's output");
                return true;
            }
            bytes = headLine(AssimpOutcome::Done, "");
            std::string reason;
            AssimpOutcome outcome = AssimpOutcome::Failed;
            try {
                outcome = work(bytes, reason);
            } catch (const std::bad_alloc&) {
                throw;  // the containment names the limit
            } catch (const std::exception& e) {
                reason = std::string("assimp cannot ") + action + " it: " + escapedLine(e.what());
            }
            bool ok = outcome == AssimpOutcome::Done;
            if (!ok && containedMemoryExhausted()) throw std::bad_alloc();
            if (ok && !g_confined) {
                ok = false;
                outcome = AssimpOutcome::Failed;
                reason = "the work ran unconfined";
            }
            const std::string walls = g_confined ? describeConfinement(g_confinement) : "";
            if (ok) {
                bytes.replace(0, HEAD_BYTES, headLine(AssimpOutcome::Done, walls));
            } else {
                reasonOnly(bytes, reason);
                bytes.replace(0, HEAD_BYTES, headLine(outcome, walls));
            }
            return true;
        },
        limits, &sink, requests);
    if (!reply.ok) {
        error = std::string("cannot ") + verb + ": " + reply.error;
        return AssimpOutcome::Failed;
    }
    // Nothing the child says is printed as it came.
    if (confinement) *confinement = escapeBytes(sink.walls());
    if (sink.outcome() != AssimpOutcome::Done) error = escapedLine(sink.reason());
    return sink.outcome();
}
