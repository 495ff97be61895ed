// SPDX-License-Identifier: MIT
// The first timed calls of a process, started at once from many threads: each must run to
// its value, none may read the coarse clock before it holds a time (and so find its
// deadline long past). The clock starts once per process, so every round is a process of
// its own: first_timed_calls runs itself with --once that many times.
#include "Expression.h"
#include "child_process.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 16;
constexpr int kProcesses = 50;

// Starts kThreads calls under a time limit at the same moment; prints how many failed.
int Once() {
    std::atomic<int> ready{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            Varnel::Math::Expression expression;
            Varnel::Math::Limits limits;
            limits.seconds = 60;
            expression.SetLimits(limits);
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
            }
            if (expression.Execute("1 + 1") != 2)
                failed.fetch_add(1);
        });
    for (std::thread& thread : threads)
        thread.join();
    std::printf("%d\n", failed.load());
    return failed.load() == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--once") == 0)
        return Once();
    int failedProcesses = 0;
    for (int i = 0; i < kProcesses; ++i) {
        const child::Outcome outcome = child::Run("/proc/self/exe", {argv[0], "--once"});
        if (outcome.status != 0 || outcome.out != "0\n") {
            ++failedProcesses;
            std::fprintf(stderr, "process %d: status %d, signal %d, failed calls %s", i,
                         outcome.status, outcome.signal, outcome.out.c_str());
        }
    }
    std::printf("%d of %d processes had a timed call fail\n", failedProcesses, kProcesses);
    return failedProcesses == 0 ? 0 : 1;
}
