// SPDX-License-Identifier: MIT
// Adaptive integrals with error estimates (see Adaptive.h).
//
// Integrals pick a method by the bounds and fall back when one does not converge:
//   finite:        adaptive Gauss-Kronrod on at most 3 panels, then tanh-sinh (which settles
//                  singular ends), then each half on its own: adaptive Gauss-Kronrod, or,
//                  next to an end tanh-sinh could not resolve, end pieces;
//   half-infinite: exp-sinh, then the finite methods after x = a + t / (1 - t);
//   whole line:    sinh-sinh, then the finite methods after x = t / (1 - t^2).
// "End pieces" cut a half into pieces that halve in width toward the end; each piece is
// integrated by adaptive Gauss-Kronrod and the partial sums are extrapolated with Wynn's
// epsilon algorithm, which also accounts for the part next to the end that no double
// samples. Adaptive Gauss-Kronrod extrapolates too, the totals of bisections that close in
// on one point, where the halves chosen repeat with a short period (see Focus).
#include "AdaptiveShared.h"

#include <boost/math/quadrature/exp_sinh.hpp>
#include <boost/math/quadrature/gauss_kronrod.hpp>
#include <boost/math/quadrature/sinh_sinh.hpp>
#include <boost/math/quadrature/tanh_sinh.hpp>
#include <boost/version.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>
#include <functional>
#include <limits>
#include <new>
#include <queue>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Varnel {
namespace Math {
namespace detail {

using namespace adaptive;

namespace {

// Thrown by a change of variable whose point rounds onto the finite bound, where the
// function must not be evaluated: the point is lost to the method that asked for it.
struct Lost {};

// A value with its estimated absolute error and the integral of |f| over the same range.
struct Part {
    double value = 0;
    double error = 0;
    double l1 = 0;
};

Part operator+(Part x, const Part& y) {
    return {x.value + y.value, x.error + y.error, x.l1 + y.l1};
}

// The rule for converged: relative to the value, or, where the integral cancels down to
// what rounding leaves of the integral of |f|, to that.
bool Reached(const Part& p, double tolerance) {
    return std::isfinite(p.error) &&
           p.error <= std::max(tolerance * std::fabs(p.value), 100 * kEpsilon * p.l1);
}

// One 21-point Gauss-Kronrod panel, on Boost's nodes and weights. The error is the
// classic estimate from the difference to the embedded 10-point Gauss rule, scaled by how
// far f strays from its mean over the panel, with a floor for the rounding of the sums.
// (Boost's own panel returns that difference on the scale of [-1, 1], whatever the panel.)
template <class G> Part Panel(G& g, double a, double b) {
    using Rule = boost::math::quadrature::gauss_kronrod<double, 21>;
    using Gauss = boost::math::quadrature::gauss<double, 10>;
    const auto& nodes = Rule::abscissa();
    const auto& kronrod = Rule::weights();
    const auto& gauss = Gauss::weights();
    const double middle = a + (b - a) / 2;
    const double half = (b - a) / 2;
    double plus[11], minus[11];
    plus[0] = minus[0] = g(middle);
    double k = plus[0] * kronrod[0], gs = 0, absolute = std::fabs(k);
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        plus[i] = g(middle + half * nodes[i]);
        minus[i] = g(middle - half * nodes[i]);
        k += (plus[i] + minus[i]) * kronrod[i];
        absolute += (std::fabs(plus[i]) + std::fabs(minus[i])) * kronrod[i];
        if (i % 2 == 1)
            gs += (plus[i] + minus[i]) * gauss[i / 2];
    }
    const double mean = k / 2;
    double spread = kronrod[0] * std::fabs(plus[0] - mean);
    for (std::size_t i = 1; i < nodes.size(); ++i)
        spread += kronrod[i] * (std::fabs(plus[i] - mean) + std::fabs(minus[i] - mean));
    const double width = std::fabs(half);
    Part p{k * half, std::fabs(k - gs) * width, absolute * width};
    spread *= width;
    if (spread != 0 && p.error != 0)
        p.error = spread * std::min(1.0, std::pow(200 * p.error / spread, 1.5));
    p.error = std::max(p.error, 50 * kEpsilon * p.l1);
    return p;
}

// Wynn's epsilon algorithm on partial sums: the limit of the sequence, with an error
// estimate from how the last three limits differ.
class Extrapolation {
public:
    void Add(double sum) {
        sums_.push_back(sum);
        limits_.push_back(Limit());
    }

    std::size_t Size() const { return sums_.size(); }
    double Value() const { return limits_.back(); }

