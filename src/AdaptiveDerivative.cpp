// SPDX-License-Identifier: MIT
// Adaptive derivatives with error estimates (see Adaptive.h): Ridders' method (Richardson
// extrapolation of central differences) from steps in proportion to the point, with the
// rounding of the function's values in the estimate.
#include "AdaptiveShared.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace Varnel {
namespace Math {
namespace detail {

using namespace adaptive;

namespace {

// One difference quotient of the given order with step h (its error is a series in h^2),
// and a bound on what rounding the function's values adds to it: each value taken as off
// by eps * (|f| + |x f'|), the second term for the rounding of the argument.
struct Quotient {
    double value;
    double noise;
};

Quotient Difference(Sampler& f, double x, double h, int order, double& fx) {
    double p2 = 0, p = f(x + h), m = f(x - h), m2 = 0;
    if (order == 1 && std::isnan(fx))
        fx = p / 2 + m / 2; // only for the size of f: order 1 does not need f(x)
    if (order == 3) {
        p2 = f(x + 2 * h);
        m2 = f(x - 2 * h);
    }
    // On values scaled by a power of 2 near the largest, divided by the step one power at a
    // time: nothing overflows where the samples and the result are finite.
    const double largest = std::max({std::fabs(p), std::fabs(m), std::fabs(p2), std::fabs(m2),
                                     order == 2 ? std::fabs(fx) : 0.0});
    const double scale = largest > 0 ? std::ldexp(1.0, std::ilogb(largest)) : 1.0;
    p /= scale;
    m /= scale;
    p2 /= scale;
    m2 /= scale;
    const double c = order == 2 ? fx / scale : 0;
    auto divide = [&](double v, int times) {
        for (int i = 0; i < times; ++i)
            v /= h;
        return v * scale;
    };
    double value, sum;
    switch (order) {
    case 1:
        value = divide((p - m) / 2, 1);
        sum = divide((std::fabs(p) + std::fabs(m)) / 2, 1);
        break;
    case 2:
        value = divide(p - 2 * c + m, 2);
        sum = divide(std::fabs(p) + 2 * std::fabs(c) + std::fabs(m), 2);
        break;
    default:
        value = divide((p2 / 2 - p) + (m - m2 / 2), 3);
        sum = divide((std::fabs(p2) / 2 + std::fabs(p)) + (std::fabs(m) + std::fabs(m2) / 2), 3);
        break;
    }
    const double slope = std::fabs(divide((p - m) / 2, 1));
    const double weights = order == 1 ? 1 : order == 2 ? 4 : 3;
    double argument = weights * slope * (std::fabs(x) / h);
    for (int i = 1; i < order; ++i)
        argument /= h;
    return {value, 2 * kEpsilon * (sum + argument)};
}

// The size against which a derivative's error is judged (see Estimate.h).
double Reference(double fx, double x, int order) {
    return std::fabs(fx) / std::pow(std::max(std::fabs(x), 1.0), order);
}

// Ridders' method from the step h0: a Neville table of difference quotients with steps
// shrinking by kShrink, each column removing the next power of h^2. The error of an entry
// is how far it moved from its two parents plus the rounding carried into it.
struct Ridders {
    double value = kNaN;
    double error = kInf;
};

Ridders RiddersFrom(Sampler& f, double x, double h0, int order, double& fx, double goal) {
    constexpr int kRows = 10;
    constexpr double kShrink = 1.4;
    constexpr double kShrink2 = kShrink * kShrink;
    double table[kRows][kRows], noise[kRows][kRows];
    Ridders best;
    double h = h0;
    for (int i = 0; i < kRows; ++i, h /= kShrink) {
        // A step that x + h represents exactly, so the quotient divides by the true step.
        const volatile double moved = x + h;
        const double step = moved - x;
        if (step == 0)
            break;
        const Quotient q = Difference(f, x, step, order, fx);
        table[0][i] = q.value;
        noise[0][i] = q.noise;
        double factor = kShrink2;
        for (int j = 1; j <= i; ++j) {
            // In increments, which do not overflow near the largest doubles.
            table[j][i] = table[j - 1][i] + (table[j - 1][i] - table[j - 1][i - 1]) / (factor - 1);
            noise[j][i] = noise[j - 1][i] + (noise[j - 1][i] + noise[j - 1][i - 1]) / (factor - 1);
            factor *= kShrink2;
            const double error = std::max(std::fabs(table[j][i] - table[j - 1][i]),
                                          std::fabs(table[j][i] - table[j - 1][i - 1])) +
                                 noise[j][i];
            if (error <= best.error) {
                best.error = error;
                best.value = table[j][i];
            }
        }
        // Higher orders now only amplify rounding.
        if (i > 0 && std::fabs(table[i][i] - table[i - 1][i - 1]) >= 2 * best.error)
            break;
        if (best.error <= goal * std::max(std::fabs(best.value), Reference(fx, x, order)))
            break;
    }
    return best;
}

// Converged for a derivative (see Estimate.h).
bool Close(const Ridders& r, double fx, double at, int order) {
    return std::isfinite(r.value) &&
           (r.error <= 1e-6 * std::fabs(r.value) ||
            (std::fabs(r.value) <= r.error && r.error <= 1e-6 * Reference(fx, at, order)));
}

} // namespace

Estimate DerivativeAdaptive(RealFunction f, void* context, double at, int order) {
    if (!std::isfinite(at) || order < 1 || order > 3)
        return Failed(0);
    Sampler g(f, context, kDerivativeBudget);
    // Steps in proportion to a unit: max(1, |at|) suits functions of size about 1 near 0
    // (exp at 1e-9) and most functions past 1; after it, min(1, |at|) suits functions that
    // scale with the point (x^3 at 1e-100) and ones that keep oscillating far out (sin at
    // 1e6). For each unit, the first start suits
    // smooth functions, the smaller one oscillating ones, the larger one rounding-limited
    // ones. Higher orders divide rounding by higher powers of the step: larger starts.
    static const double kStarts[3][3] = {
        {1e-3, 1e-5, 1e-1}, {1e-2, 1e-4, 1e-1}, {3e-2, 1e-3, 1e-1}};
    const double magnitude = std::fabs(at);
    const double units[2] = {std::max(magnitude, 1.0), std::min(magnitude, 1.0)};
    const int unitCount = magnitude != 0 && magnitude != 1 ? 2 : 1;
    try {
        double fx = order == 1 ? kNaN : g(at);
        Ridders best;
        bool done = false;
        for (int u = 0; u < unitCount && !done; ++u) {
            for (const double start : kStarts[order - 1]) {
                Ridders r;
                try {
                    r = RiddersFrom(g, at, start * units[u], order, fx, 1e-10);
                } catch (const Stop& stop) {
                    // A step of the larger unit may leave the function's domain (log at
                    // 1e-4): that unit is given up. With the point's own, the function fails.
                    if (stop.budgetSpent || u + 1 == unitCount)
                        throw;
                    break;
                }
                if (r.error < best.error ||
                    (Close(r, fx, at, order) && !Close(best, fx, at, order)))
                    best = r;
                if (Close(best, fx, at, order)) {
                    done = true;
                    break;
                }
            }
        }
        return {best.value, best.error, g.Evaluations(), Close(best, fx, at, order)};
    } catch (const Stop&) {
        return Failed(g.Evaluations());
    }
}

} // namespace detail
} // namespace Math
} // namespace Varnel
