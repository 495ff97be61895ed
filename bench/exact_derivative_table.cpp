// SPDX-License-Identifier: MIT
// The cost of one point of Function::DerivativeExact (orders 1 and 3) and Function::Gradient
// beside operator() and DerivativeAdaptive, on the same texts, measured side by side: the
// median over rounds of the mean time per call, in nanoseconds, and each one's ratio to
// operator().
//
//   exact_derivative_table [ROUNDS]    default 7
#include "Function.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Varnel::Math::Function;

volatile double sink;

template <typename Call> double NanosecondsPerCall(Call call, int rounds) {
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        // Calls enough for about 50 ms a round, found from a first short run.
        int count = 16;
        for (;;) {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < count; ++i)
                sink = call(i);
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (seconds > 0.05 || count > (1 << 24)) {
                times.push_back(seconds / count * 1e9);
                break;
            }
            count *= 4;
        }
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const struct {
        const char* text;
        std::vector<std::string> names;
    } texts[] = {
        {"x^3 - 2*x", {"x", "y"}},
        {"sin(x) * exp(-x / 3) + y", {"x", "y"}},
        {"sqrt(x^2 + y^2) * atan2(y, x)", {"x", "y"}},
        {"var s := 0; for (var i := 1; i <= 10; i += 1) { s += x^i / i }; s + y", {"x", "y"}},
    };
    std::printf("%-72s %9s %9s %9s %9s %9s\n", "text (ns per point; ratio to f(x))", "f(x)",
                "exact1", "exact3", "gradient", "adaptive");
    for (const auto& t : texts) {
        Function f(t.text, t.names);
        f.Set("y", 0.25);
        const double point[] = {0.7, 0.25};
        double gradient[2];
        const auto at = [](int i) { return 0.7 + 1e-9 * (i & 7); };
        const double plain = NanosecondsPerCall([&](int i) { return f(at(i)); }, rounds);
        const double exact1 =
            NanosecondsPerCall([&](int i) { return f.DerivativeExact(at(i)).value; }, rounds);
        const double exact3 =
            NanosecondsPerCall([&](int i) { return f.DerivativeExact(at(i), 3).value; }, rounds);
        const double grad =
            NanosecondsPerCall([&](int) { return f.Gradient(point, gradient); }, rounds);
        const double adaptive =
            NanosecondsPerCall([&](int i) { return f.DerivativeAdaptive(at(i)).value; }, rounds);
        std::printf("%-72s %9.0f %9.0f %9.0f %9.0f %9.0f\n", t.text, plain, exact1, exact3, grad,
                    adaptive);
        std::printf("%-72s %9s %8.1fx %8.1fx %8.1fx %8.1fx\n", "", "", exact1 / plain,
                    exact3 / plain, grad / plain, adaptive / plain);
    }
    return 0;
}