    double Error() const {
        const std::size_t n = limits_.size();
        if (n < 3)
            return kInf;
        const double last = limits_[n - 1];
        return std::fabs(last - limits_[n - 2]) + std::fabs(last - limits_[n - 3]) +
               10 * kEpsilon * std::fabs(last);
    }

private:
    // The highest even column of the table on its last diagonal.
    double Limit() const {
        const std::size_t n = sums_.size();
        std::vector<double> previous(n + 1, 0.0); // column k - 1
        std::vector<double> current(sums_.begin(), sums_.end());
        double best = sums_.back();
        for (std::size_t k = 1; current.size() > 1; ++k) {
            std::vector<double> next(current.size() - 1);
            for (std::size_t i = 0; i + 1 < current.size(); ++i) {
                const double difference = current[i + 1] - current[i];
                if (difference == 0) {
                    // The last two sums equal: settled. Else the next column would be
                    // infinite: keep the limit so far.
                    return k == 1 && i + 2 == current.size() ? current[i + 1] : best;
                }
                next[i] = previous[i + 1] + 1 / difference;
            }
            previous = current;
            current = next;
            if (k % 2 == 0) {
                if (!std::isfinite(current.back()))
                    break;
                best = current.back();
            }
        }
        return best;
    }

    std::vector<double> sums_;
    std::vector<double> limits_;
};

// Global adaptive Gauss-Kronrod: always bisect the panel with the largest error, until the
// total error is within tolerance of the total integral of |f| or maxPanels are in use. It
// can be resumed with a larger maxPanels. A point lost to a change of variable stops it.
template <class G> class GaussKronrod {
public:
    GaussKronrod(G& g, double a, double b) : g_(g), a_(a), b_(b) {
        try {
            total_ = Panel(g_, a, b);
            panels_.push({a, b, total_});
        } catch (const Lost&) {
            total_ = Part{kNaN, kInf, 0};
        }
        result_ = total_;
    }

    const Part& Refine(double tolerance, std::size_t maxPanels) {
        while (!panels_.empty() && !Reached(result_, tolerance) && panels_.size() < maxPanels) {
            const Item worst = panels_.top();
            const double middle = worst.a + (worst.b - worst.a) / 2;
            if (middle == worst.a || middle == worst.b)
                break; // no double left between the ends
            Item left, right;
            try {
                left = Item{worst.a, middle, Panel(g_, worst.a, middle)};
                right = Item{middle, worst.b, Panel(g_, middle, worst.b)};
            } catch (const Lost&) {
                break;
            }
            panels_.pop();
            panels_.push(left);
            panels_.push(right);
            total_ = Part{};
            for (auto copy = panels_; !copy.empty(); copy.pop())
                total_ = total_ + copy.top().part;
            result_ = total_;
            Focus(worst, left.part.error + right.part.error);
        }
        return result_;
    }

    // Splits the panel that holds x at x, so that a feature there lies at panel ends.
    void SplitAt(double x) {
        std::priority_queue<Item> kept;
        for (; !panels_.empty(); panels_.pop()) {
            const Item item = panels_.top();
            if (!(x > item.a && x < item.b)) {
                kept.push(item);
                continue;
            }
            try {
                const Item left{item.a, x, Panel(g_, item.a, x)};
                const Item right{x, item.b, Panel(g_, x, item.b)};
                kept.push(left);
                kept.push(right);
            } catch (const Lost&) {
                kept.push(item);
            }
        }
        panels_.swap(kept);
        total_ = Part{};
        for (auto copy = panels_; !copy.empty(); copy.pop())
            total_ = total_ + copy.top().part;
        result_ = total_;
        sums_.clear();
        halves_.clear();
        focusA_ = kInf;
        focusB_ = -kInf;
    }

    // Whether the panel with the largest error lies at an end of the interval, where
    // a singularity is likelier than a feature inside.
    bool WorstAtEnd() const {
        return panels_.empty() || panels_.top().a == a_ || panels_.top().b == b_;
    }

    // Whether the result is the extrapolation toward a point that bisection closed in on.
    bool Extrapolated() const { return result_.error < total_.error; }

    // The panels' bounds, in order.
    std::vector<std::pair<double, double>> Partition() const {
        std::vector<std::pair<double, double>> bounds;
        for (auto copy = panels_; !copy.empty(); copy.pop())
            bounds.emplace_back(copy.top().a, copy.top().b);
        std::sort(bounds.begin(), bounds.end());
        return bounds;
    }

private:
    struct Item {
        double a, b;
        Part part;
        bool operator<(const Item& other) const { return part.error < other.part.error; }
    };
    // Where bisection keeps choosing a half of the panel it last bisected, it closes in on
    // one point (a jump, a kink, a singular end). The choices of halves are the binary
    // digits of the point's place; where they repeat with a short period p (a singular end:
    // 1; 1/3: 2; 0.3: 4), the point's place in each panel repeats too, and the totals
    // approach the integral as a sum of p geometric sequences, which Wynn's epsilon
    // algorithm removes from 2 p + 1 totals. Its result counts, with the errors of the
    // panels away from the point, where that total error is the smaller. Where the digits
    // do not repeat, the place in each panel wanders and extrapolation has no footing.
    void Focus(const Item& bisected, double focusError) {
        const bool nested = bisected.a >= focusA_ && bisected.b <= focusB_;
        if (!nested) {
            // A panel as narrow elsewhere: another point, whose sums do not continue these.
            if (bisected.b - bisected.a <= focusB_ - focusA_) {
                sums_.clear();
                halves_.clear();
            } else if (!sums_.empty()) {
                return; // the rest refined: the point's sequence goes on
            }
        } else {
            halves_.push_back(bisected.a > focusA_);
        }
        focusA_ = bisected.a;
        focusB_ = bisected.b;
        sums_.push_back(total_.value);
        const std::size_t period = Period();
        if (period == 0 || refuted_)
            return;
        Extrapolation limit;
        for (std::size_t i = sums_.size() - (2 * period + 3); i < sums_.size(); ++i)
            limit.Add(sums_[i]);
        // The spread of the last three limits, four times over: they may agree by chance.
        Part extrapolated{limit.Value(), 4 * limit.Error() + (total_.error - focusError),
                          total_.l1};
        if (!std::isfinite(extrapolated.value) || !(extrapolated.error < total_.error))
            return;
        // The limit holds only if the point lies where the repeating digits lead, at every
        // depth bisection has not reached: the samples toward that place must say so.
        const double width = focusB_ - focusA_;
        const double place = focusA_ + width * Fraction(period);
        if (!(std::fabs(place - checkedPlace_) <= width)) {
            checkedPlace_ = place;
            checkedMargin_ = Approach(place);
        }
        if (!std::isfinite(checkedMargin_)) {
            refuted_ = true; // the digits depart deeper down: bisection settles the point
            return;
        }
        extrapolated.error += checkedMargin_;
        if (extrapolated.error < total_.error)
            result_ = extrapolated;
    }

    // The place in the last panel bisected that the choices of halves lead to where their
    // last period repeats for ever: the binary fraction of those choices repeated.
    double Fraction(std::size_t period) const {
        const std::size_t n = halves_.size();
        double digits = 0;
        for (std::size_t i = n - period; i < n; ++i)
            digits = 2 * digits + (halves_[i] ? 1 : 0);
        return digits / (std::ldexp(1.0, static_cast<int>(period)) - 1);
    }

    // Samples f on each side of place inside the interval, at distances that shrink by 4
    // from about twice the place's distance to the ends of the last panel bisected down to
    // some hundreds of doubles (off the powers of 2, where a point of the text's own could
    // be hit exactly), and checks that they close in on the place as a jump, a kink or a
    // singularity at the place itself does: on each side the steps between neighbouring
    // samples keep one sign, grow by at most about 4 (a singularity |x - c|^-s, s < 1, grows
    // them by 4^s) and shrink by at most 4^8 (a power of the distance up to the 8th), and
    // once they are down to rounding they stay there. A point a little off the place shows
    // itself where the distances pass it: as a step of the size of the jump, or a step back
    // at a kink or a singularity. Gives what a point closer to the place than the nearest
    // samples may still change: moving a feature by dc changes its integral by dc times the
    // difference of f across it, here taken as the sizes of the farthest samples, twice
    // over. Infinity where the samples contradict the place, or f fails at one of them.
    double Approach(double place) {
        constexpr double kShrink = 4, kGrowth = 4.4, kDrop = 65536;
        const double ulp = std::fabs(std::nextafter(place, kInf) - place);
        const double nearest = std::max(256 * ulp, (focusB_ - focusA_) * 1e-30);
        double across = 0;
        for (const double side : {-1.0, 1.0}) {
            double previous = kNaN, step = 0;
            bool settled = false;
            const double farthest = 1.94 * (side < 0 ? place - focusA_ : focusB_ - place);
            for (double d = farthest; d >= nearest; d /= kShrink) {
                const double x = place + side * d;
                if (!(x > a_ && x < b_))
                    continue;
                double y;
                try {
                    y = g_(x);
                } catch (const Lost&) {
                    return kInf;
                } catch (const Stop& stop) {
                    if (stop.budgetSpent)
                        throw;
                    return kInf; // the text's own point, hit: bisection goes round it
                }
                if (std::isnan(previous)) {
                    across += std::fabs(y);
                    previous = y;
                    continue;
                }
                const double next = previous - y;
                const double noise = 8 * kEpsilon * (std::fabs(previous) + std::fabs(y));
                previous = y;
                if (std::fabs(next) <= noise) {
                    if (!settled && std::fabs(step) > kDrop * noise)
                        return kInf;
                    settled = true;
                    continue;
                }
                if (settled)
                    return kInf;
                if (step != 0) {
                    const double ratio = next / step;
                    if (!(ratio > 0) || ratio > kGrowth || ratio < 1 / kDrop)
                        return kInf;
                }
                step = next;
            }
        }
        return 2 * nearest * across;
    }

    // The shortest period, at most kLongestPeriod, with which the last choices of halves
    // repeat, seen three times over and more (3 p + 3 choices); 0 where there is none.
    std::size_t Period() const {
        const std::size_t n = halves_.size();
        for (std::size_t p = 1; p <= kLongestPeriod; ++p) {
            const std::size_t seen = 3 * p + 3;
            if (n < seen)
                break;
            bool repeats = true;
            for (std::size_t i = n - seen + p; i < n && repeats; ++i)
                repeats = halves_[i] == halves_[i - p];
            if (repeats)
                return p;
        }
        return 0;
    }

    static constexpr std::size_t kLongestPeriod = 4;

    G& g_;
    double a_, b_;
    std::priority_queue<Item> panels_;
    Part total_, result_;
    double focusA_ = kInf, focusB_ = -kInf;
    std::vector<double> sums_; // the totals after each bisection closer to the point
    std::vector<bool> halves_; // which half each of those bisected: true for the upper
    // The place last checked by Approach and what it gave; refuted_ once a place was
    // contradicted, after which bisection alone goes on.
    double checkedPlace_ = kNaN, checkedMargin_ = kInf;
    bool refuted_ = false;
};

template <class G>
Part AdaptiveGaussKronrod(G& g, double a, double b, double tolerance, std::size_t maxPanels) {
    return GaussKronrod<G>(g, a, b).Refine(tolerance, maxPanels);
}

// The half of [from, to] next to `from`, cut into pieces that halve toward it: the integral
// over (from, to] as the extrapolated sum of the pieces.
template <class G> Part TowardEnd(G& g, double from, double to, double tolerance) {
    Part sum;
    Extrapolation limit;
    double outer = to;
    const double width = to - from;
    Part result{kNaN, kInf, 0};
    std::vector<double> sizes;
    for (int k = 1; k <= 60; ++k) {
        const double inner = from + width * std::ldexp(1.0, -k);
        if (inner == outer || inner == from)
            break;
        const Part piece = AdaptiveGaussKronrod(g, inner, outer, tolerance / 8, 64);
        if (!std::isfinite(piece.value))
            break; // the pieces reached points lost to rounding
        sum = sum + piece;
        // Sign kept: pieces toward the lower end run forward, toward the upper end backward.
        limit.Add(sum.value);
        outer = inner;
        sizes.push_back(std::fabs(piece.value));
        // Extrapolation is trusted only while the pieces shrink: it would also find a
        // finite "limit" for sums that grow geometrically toward a singularity.
        const std::size_t n = sizes.size();
        if (n < 4 || !(sizes[n - 1] + sizes[n - 2] <= 0.9 * (sizes[n - 3] + sizes[n - 4])))
            continue;
        const double error = limit.Error() + sum.error;
        if (error < result.error)
            result = Part{limit.Value(), error, sum.l1};
        if (Reached(Part{result.value, 4 * result.error, sum.l1}, tolerance))
            break;
    }
    result.l1 = sum.l1;
    return result;
}

// The two samples nearest to one end of an interval, for the part between the nearest and
// the end, which tanh-sinh leaves out.
class EndSamples {
public:
    void Add(double distance, double y) {
        if (distance <= 0)
            return;
        if (distance < nearest_) {
            second_ = nearest_;
            secondValue_ = nearestValue_;
            nearest_ = distance;
            nearestValue_ = std::fabs(y);
        } else if (distance < second_ && distance != nearest_) {
            second_ = distance;
            secondValue_ = std::fabs(y);
        }
    }

