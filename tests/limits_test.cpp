// SPDX-License-Identifier: MIT
// The limits the library leaves to the caller: a text may ask for more memory than there
// is, and a text may never end. Running out of memory throws std::bad_alloc from the
// library and makes varnel-calc report it with status 1; a never-ending varnel-calc
// stops on an interrupt. Large vectors are given back on a thread of their own, and what
// waits to be given back never makes an allocation fail.
#include "BlockRelease.h"
#include "Expression.h"
#include "Function.h"
#include "child_process.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <new>
#include <string>
#include <thread>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VARNEL_SANITIZED_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VARNEL_SANITIZED_MEMORY 1
#endif
#endif

namespace {

// Asks for 2e9 doubles, 16 GB.
const char* const kHugeText = "var v[2e9]; v[]";
const rlim_t kAddressSpace = rlim_t(1) << 30;

void LimitAddressSpace() {
    const rlimit limit{kAddressSpace, kAddressSpace};
    setrlimit(RLIMIT_AS, &limit);
}

class Limits : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef VARNEL_SANITIZED_MEMORY
        GTEST_SKIP() << "the sanitizer runtimes reserve more address space than the limit "
                        "this test sets, and report a failed allocation instead of throwing";
#endif
    }
};

// Each operation runs in a child process under the limit; the child's exit status says
// what the call did: 0 threw std::bad_alloc, 1 returned, 2 threw something else.
TEST_F(Limits, LibraryThrowsBadAllocUnderAMemoryLimit) {
    using Varnel::Math::Expression;
    const struct {
        const char* what;
        void (*call)(Expression&);
    } operations[] = {
        {"Execute", [](Expression& e) { e.Execute(kHugeText); }},
        {"Execute with a name", [](Expression& e) { e.Execute(kHugeText, 1, "q"); }},
        {"Derivative", [](Expression& e) { e.Derivative(kHugeText, 1, "q"); }},
        {"Compute",
         [](Expression& e) {
             double r = 0;
             e.Compute(kHugeText, &r);
         }},
        {"Diagnose", [](Expression& e) { e.Diagnose(kHugeText); }},
    };
    for (const auto& operation : operations) {
        SCOPED_TRACE(operation.what);
        const pid_t pid = fork();
        if (pid == 0) {
            LimitAddressSpace();
            Expression expression;
            try {
                operation.call(expression);
                _exit(1);
            } catch (const std::bad_alloc&) {
                _exit(0);
            } catch (...) {
                _exit(2);
            }
        }
        const child::Outcome outcome = child::Finish(pid);
        EXPECT_EQ(0, outcome.signal);
        EXPECT_EQ(0, outcome.status);
    }
}

// 480 MB a call, twice of which the address space cannot hold: each call gives its vector
// back as it ends, and the next one allocates at once, while the helper thread may still
// be giving back the last one.
TEST_F(Limits, MemoryWaitingToBeFreedNeverFailsAnAllocation) {
    const pid_t pid = fork();
    if (pid == 0) {
        LimitAddressSpace();
        try {
            Varnel::Math::Expression expression;
            for (int i = 0; i < 6; ++i)
                if (expression.Execute("var v[6e7] := [1]; v[1] + v[59999999]") != 2)
                    _exit(1);
            _exit(0);
        } catch (const std::bad_alloc&) {
            _exit(2);
        } catch (...) {
            _exit(3);
        }
    }
    const child::Outcome outcome = child::Finish(pid);
    EXPECT_EQ(0, outcome.signal);
    EXPECT_EQ(0, outcome.status) << "1: a wrong value, 2: std::bad_alloc, 3: another exception";
}

TEST_F(Limits, ProgramReportsOutOfMemory) {
    const child::Outcome run =
        child::Run(VARNEL_CALC, {"varnel-calc", kHugeText}, {}, LimitAddressSpace);
    EXPECT_EQ("", run.out);
    EXPECT_EQ("varnel-calc: out of memory\n", run.err);
    EXPECT_EQ(1, run.status);
    EXPECT_EQ(0, run.signal);
}

// The loop never ends, so the program is still running when the interrupt comes, and
// the interrupt ends it as it ends any program that leaves SIGINT alone.
TEST(Interrupt, EndlessLoopStopsOnSigint) {
    int outFd = -1, errFd = -1;
    const pid_t pid =
        child::Start(VARNEL_CALC, {"varnel-calc", "var i; while (i < 1) {}"}, {}, &outFd, &errFd);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int status = 0;
    EXPECT_EQ(0, waitpid(pid, &status, WNOHANG)) << "the endless loop ended by itself";
    kill(pid, SIGINT);
    // Should the interrupt be lost, end the child anyway rather than hang the suite.
    pid_t ended = 0;
    for (int i = 0; i < 100 && ended == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ended = waitpid(pid, &status, WNOHANG);
    }
    if (ended == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "varnel-calc did not stop on SIGINT";
    }
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(SIGINT, WTERMSIG(status));
    EXPECT_EQ("", child::Drain(outFd));
    child::Drain(errFd);
}

