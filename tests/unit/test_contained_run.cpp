// Work run in a child process under limits: every ending becomes a reply or one named reason,
// and no child is left behind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/foreign/child/contained_run.h"
#include "support/address_limit.h"
#include "support/address_sanitizer.h"

namespace {

using Work = std::function<bool(std::string&, std::string&)>;

// Takes address space in untouched blocks until an allocation fails.
void exhaustMemory() {
    // Holds plain pointers, so when new throws std::bad_alloc unwinding frees only the pointer
    // array. The blocks themselves stay allocated, and code that catches the exception goes on in
    // a process still short of address space.
    std::vector<char*> blocks;
    // The only way out of the loop is the exception, so a caller's statements after
    // exhaustMemory() are reached only through a catch.
    for (;;) blocks.push_back(new char[64 << 20]);
}

void spin() {
    // volatile makes each step an observable access; without it the compiler may assume that an
    // endless loop with no effects ends, and drop it.
    volatile unsigned long counter = 0;
    for (;;) counter = counter + 1;
}

// The default reply cap is 1 << 20 = 1048576 bytes, so a row that replies with 3 << 20 bytes has
// to pass its own cap.
ContainmentLimits limits(uint64_t memoryMiB, unsigned cpuSeconds, double wallSeconds,
                         uint64_t maxReplyBytes = 1 << 20) {
    ContainmentLimits l;
    l.memoryMiB = memoryMiB;
    l.cpuSeconds = cpuSeconds;
    l.wallSeconds = wallSeconds;
    l.maxReplyBytes = maxReplyBytes;
    return l;
}

// One row of the table: the work to run, the limits it runs under and the one ending expected. The
// side that does not apply, bytes or error, must come back empty.
struct Case {
    const char* name;
    Work work;
    ContainmentLimits limits;
    bool ok;
    std::string bytes;  // expected when ok
    std::string error;  // expected when not ok
    // Set for rows whose ending depends on allocations failing at the limit; they are skipped
    // where such a limit does not hold. The default lets the other rows leave it out.
    bool needsAddressLimit = false;
};

// The length is given (4 + 1 + 5 + 1 = 11) because construction from the literal alone would stop
// at the zero byte and keep only "mesh".
const std::string BINARY("mesh\0bytes\xff", 11);

std::vector<Case> cases() {
    // Roomy enough that these rows end for their own reason and not at a limit.
    const ContainmentLimits usual = limits(1024, 10, 10);
    return {
        {"CleanReply", [](std::string& b, std::string&) { b = BINARY; return true; }, usual, true, BINARY, ""},
        {"LargeReplyWhole", [](std::string& b, std::string&) { b.assign(3 << 20, 'v'); return true; },
         limits(1024, 10, 10, 3 << 20), true, std::string(3 << 20, 'v'), ""},
        {"ErrorReply", [](std::string&, std::string& e) { e = "line 3: bad face"; return false; }, usual,
         false, "", "line 3: bad face"},
        {"ErrorWithoutText", [](std::string&, std::string&) { return false; }, usual, false, "", "unknown error"},
        {"ErrorCut", [](std::string&, std::string& e) { e.assign(10000, 'e'); return false; }, usual, false,
         "", std::string(MAX_CONTAINED_ERROR_BYTES, 'e')},
        {"Exception", [](std::string&, std::string&) -> bool { throw std::runtime_error("thrown"); },
         usual, false, "", "thrown"},
        {"Segfault", [](std::string&, std::string&) { raise(SIGSEGV); return true; }, usual, false, "",
         "killed by signal SIGSEGV"},
        {"Abort", [](std::string&, std::string&) { std::abort(); return true; }, usual, false, "",
         "killed by signal SIGABRT"},
        {"MemoryThrown", [](std::string&, std::string&) { exhaustMemory(); return true; },
         limits(512, 10, 10), false, "", "memory limit of 512 MiB exceeded", true},
        // As assimp does: the failed allocation caught and turned into an error text.
        {"MemorySwallowed",
         [](std::string&, std::string& e) {
             try {
                 exhaustMemory();
             } catch (const std::bad_alloc&) {
                 // This text must not reach the caller: the row expects the memory limit as the
                 // reason, although the work returned normally with an error of its own.
                 e = "std::bad_alloc";
             }
             return false;
         },
         limits(512, 10, 10), false, "", "memory limit of 512 MiB exceeded", true},
        {"MemoryThenCrash",
         [](std::string&, std::string&) {
             try {
                 exhaustMemory();
             } catch (const std::bad_alloc&) {
             }
             // Without the failed allocation before it, this ending reads "killed by signal
             // SIGABRT", as in the Abort row. Here the memory limit, as the earlier cause, must
             // win over the signal.
             std::abort();
             return true;
         },
         limits(512, 10, 10), false, "", "memory limit of 512 MiB exceeded", true},
        {"CpuTime", [](std::string&, std::string&) { spin(); return true; }, limits(1024, 1, 10), false, "",
         "CPU time limit of 1 s exceeded"},
        // SIGXCPU ignored: the hard limit a second later kills.
        {"CpuTimeIgnored", [](std::string&, std::string&) { std::signal(SIGXCPU, SIG_IGN); spin(); return true; },
         limits(1024, 1, 10), false, "", "CPU time limit of 1 s exceeded"},
        {"WallClock", [](std::string&, std::string&) { pause(); return true; }, limits(1024, 10, 0.3), false,
         "", "time limit of 0.3 s exceeded"},
        {"ReplyAtCap", [](std::string& b, std::string&) { b.assign(1000, 'x'); return true; },
         limits(1024, 10, 10, 1000), true, std::string(1000, 'x'), ""},
        {"ReplyOverCap", [](std::string& b, std::string&) { b.assign(1001, 'x'); return true; },
         limits(1024, 10, 10, 1000), false, "", "reply larger than 1000 bytes"},
        {"ExitWithoutReply", [](std::string&, std::string&) { _exit(3); return true; }, usual, false, "",
         "ended with status 3 without a reply"},
        {"ExitZeroWithoutReply", [](std::string&, std::string&) { _exit(0); return true; }, usual, false, "",
         "malformed reply"},
    };
}

// Test names in failures, not bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class ContainedRun : public ::testing::TestWithParam<Case> {};

TEST_P(ContainedRun, EndsWithReplyOrNamedReason) {
    const Case& c = GetParam();
    // Tested before the probe below, which therefore does not run under AddressSanitizer.
    if (c.needsAddressLimit && ADDRESS_SANITIZER)
        GTEST_SKIP() << "no address-space limit under AddressSanitizer";
    if (c.needsAddressLimit && !addressSpaceLimitHolds()) GTEST_SKIP() << ADDRESS_LIMIT_IGNORED;
    const ContainedReply reply = runContained(c.work, c.limits);
    EXPECT_EQ(reply.ok, c.ok) << reply.error;
    if (c.ok) {
        // Compared inside EXPECT_TRUE so that a mismatch prints a size and not up to 3 MiB of raw
        // bytes.
        EXPECT_TRUE(reply.bytes == c.bytes) << reply.bytes.size() << " bytes";
        EXPECT_EQ(reply.error, "");
    } else {
        EXPECT_EQ(reply.error, c.error);
        EXPECT_EQ(reply.bytes, "");
    }
    // Cleared so that the ECHILD checked below can only come from this waitpid call.
    errno = 0;
    // With WNOHANG, 0 would mean a child still running and a positive pid one that ended but was
    // not reaped. Only -1 with ECHILD says that the process has no children at all.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a child is left";
    EXPECT_EQ(errno, ECHILD);
}

// The row's name becomes the last part of the test name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Endings, ContainedRun, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// What the parent buffered is written once: the child never flushes the parent's streams.
TEST(ContainedRunOutput, ParentBuffersWrittenOnce) {
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    // Full buffering keeps the four characters in memory across the run, so a child made by fork
    // would inherit a copy of them. setvbuf has to come before any other operation on the stream.
    ASSERT_EQ(setvbuf(file, nullptr, _IOFBF, 4096), 0);
    std::fputs("once", file);
    const ContainedReply reply = runContained([](std::string&, std::string&) { return true; });
    EXPECT_TRUE(reply.ok) << reply.error;
    std::fflush(file);
    std::rewind(file);
    // Room for 15 characters, so a second write would show up as "onceonce" and not be cut off.
    char text[16] = {};
    const size_t got = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    EXPECT_EQ(std::string(text, got), "once");
}

// The frame is checked strictly: each change of a good frame is refused.
TEST(ContainedRunFrame, MalformedFramesRefused) {
    ContainedReply good;
    good.ok = true;
    good.bytes = "abc";
    const std::string frame = encodeReplyFrame(good);
    ContainedReply decoded;
    // The cap equals the reply's three bytes: a reply of exactly the cap is accepted, while the
    // same frame with a cap of 2 is refused below.
    ASSERT_TRUE(decodeReplyFrame(frame, 3, decoded));
    EXPECT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.bytes, "abc");