    // The integral over the gap, bounded on f behaving like c * distance^-alpha there.
    double Gap() const {
        if (!(second_ < kInf))
            return kInf;
        if (nearestValue_ <= secondValue_)
            return secondValue_ * nearest_;
        const double alpha = std::log(nearestValue_ / secondValue_) / std::log(second_ / nearest_);
        if (!(alpha < 0.9))
            return kInf;
        return 2 * nearestValue_ * nearest_ / (1 - alpha);
    }

private:
    double nearest_ = kInf, nearestValue_ = 0;
    double second_ = kInf, secondValue_ = 0;
};

// Boost 1.74's tanh-sinh returns its error for the integral mapped onto [-1, 1], unscaled
// by the half-width that it applies to the value. A later release that scales it itself
// gets max(1, halfWidth), which is never below the true factor either way.
double ErrorScale(double halfWidth) {
#if BOOST_VERSION <= 107400
    return halfWidth;
#else
    return std::max(halfWidth, 1.0);
#endif
}

// Where tanh-sinh settles an integral (analytic inside, singular at the ends) it does so in
// its first check, some 100 points (the next level doubles them); past that the other
// methods are cheaper.
constexpr std::size_t kTanhSinhSamples = 110;
struct TooLong {};

// tanh-sinh on [a, b], with Boost's error (on the scale of [-1, 1]) scaled to the interval
// and the gaps next to the ends added to it; the gaps are also returned.
template <class G>
Part TanhSinh(G& g, double a, double b, double tolerance, double& leftGap, double& rightGap,
              std::size_t cap = kTanhSinhSamples) {
    EndSamples left, right;
    std::size_t samples = 0;
    // The two-argument form: Boost's one-argument form asserts that a point near an end
    // does not round onto it, which it can. A point that does contributes nothing here;
    // the gap accounts for it.
    auto u = [&](double x, double) {
        if (x <= a || x >= b)
            return 0.0;
        if (++samples > cap)
            throw TooLong{};
        double y;
        try {
            y = g(x);
        } catch (const Lost&) {
            return 0.0; // as a point that rounds onto an end: the gap accounts for it
        }
        left.Add(x - a, y);
        right.Add(b - x, y);
        return y;
    };
    boost::math::quadrature::tanh_sinh<double> method;
    double error = 0, l1 = 0;
    try {
        const double q = method.integrate(u, a, b, tolerance, &error, &l1);
        leftGap = left.Gap();
        rightGap = right.Gap();
        return {q, error * ErrorScale((b - a) / 2) + leftGap + rightGap, l1};
    } catch (const TooLong&) {
        leftGap = left.Gap();
        rightGap = right.Gap();
        return {kNaN, kInf, 0};
    }
}

// The integral from `end` to `middle` (end may lie on either side): global adaptive
// Gauss-Kronrod where the end is harmless, else pieces shrinking toward it.
template <class G> Part Half(G& g, double end, double middle, double tolerance, bool singular) {
    if (!singular) {
        const Part p = AdaptiveGaussKronrod(g, end, middle, tolerance, 200);
        if (Reached(p, tolerance))
            return p;
    }
    return TowardEnd(g, end, middle, tolerance);
}

// A point where the function was evaluated, with |f| there.
struct Sample {
    double x;
    double y;
    bool operator<(const Sample& other) const { return x < other.x; }
};

// Passes the function through, keeping every sample.
template <class G> struct Recorder {
    G& g;
    std::vector<Sample>& samples;
    double operator()(double x) {
        const double y = g(x);
        samples.push_back({x, std::fabs(y)});
        return y;
    }
};

// Where the samples outside [begin, end) show a feature that the method which took the
// samples in [begin, end) missed: a value well above both of its neighbours among that
// method's samples, over a stretch that matters next to `allowed`. Gives the place with
// the most weight, and its weight; NaN and 0 where there is none.
struct Feature {
    double x = kNaN;
    double weight = 0;
};

Feature Missed(const std::vector<Sample>& samples, std::size_t begin, std::size_t end,
               double allowed, std::size_t earlierEnd = 0) {
    // The method's samples: [begin, end), and [0, earlierEnd) where it resumed earlier work.
    std::vector<Sample> method(samples.begin() + begin, samples.begin() + end);
    method.insert(method.end(), samples.begin(), samples.begin() + earlierEnd);
    std::sort(method.begin(), method.end());
    Feature missed;
    for (std::size_t i = earlierEnd; i < samples.size(); ++i) {
        if (i == begin)
            i = end;
        if (i >= samples.size() || method.size() < 2)
            break;
        const Sample& e = samples[i];
        const auto right = std::upper_bound(method.begin(), method.end(), e);
        if (right == method.begin() || right == method.end())
            continue;
        const auto left = right - 1;
        if (left->x == e.x)
            continue;
        const double neighbours = std::max(left->y, right->y);
        const double weight = (e.y - neighbours) * (right->x - left->x);
        if (e.y > 2 * neighbours && weight > allowed && weight > missed.weight)
            missed = Feature{e.x, weight};
    }
    return missed;
}

constexpr int kMaxSplits = 4;

// Whether the narrowest panel of a partition of [a, b] is narrow next to the interval
// (within a 32nd of it) but at least `least` wide: a feature of some width.
bool NarrowFeature(const std::vector<std::pair<double, double>>& partition, double a, double b,
                   double least) {
    double narrowest = b - a;
    for (const auto& panel : partition)
        narrowest = std::min(narrowest, panel.second - panel.first);
    return narrowest <= (b - a) / 32 && narrowest >= least;
}

// Samples f on the middles of `count` (a power of 2) equal cells of [a, b], coarse to fine
// (the cells in bit-reversed order), until `found` says that the samples show something.
template <class G>
void Search(G& g, double a, double b, std::size_t count, const std::function<bool()>& found) {
    std::size_t bits = 0;
    while ((std::size_t(1) << bits) < count)
        ++bits;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t cell = 0;
        for (std::size_t j = 0; j < bits; ++j)
            cell |= ((i >> j) & 1) << (bits - 1 - j);
        try {
            g(a + (b - a) * ((cell + 0.5) / count));
        } catch (const Lost&) {
        }
        if (i % 64 == 63 && found())
            return;
    }
}

template <class G> Part Finite(G& g, double a, double b, double tolerance, int splits = 0);

// The integral over [a, b] by the steps of Finite, which share the samples taken so far
// (in the order taken), the panels of the first step and the best result yet.
template <class G> class FiniteIntegral {
public:
    FiniteIntegral(G& g, double a, double b, double tolerance, int splits)
        : g_(g), a_(a), b_(b), tolerance_(tolerance), splits_(splits), recorder_{g, samples_},
          panels_(recorder_, a, b) {}

    FiniteIntegral(const FiniteIntegral&) = delete;
    FiniteIntegral& operator=(const FiniteIntegral&) = delete;

    Part Integrate() {
        // A few Gauss-Kronrod panels settle smooth functions with the fewest evaluations.
        best_ = panels_.Refine(tolerance_, 3);
        if (Reached(best_, tolerance_))
            return best_;
        if (!panels_.WorstAtEnd() && Inside())
            return best_;
        Part p;
        if (ByTanhSinh(p))
            return p;
        const double allowed =
            std::max(tolerance_ * std::fabs(best_.value), 100 * kEpsilon * best_.l1) / 8;
        bool leftSingular = !(leftGap_ <= allowed), rightSingular = !(rightGap_ <= allowed);
        if (!leftSingular && !rightSingular) {
            if (ByResumedPanels(p))
                return p;
            leftSingular = rightSingular = true; // Gauss-Kronrod is spent: pieces toward the ends
        }
        return ByHalves(leftSingular, rightSingular);
    }

private:
    // The trouble lies inside: the panels refined further. Whether that settles the
    // integral, with the result in best_.
    bool Inside() {
        best_ = panels_.Refine(tolerance_, 200);
        if (!Reached(best_, tolerance_))
            return false;
        // Panels refined down to a narrow feature of some width (not to a point, as at a
        // kink or a jump) are a sign that the function has such features: one of them
        // inside a panel still wide may have fallen between its nodes. A uniform grid,
        // unrelated to the panels' nodes, looks for evidence of one. It is made where the
        // narrowest panel is at least (b - a) / n wide, n the samples taken so far (narrower
        // ones are points, or features whose like the search could only find at a cost out
        // of proportion), with the power of 2 at or above n samples, which are at most as
        // far apart as that panel is wide: the search less than triples the cost.
        std::size_t count = 1;
        while (count < samples_.size())
            count *= 2;
        if (splits_ > 0 || panels_.Extrapolated() ||
            !NarrowFeature(panels_.Partition(), a_, b_, (b_ - a_) / samples_.size()))
            return true;
        return SearchedBetweenNodes(count);
    }

    // The uniform grid of `count` samples over [a, b], and the refined panels checked
    // against it. Whether that settles the integral, with the result in best_.
    bool SearchedBetweenNodes(std::size_t count) {
        const std::size_t searchFrom = samples_.size();
        const double allowed =
            std::max(tolerance_ * std::fabs(best_.value), 100 * kEpsilon * best_.l1);
        Search(recorder_, a_, b_, count,
               [&]() { return Missed(samples_, 0, searchFrom, allowed).weight > 0; });
        const Feature missed = Missed(samples_, 0, searchFrom, allowed);
        if (missed.weight > 0 && missed.x > a_ && missed.x < b_) {
            // The panels so far, with the feature at the ends of two of them: the search's
            // samples are the evidence for the refined result.
            const std::size_t resumedFrom = samples_.size();
            panels_.SplitAt(missed.x);
            best_ = panels_.Refine(tolerance_, 400);
            return Settles(best_, resumedFrom, samples_.size(), searchFrom);
        }
        return Settles(best_, 0, searchFrom);
    }

    // tanh-sinh, which settles singular ends; the gaps it leaves next to each end say how
    // the later steps treat it. Unknown gaps (tanh-sinh gave up) count as harmless ends
    // until adaptive Gauss-Kronrod fails on them. Whether it settles the integral, with
    // the result in `result`; else best_ is the better of the two.
    bool ByTanhSinh(Part& result) {
        tanhSinhFrom_ = samples_.size();
        try {
            Part p = TanhSinh(recorder_, a_, b_, tolerance_, leftGap_, rightGap_);
            if (Settles(p, tanhSinhFrom_, samples_.size())) {
                result = p;
                return true;
            }
            if (p.error < best_.error)
                best_ = p;
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception&) {
            // Boost gave up (a thrashing or non-finite sum): the next methods decide.
        }
        return false;
    }

    // Harmless ends: the first panels resumed, which keeps their samples. Whether they
    // settle the integral, with the result in `result`; else best_ is the better of the two.
    bool ByResumedPanels(Part& result) {
        const std::size_t resumedFrom = samples_.size();
        Part p = panels_.Refine(tolerance_, 400);
        if (Settles(p, resumedFrom, samples_.size(), tanhSinhFrom_)) {
            result = p;
            return true;
        }
        if (p.error < best_.error)
            best_ = p;
        return false;
    }

    // Each half on its own (see Half), the last step: its result or best_, whichever is
    // the more accurate.
    Part ByHalves(bool leftSingular, bool rightSingular) {
        const double middle = a_ + (b_ - a_) / 2;
        const std::size_t piecesFrom = samples_.size();
        const Part left = Half(recorder_, a_, middle, tolerance_, leftSingular);
        Part right = Half(recorder_, b_, middle, tolerance_, rightSingular);
        right.value = -right.value; // it ran from b down to the middle
        Part p = left + right;
        if (Settles(p, piecesFrom, samples_.size()))
            return p;
        return p.error < best_.error ? p : best_;
    }

    // Whether p, taken by the method whose samples are [begin, end) (with [0, earlierEnd)
    // where it resumed earlier work), settles the integral: it reaches the tolerance, and
    // no sample of the other methods shows a feature it missed, or one does and the
    // interval was split there. p becomes the checked result.
    bool Settles(Part& p, std::size_t begin, std::size_t end, std::size_t earlierEnd = 0) {
        if (!Reached(p, tolerance_))
            return false;
        bool split = false;
        p = Checked(p, begin, end, split, earlierEnd);
        return split || Reached(p, tolerance_);
    }

    // A result the earlier samples contradict: split at the feature, or, past the splits
    // allowed, its weight joins the error.
    Part Checked(Part p, std::size_t begin, std::size_t end, bool& split, std::size_t earlierEnd) {
        const double allowed = std::max(tolerance_ * std::fabs(p.value), 100 * kEpsilon * p.l1);
        const Feature missed = Missed(samples_, begin, end, allowed, earlierEnd);
        split = false;
        if (missed.weight == 0)
            return p;
        if (splits_ < kMaxSplits && missed.x > a_ && missed.x < b_) {
            split = true;
            return Finite(g_, a_, missed.x, tolerance_, splits_ + 1) +
                   Finite(g_, missed.x, b_, tolerance_, splits_ + 1);
        }
        p.error = std::max(p.error, missed.weight);
        return p;
    }

    G& g_;
    const double a_, b_, tolerance_;
    const int splits_;
    std::vector<Sample> samples_;
    Recorder<G> recorder_;
    GaussKronrod<Recorder<G>> panels_;
    Part best_;
    double leftGap_ = 0, rightGap_ = 0;
    std::size_t tanhSinhFrom_ = 0;
};

// The integral over [a, b], in the order: a few Gauss-Kronrod panels; more of them where
// the trouble lies inside; tanh-sinh; each half on its own. A result that the samples of
// the earlier methods contradict is not taken: the interval is split at the feature it
// missed, where each part sees it at an end.
template <class G> Part Finite(G& g, double a, double b, double tolerance, int splits) {
    return FiniteIntegral<G>(g, a, b, tolerance, splits).Integrate();
}

// For a half or the whole line: the samples with the largest distance from the finite
// bound (0 on the whole line) on each side, and the largest |x - bound| |f(x)| anywhere.
// On an integrable function that product dies away far out; where it does not at the
// outermost samples (1/x, sin(x), x), the integral does not exist, whatever the methods'
// sums, which may cancel exactly on symmetric samples.
class Tails {
public:
    Tails(Sampler& g, double bound) : g_(g), bound_(bound) {}