// The helper thread frees large blocks in the order they came; Reclaim frees what is still
// queued on the caller's thread and waits for the block the helper is freeing. The first
// block's free waits for the test, so that each step is known to have happened.
namespace release {

using Varnel::Math::detail::BlockRelease;

std::atomic<bool> entered{false};
std::atomic<bool> open{false};
std::thread::id firstFreedOn;
std::thread::id secondFreedOn;

void FreeFirst(void* block) {
    entered = true;
    while (!open)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    firstFreedOn = std::this_thread::get_id();
    delete[] static_cast<char*>(block);
}

void FreeSecond(void* block) {
    secondFreedOn = std::this_thread::get_id();
    delete[] static_cast<char*>(block);
}

TEST(BlockRelease, HelperFreesLargeBlocksAndReclaimWaitsForThem) {
    const std::size_t large = BlockRelease::kLargeBlock;
    char small[16];
    EXPECT_FALSE(BlockRelease::Take(small, sizeof small, &FreeSecond)) << "a small block";
    ASSERT_EQ(0u, BlockRelease::Pending());

    ASSERT_TRUE(BlockRelease::Take(new char[large], large, &FreeFirst));
    while (!entered)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(BlockRelease::Take(new char[large], large, &FreeSecond));
    EXPECT_EQ(2 * large, BlockRelease::Pending());

    std::atomic<bool> reclaimed{false};
    bool any = false;
    std::thread::id reclaimer;
    std::thread reclaim([&] {
        reclaimer = std::this_thread::get_id();
        any = BlockRelease::Reclaim();
        reclaimed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(reclaimed) << "Reclaim returned while the helper was still freeing";
    open = true;
    reclaim.join();
    EXPECT_TRUE(any);
    EXPECT_EQ(0u, BlockRelease::Pending());
    EXPECT_NE(std::this_thread::get_id(), firstFreedOn);
    EXPECT_NE(reclaimer, firstFreedOn);
    EXPECT_EQ(reclaimer, secondFreedOn) << "the queued block is freed by Reclaim itself";
    EXPECT_FALSE(BlockRelease::Reclaim()) << "nothing left";
}

// Every kind of vector storage the engine allocates reaches the helper thread when it is
// a megabyte or more (1e6 numbers are 8 MB, 32 MB as Jets), each block once: a declared
// vector, the result of a whole-vector operation, a Function's vectors when it is
// destroyed, the exact derivatives' vectors on Jets; a small one does not.
TEST(BlockRelease, EveryLargeVectorOfTheEngineIsTaken) {
    using Varnel::Math::Expression;
    using Varnel::Math::Function;
    const struct {
        const char* what;
        void (*run)();
        std::size_t blocks; // at least, and none for none
    } cases[] = {
        {"declared, Execute", [] { Expression().Execute("var v[1e6] := [x]; v[1]", 1, "x"); }, 1},
        {"declared, Compute",
         [] {
             double r = 0;
             Expression().Compute("var v[1e6]; var w[1e6]; v[2] + w[3] + 1", &r);
         },
         2},
        {"an operation's result",
         [] { Expression().Execute("var v[1e6]; var w[1e6]; (v + w)[1] + x", 1, "x"); }, 3},
        {"a Function's, destroyed",
         [] {
             Function f("var v[1e6] := [x]; v[7]", {"x"});
             f(2);
         },
         1},
        {"on Jets",
         [] {
             Function f("var v[1e6] := [x]; v[3] * x", {"x"});
             f.DerivativeExact(0.5);
         },
         2},
        {"small", [] { Expression().Execute("var v[1000] := [x]; (v + v)[1]", 1, "x"); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = BlockRelease::Taken();
        c.run();
        const std::size_t taken = BlockRelease::Taken() - before;
        if (c.blocks == 0)
            EXPECT_EQ(0u, taken);
        else
            EXPECT_GE(taken, c.blocks);
    }
    BlockRelease::Reclaim();
    EXPECT_EQ(0u, BlockRelease::Pending());
}

} // namespace release

// Arguments that the engine converts to integers outside the integers' range still give// Arguments
// that the engine converts to integers outside the integers' range still give a value; the
// sanitizer build runs these through the engine's suppressed conversions.
TEST(OutOfRange, ConversionsInTheEngineStillEvaluate) {
    Varnel::Math::Expression expression;
    for (const char* text : {"trunc(1e300)", "frac(inf)", "root(8, 1e30)", "roundn(1.5, 1e10)",
                             "shl(1, 1e30)", "shr(1, -1e30)"}) {
        SCOPED_TRACE(text);
        double result = 0;
        EXPECT_TRUE(expression.Compute(text, &result));
        EXPECT_EQ("", expression.Diagnose(text));
    }
}

} // namespace