    ContainedReply failed;
    failed.error = "why";
    // A cap of 0 still lets "why" through, as the cap counts reply bytes and not error text.
    // decoded still holds the earlier success, so ok must be overwritten.
    ASSERT_TRUE(decodeReplyFrame(encodeReplyFrame(failed), 0, decoded));
    EXPECT_FALSE(decoded.ok);
    EXPECT_EQ(decoded.error, "why");

    // Works on a copy, so each row differs from the good frame in a single byte.
    auto changed = [&](size_t at, char value) {
        std::string f = frame;
        f[at] = value;
        return f;
    };
    ContainedReply withError = good;
    withError.error = "x";
    // ok stays false and error stays empty, a failure that names no reason.
    ContainedReply silentFailure;
    silentFailure.bytes = "abc";
    // One byte over the limit. The encoder does not cut it, so the refusal has to come from the
    // decoder.
    const std::string longError = encodeReplyFrame([] {
        ContainedReply r;
        r.error.assign(MAX_CONTAINED_ERROR_BYTES + 1, 'e');
        return r;
    }());
    // The header takes 24 bytes, so 23 cut it one short. Offsets 15 and 23 are the top bytes of
    // the two counts: 0xff at 15 turns a count of 3 into 0xff00000000000003. Those rows pass
    // UINT64_MAX as the cap, so the cap cannot be what refuses them.
    const struct {
        const char* name;
        std::string frame;
        uint64_t maxBytes;
    } bad[] = {
        {"empty", "", 3},
        {"header cut", frame.substr(0, 23), 3},
        {"one byte short", frame.substr(0, frame.size() - 1), 3},
        {"one byte over", frame + "d", 3},
        {"magic", changed(0, 'J'), 3},
        {"status 2", changed(4, 2), 3},
        {"reserved byte", changed(6, 1), 3},
        {"bytes over the cap", frame, 2},
        {"byte count near 2^64", changed(15, '\xff'), UINT64_MAX},
        {"error count near 2^64", changed(23, '\xff'), UINT64_MAX},
        {"error too long", longError, 3},
        {"success with an error", encodeReplyFrame(withError), 3},
        {"failure without a reason", encodeReplyFrame(silentFailure), 3},
    };
    for (const auto& b : bad) EXPECT_FALSE(decodeReplyFrame(b.frame, b.maxBytes, decoded)) << b.name;
}

}  // namespace