    double operator()(double x) {
        const double y = g_(x);
        Side& side = sides_[x > bound_ ? 1 : 0];
        const double distance = std::fabs(x - bound_);
        const double product = distance * std::fabs(y);
        side.largest = std::max(side.largest, product);
        // The outermost few, nearest first.
        int i = kOuter;
        while (i > 0 && distance > side.distance[i - 1])
            --i;
        if (i < kOuter && distance != side.distance[i]) {
            for (int j = kOuter - 1; j > i; --j) {
                side.distance[j] = side.distance[j - 1];
                side.product[j] = side.product[j - 1];
            }
            side.distance[i] = distance;
            side.product[i] = product;
        }
        return y;
    }

    // The largest product at the outermost samples where it has not died away next to
    // its largest anywhere, else 0.
    double Undecayed(double negligible) const {
        double worst = 0;
        for (const Side& side : sides_) {
            const double outer = *std::max_element(side.product, side.product + kOuter);
            if (outer > negligible && outer > side.largest / 2)
                worst = std::max(worst, outer);
        }
        return worst;
    }

private:
    static constexpr int kOuter = 4;
    struct Side {
        double distance[kOuter] = {-1, -1, -1, -1}; // outermost first
        double product[kOuter] = {0, 0, 0, 0};
        double largest = 0;
    };
    Sampler& g_;
    double bound_;
    Side sides_[2];
};

// [a, +inf), or (-inf, a] when direction is -1: exp-sinh, then the finite methods on
// (0, 1) after x = a + t / (1 - t), which lose the points that round onto a.
// Whether f grows toward a nonzero bound a so steeply that the part next to it, where
// a + t no longer holds t to a few digits, can matter at the tolerance: exp-sinh samples
// there and does not converge, at great cost; the mapping to (0, 1) extrapolates past it.
// Judged from two samples, on f behaving like c t^-alpha over a distance |a|.
template <class G> bool SteepAtBound(G& g, double a, double direction, double tolerance) {
    if (a == 0)
        return false;
    const double near = 64 * kEpsilon * std::fabs(a);
    const double x1 = a + direction * near, x2 = a + direction * 16 * near;
    const double y1 = std::fabs(g(x1)), y2 = std::fabs(g(x2));
    if (!(y1 > y2))
        return false;
    const double alpha = std::log(y1 / y2) / std::log((x2 - a) / (x1 - a));
    return !(alpha < 1) || std::pow(64 * kEpsilon, 1 - alpha) > tolerance / 10;
}

template <class G> Part HalfLine(G& g, double a, double direction, double tolerance) {
    EndSamples end;
    // exp-sinh adds tiny steps to a; a step lost to rounding would sample a itself.
    auto u = [&](double t) {
        const double x = a + direction * t;
        if (x == a)
            return 0.0;
        const double y = g(x);
        end.Add(t, y);
        return y;
    };
    Part best{kNaN, kInf, 0};
    try {
        if (SteepAtBound(g, a, direction, tolerance))
            throw std::domain_error("steep at the bound");
        boost::math::quadrature::exp_sinh<double> method;
        double error = 0, l1 = 0;
        const double q = method.integrate(u, 0.0, kInf, tolerance, &error, &l1);
        best = Part{q, error + end.Gap(), l1};
        if (Reached(best, tolerance))
            return best;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
    }
    auto v = [&](double t) {
        const double s = 1 - t;
        const double x = a + direction * t / s;
        if (x == a)
            throw Lost{};
        return g(x) / (s * s);
    };
    const Part p = Finite(v, 0.0, 1.0, tolerance);
    return p.error < best.error ? p : best;
}

template <class G> Part WholeLine(G& g, double tolerance) {
    Part best{kNaN, kInf, 0};
    try {
        boost::math::quadrature::sinh_sinh<double> method;
        double error = 0, l1 = 0;
        auto u = [&g](double x) { return g(x); };
        const double q = method.integrate(u, tolerance, &error, &l1);
        best = Part{q, error, l1};
        if (Reached(best, tolerance))
            return best;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
    }
    auto v = [&](double t) {
        const double s = 1 - t * t;
        return g(t / s) * (1 + t * t) / (s * s);
    };
    const Part p = Finite(v, -1.0, 1.0, tolerance);
    return p.error < best.error ? p : best;
}

} // namespace

