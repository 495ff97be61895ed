// SPDX-License-Identifier: MIT
// The limits the library leaves to the caller: a text may ask for more memory than there
// is, and a text may never end. Running out of memory throws std::bad_alloc from the
// library and makes varnel-calc report it with status 1; a never-ending varnel-calc
// stops on an interrupt.
#include "Expression.h"
#include "child_process.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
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

// Arguments that the engine converts to integers outside the integers' range still give
// a value; the sanitizer build runs these through the engine's suppressed conversions.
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
