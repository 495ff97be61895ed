// SPDX-License-Identifier: MIT
// Adaptive roots and minima with error estimates (see Adaptive.h): Alefeld, Potra and Shi's
// bracketing method (TOMS 748) and Brent's method, through Boost.Math, each widened to the
// interval about the place found where f is, within rounding, 0 (a root) or level with the
// minimum; and a scan of the interval for the lowest of its minima.
#include "AdaptiveShared.h"

#include <boost/math/tools/minima.hpp>
#include <boost/math/tools/toms748_solve.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace Varnel {
namespace Math {
namespace detail {

using namespace adaptive;

namespace {

// How far beyond the bracket [a, b] about x f may still be rounding alone: the steps of f
// between the doubles next to x measure what rounding (and the slope over one double)
// makes of it; from each end the distance doubles from a few doubles until f is 4 times
// that size (or a bound, or 64 doublings, is reached). f evaluated as written may cross 0
// by rounding far from its root (x^3 - 3x^2 + 3x - 1 some 4e-6 from 1).
double RoundingRun(Sampler& g, double a, double b, double x, double lowerBound, double upperBound) {
    std::vector<double> near;
    double y = x;
    for (int i = 0; i < 2; ++i)
        y = std::nextafter(y, -kInf);
    for (int i = 0; i < 5; ++i, y = std::nextafter(y, kInf))
        if (y > lowerBound && y < upperBound)
            near.push_back(g(y));
    double rounding = 0;
    for (std::size_t i = 1; i < near.size(); ++i)
        rounding = std::max(rounding, std::fabs(near[i] - near[i - 1]));
    double run = 0;
    for (const double side : {-1.0, 1.0}) {
        const double from = side < 0 ? a : b;
        const double room = side < 0 ? a - lowerBound : upperBound - b;
        double d = std::max(4 * std::fabs(std::nextafter(from, kInf) - from),
                            std::numeric_limits<double>::min());
        for (int i = 0; i < 64 && d < room; ++i, d *= 2)
            if (std::fabs(g(from + side * d)) > 4 * rounding)
                break;
        run = std::max(run, std::fabs(from + side * std::min(d, room) - x));
    }
    return run;
}

// Whether the sign change closed in on by the bracket [a, b] is a jump (a step, a pole)
// rather than a root: near a root f shrinks toward 0 with the bracket, so that away from
// it, at distances that grow by 16 from the bracket's width, f soon reaches 16 times its
// size at the bracket's ends, on both sides; across a jump it stays as large (or, at a
// pole, shrinks). A side with no room left is judged by f at the bound (fLower, fUpper).
bool Jump(Sampler& g, double a, double b, double lowerBound, double upperBound, double fLower,
          double fUpper) {
    if (a > b)
        std::swap(a, b);
    const double at = std::max(std::fabs(g(a)), std::fabs(g(b)));
    if (at == 0)
        return false;
    const double width = std::max(b - a, std::fabs(std::nextafter(a, kInf) - a));
    for (const double side : {-1.0, 1.0}) {
        const double from = side < 0 ? a : b;
        const double room = side < 0 ? a - lowerBound : upperBound - b;
        bool rises = false;
        for (double d = 16 * width; !rises; d *= 16) {
            if (d >= room) {
                rises = std::fabs(side < 0 ? fLower : fUpper) >= 16 * at;
                break;
            }
            rises = std::fabs(g(from + side * d)) >= 16 * at;
        }
        if (!rises)
            return true;
    }
    return false;
}

// How far f stays level with its value at a minimum's place x on each side, within what
// rounding leaves of f there: the place of the minimum lies in [x - below, x + above]
// where f falls no lower and rises on both sides of it. The spread of f over the doubles
// next to x measures its rounding; from there the distance doubles from the first
// guess until f rises above the level, and is then halved in on. An end of the interval
// bounds the distance without an evaluation there. lower: f fell below the level, so the
// place found was not the minimum.
struct Level {
    double below = 0, above = 0;
    bool lower = false;
};

Level LevelAround(Sampler& g, double x, double fx, double guess, double lowerBound,
                  double upperBound) {
    double lowest = fx, highest = fx;
    for (const double direction : {-kInf, kInf}) {
        double y = x;
        for (int i = 0; i < 2; ++i) {
            y = std::nextafter(y, direction);
            if (!(y > lowerBound && y < upperBound))
                break;
            const double fy = g(y);
            lowest = std::min(lowest, fy);
            highest = std::max(highest, fy);
        }
    }
    const double ulp = std::fabs(std::nextafter(fx, kInf) - fx);
    const double rounding = 2 * std::max(ulp, highest - lowest);
    const double top = fx + rounding;
    Level level;
    level.lower = lowest < fx - rounding;
    const double first = std::max(guess, 4 * std::fabs(std::nextafter(x, kInf) - x));
    for (const double side : {-1.0, 1.0}) {
        const double room = side < 0 ? x - lowerBound : upperBound - x;
        double inside = 0, outside = kInf;
        for (double d = first; d < room; d *= 2) {
            const double fy = g(x + side * d);
            if (fy < fx - rounding)
                level.lower = true;
            if (fy > top) {
                outside = d;
                break;
            }
            inside = d;
        }
        if (outside == kInf) {
            outside = room;
        } else {
            for (int i = 0; i < 8 && outside - inside > 0.01 * outside; ++i) {
                const double middle = inside + (outside - inside) / 2;
                const double fy = g(x + side * middle);
                if (fy < fx - rounding)
                    level.lower = true;
                (fy > top ? outside : inside) = middle;
            }
        }
        (side < 0 ? level.below : level.above) = outside;
    }
    return level;
}

// Rounds of Brent's method a flat minimum may take, and the evaluations kept for a round.
constexpr int kMinimumRounds = 8;
constexpr std::size_t kMinimumRoundCost = 120;

// Puts finite bounds of a minimum in increasing order; the estimate where they decide it
// alone (a bound that is not finite fails, equal bounds are the place), else nothing.
std::optional<Estimate> SettledByBounds(double& lowerBound, double& upperBound) {
    if (!std::isfinite(lowerBound) || !std::isfinite(upperBound))
        return Failed(0);
    if (lowerBound > upperBound)
        std::swap(lowerBound, upperBound);
    if (lowerBound == upperBound)
        return Estimate{lowerBound, 0, 0, true};
    return std::nullopt;
}

} // namespace

Estimate RootAdaptive(RealFunction f, void* context, double lowerBound, double upperBound,
                      double relativeTolerance) {
    if (!std::isfinite(lowerBound) || !std::isfinite(upperBound))
        return Failed(0);
    if (lowerBound > upperBound)
        std::swap(lowerBound, upperBound);
    const double tolerance =
        std::isnan(relativeTolerance) ? 1e-12 : std::max(relativeTolerance, 2 * kEpsilon);
    Sampler g(f, context, kRootBudget);
    try {
        const double fa = g(lowerBound);
        if (fa == 0)
            return {lowerBound, 0, g.Evaluations(), true};
        const double fb = g(upperBound);
        if (fb == 0)
            return {upperBound, 0, g.Evaluations(), true};
        if ((fa < 0) == (fb < 0))
            return {kNaN, kInf, g.Evaluations(), false}; // no sign change: no bracket
        // Done when the bracket is within tolerance of its ends, or no double lies between.
        auto done = [tolerance](double a, double b) {
            return std::fabs(b - a) <= tolerance * std::min(std::fabs(a), std::fabs(b)) ||
                   std::nextafter(a, b) == b;
        };
        auto u = [&g](double x) { return g(x); };
        std::uintmax_t iterations = kRootBudget;
        const auto bracket =
            boost::math::tools::toms748_solve(u, lowerBound, upperBound, fa, fb, done, iterations);
        const double value = bracket.first + (bracket.second - bracket.first) / 2;
        double error = std::fabs(bracket.second - bracket.first) / 2;
        bool closed = done(bracket.first, bracket.second) || bracket.first == bracket.second;
        // The root is anywhere f is no larger than rounding leaves it.
        if (closed) {
            const double a = std::min(bracket.first, bracket.second);
            const double b = std::max(bracket.first, bracket.second);
            error = std::max(error, RoundingRun(g, a, b, value, lowerBound, upperBound));
            closed = error <= std::max({tolerance * std::fabs(value),
                                        16 * std::fabs(std::nextafter(value, kInf) - value),
                                        std::numeric_limits<double>::min()});
        }
        return {value, error, g.Evaluations(),
                closed && !Jump(g, bracket.first, bracket.second, lowerBound, upperBound, fa, fb)};
    } catch (const Stop&) {
        return Failed(g.Evaluations());
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return Failed(g.Evaluations()); // Boost's own refusal
    }
}

Estimate MinimumAdaptive(RealFunction f, void* context, double lowerBound, double upperBound,
                         double relativeTolerance) {
    if (const std::optional<Estimate> settled = SettledByBounds(lowerBound, upperBound))
        return *settled;
    // Near a smooth minimum f changes by the square of the distance: its place is known
    // only to about the square root of the precision, which Brent's method is held to.
    constexpr int kBits = std::numeric_limits<double>::digits / 2;
    const double tolerance = std::isnan(relativeTolerance) ? 1e-10 : relativeTolerance;
    const int bits = std::min(kBits, std::max(1, 1 - std::ilogb(std::max(tolerance, 1e-300))));
    Sampler g(f, context, kRootBudget);
    try {
        auto u = [&g](double x) { return g(x); };
        // Brent's method stops once the place is within 2 (t |x| + t / 4) of the minimum
        // of the parabola it fits, t = 2^(1 - bits). That holds where f is a parabola to
        // rounding; where it is flatter ((x-1)^4, x^8) it stops early, and f is lower
        // farther on: Brent's method starts again between the places where f rises. Where
        // the values round away the parabola (1e10 + (x-0.3)^2) the place is anywhere f is
        // level with the minimum found.
        const double t = std::ldexp(1.0, 1 - bits);
        double from = lowerBound, to = upperBound;
        for (int round = 0;; ++round) {
            std::uintmax_t iterations = kRootBudget - g.Evaluations();
            const std::uintmax_t allowed = iterations;
            const auto found = boost::math::tools::brent_find_minima(u, from, to, bits, iterations);
            const double brent = 2 * (t * std::fabs(found.first) + t / 4);
            const Level level =
                LevelAround(g, found.first, found.second, brent, lowerBound, upperBound);
            const double low = std::max(from, found.first - level.below);
            const double high = std::min(to, found.first + level.above);
            const double value = low + (high - low) / 2;
            const double error = std::max(value - low, high - value) * (1 + 4 * kEpsilon);
            // f rises above the level at both ends of [low, high] (or it reaches a bound of
            // the interval): a minimum lies inside, wherever Brent's method stopped.
            const bool converged = iterations < allowed && error <= 4 * brent;
            if (!converged && level.lower && (low > from || high < to) && round < kMinimumRounds &&
                g.Evaluations() + kMinimumRoundCost < kRootBudget) {
                from = low;
                to = high;
                continue;
            }
            return {value, error, g.Evaluations(), converged};
        }
    } catch (const Stop&) {
        return Failed(g.Evaluations());
    }
}

Estimate LowestMinimum(RealFunction f, void* context, double lowerBound, double upperBound,
                       double relativeTolerance) {
    if (const std::optional<Estimate> settled = SettledByBounds(lowerBound, upperBound))
        return *settled;
    const double width = upperBound - lowerBound;
    auto at = [&](int i) {
        return i <= 0                ? lowerBound
               : i >= kScanIntervals ? upperBound
                                     : lowerBound + width * i / kScanIntervals;
    };
    // The samples at the inner points 1 to kScanIntervals - 1.
    std::vector<double> y(kScanIntervals + 1, kNaN);
    Sampler g(f, context, kScanIntervals);
    try {
        for (int i = 1; i < kScanIntervals; ++i)
            y[i] = g(at(i));
    } catch (const Stop&) {
        return Failed(g.Evaluations());
    }
    std::size_t evaluations = g.Evaluations();
    std::vector<int> marked;
    for (int i = 1; i < kScanIntervals; ++i)
        if ((i == 1 || y[i] <= y[i - 1]) && (i == kScanIntervals - 1 || y[i] <= y[i + 1]))
            marked.push_back(i);
    // The lowest samples first; on a level stretch, the first of them.
    std::stable_sort(marked.begin(), marked.end(), [&](int a, int b) { return y[a] < y[b]; });
    if (marked.size() > static_cast<std::size_t>(kScanRefined))
        marked.resize(kScanRefined);
    Estimate best = Failed(0);
    double lowest = kInf;
    for (const int i : marked) {
        Estimate e = MinimumAdaptive(f, context, at(i - 1), at(i + 1), relativeTolerance);
        evaluations += e.evaluations;
        if (std::isnan(e.value))
            return Failed(evaluations);
        // f at the place found, to compare the minima; a failure there fails the whole.
        Sampler once(f, context, 1);
        double fe = 0;
        try {
            fe = once(e.value);
        } catch (const Stop&) {
            return Failed(evaluations + 1);
        }
        ++evaluations;
        if (fe < lowest) {
            lowest = fe;
            best = e;
        }
    }
    best.evaluations = evaluations;
    return best;
}

} // namespace detail
} // namespace Math
} // namespace Varnel