Estimate IntegrateAdaptive(RealFunction f, void* context, double lowerBound, double upperBound,
                           double relativeTolerance) {
    if (std::isnan(lowerBound) || std::isnan(upperBound))
        return Failed(0);
    if (lowerBound == upperBound)
        return {0, 0, 0, true};
    if (lowerBound > upperBound) {
        Estimate e = IntegrateAdaptive(f, context, upperBound, lowerBound, relativeTolerance);
        e.value = -e.value;
        return e;
    }
    const double tolerance = std::isnan(relativeTolerance) ? 1e-10 : relativeTolerance;
    Sampler g(f, context, kIntegralBudget);
    try {
        Part p;
        if (std::isfinite(lowerBound) && std::isfinite(upperBound)) {
            p = Finite(g, lowerBound, upperBound, tolerance);
        } else {
            const double bound = std::isfinite(lowerBound)   ? lowerBound
                                 : std::isfinite(upperBound) ? upperBound
                                                             : 0;
            Tails tails(g, bound);
            if (std::isinf(lowerBound) && std::isinf(upperBound))
                p = WholeLine(tails, tolerance);
            else
                p = HalfLine(tails, bound, std::isinf(upperBound) ? 1 : -1, tolerance);
            const double undecayed = tails.Undecayed(tolerance * std::fabs(p.value));
            if (undecayed > 0)
                p.error = std::isfinite(p.error) ? std::max(p.error, undecayed) : kInf;
            if (undecayed > 0 && Reached(p, tolerance))
                p.error = kInf; // no integral, whatever the sums
        }
        // The rounding of the sum itself.
        p.error = std::max(p.error, 4 * kEpsilon * p.l1);
        return {p.value, p.error, g.Evaluations(), std::isfinite(p.value) && Reached(p, tolerance)};
    } catch (const Stop&) {
        return Failed(g.Evaluations());
    }
}

} // namespace detail
} // namespace Math
} // namespace Varnel
