// SPDX-License-Identifier: MIT
// Varnel::Math::Jet: a number with its first three derivatives, for forward-mode automatic
// differentiation. It holds the truncated Taylor series of a quantity about the point of
// evaluation, c[k] = f^(k) / k!, and its arithmetic and elementary functions propagate the
// series exactly up to order 3 (each result is rounded, nothing is approximated).
//
// The value part c[0] is computed by the same double operation as the plain number would
// be, so that a text evaluated on Jets gives bit for bit the value it gives on doubles.
// Comparisons look at the value alone; functions that are constant between jumps (floor,
// round, sgn) have derivative 0.
//
// Where a comparison meets a tie, or a function with a jump or a kink is applied exactly
// there, the series of the result is the one of the branch taken, but the derivatives of
// the whole may not exist at the point: a comparison between quantities whose series differ,
// when the result is not the same on the side where their difference moves, notes in the
// thread's JetNotes that the derivatives from order 1 on do not exist. Which side a series
// moves to is read from its first coefficient that is not 0: of odd order, it crosses the
// point; of even order, it stays on the side of that coefficient's sign.
//
// The elementary functions are hidden friends: they are found by argument-dependent lookup
// on a Jet and never capture a call on doubles.
#ifndef VARNEL_MATH_JET_H
#define VARNEL_MATH_JET_H

#include <cmath>
#include <limits>

namespace Varnel {
namespace Math {

// What an evaluation on Jets notes about its derivatives. An evaluation runs on one thread,
// so the notes are the thread's (Current()); whoever evaluates saves them, starts from
// empty ones and puts the saved ones back when it ends (JetNotesScope), so that an
// evaluation nested in another, from a user function, leaves the outer one's notes alone.
struct JetNotes {
    // A derivative was dropped where it would matter (an integer conversion, a user
    // function; JetEngine.h).
    bool lost = false;
    // The lowest order of derivative that does not exist at the point (a kink or a jump
    // met exactly there); 0 where none was met.
    int undefinedFrom = 0;

    void Undefined(int order) {
        if (undefinedFrom == 0 || order < undefinedFrom)
            undefinedFrom = order;
    }
    // Whether the derivative of this order exists as far as the notes tell.
    bool Exists(int order) const { return undefinedFrom == 0 || order < undefinedFrom; }

    static JetNotes& Current() {
        static thread_local JetNotes notes;
        return notes;
    }
};

// Empty notes for the scope's evaluation; the thread's earlier notes again when it ends.
class JetNotesScope {
public:
    JetNotesScope() : saved_(JetNotes::Current()) { JetNotes::Current() = JetNotes(); }
    ~JetNotesScope() { JetNotes::Current() = saved_; }
    JetNotesScope(const JetNotesScope&) = delete;
    JetNotesScope& operator=(const JetNotesScope&) = delete;

private:
    const JetNotes saved_;
};

class Jet {
public:
    static constexpr int kOrder = 3;

    // Left unset, as a double is: the engine makes its vectors with new[] and then zeroes
    // them in chunks under the time check; Jet() is 0.
    Jet() = default;
    // A constant: its derivatives are 0.
    constexpr Jet(double value) : c{value, 0.0, 0.0, 0.0} {}
    constexpr Jet(double value, double d1, double d2, double d3) : c{value, d1, d2, d3} {}

    // The variable of differentiation at x: dx/dx = 1.
    static constexpr Jet Variable(double x) { return Jet(x, 1.0, 0.0, 0.0); }

    double Value() const { return c[0]; }
    // The k-th Taylor coefficient, f^(k)(x) / k!.
    double Coefficient(int k) const { return c[k]; }
    // The k-th derivative, k! times the coefficient.
    double Derivative(int k) const {
        static constexpr double factorial[] = {1.0, 1.0, 2.0, 6.0};
        return c[k] * factorial[k];
    }
    // Whether any derivative is not zero (NaN counts as not zero).
    bool Varies() const { return !(c[1] == 0.0 && c[2] == 0.0 && c[3] == 0.0); }
    // The order of the first coefficient after the value that is not 0 (NaN counts as not
    // 0), or 0 where there is none.
    int LeadingOrder() const {
        for (int k = 1; k <= kOrder; ++k)
            if (!(c[k] == 0.0))
                return k;
        return 0;
    }

    // u sits where a function of it that is constant on each side changes its value; the
    // function is continuous there from above where `above` is true, from below where
    // `below` is. Notes that no derivative exists where u moves off to a side from which the
    // function is not continuous.
    static void NoteStep(const Jet& u, bool above, bool below) {
        if (above && below)
            return;
        const int k = u.LeadingOrder();
        if (k == 0)
            return;
        const double lead = u.c[k];
        const bool crosses = (k % 2 == 1) || lead != lead;
        if (crosses || (lead > 0.0 ? !above : !below))
            JetNotes::Current().Undefined(1);
    }

    // The same series with another value part: for functions whose value the engine computes
    // by its own formula while the derivatives come from the exact function.
    Jet WithValue(double value) const { return Jet(value, c[1], c[2], c[3]); }

    explicit operator double() const { return c[0]; }

    Jet operator+() const { return *this; }
    Jet operator-() const { return Jet(-c[0], -c[1], -c[2], -c[3]); }

    Jet& operator+=(const Jet& b) {
        for (int k = 0; k <= kOrder; ++k)
            c[k] += b.c[k];
        return *this;
    }
    Jet& operator-=(const Jet& b) {
        for (int k = 0; k <= kOrder; ++k)
            c[k] -= b.c[k];
        return *this;
    }
    Jet& operator*=(const Jet& b) { return *this = *this * b; }
    Jet& operator/=(const Jet& b) { return *this = *this / b; }

    friend Jet operator+(Jet a, const Jet& b) { return a += b; }
    friend Jet operator-(Jet a, const Jet& b) { return a -= b; }

    friend Jet operator*(const Jet& a, const Jet& b) {
        // A constant factor scales the series; that is also the common case (loop counters,
        // literals) and keeps 0 * inf out of the derivatives of a constant.
        if (!b.Varies())
            return Scale(a, b.c[0], a.c[0] * b.c[0]);
        if (!a.Varies())
            return Scale(b, a.c[0], a.c[0] * b.c[0]);
        return Jet(a.c[0] * b.c[0], a.c[0] * b.c[1] + a.c[1] * b.c[0],
                   a.c[0] * b.c[2] + a.c[1] * b.c[1] + a.c[2] * b.c[0],
                   a.c[0] * b.c[3] + a.c[1] * b.c[2] + a.c[2] * b.c[1] + a.c[3] * b.c[0]);
    }

    friend Jet operator/(const Jet& a, const Jet& b) {
        const double q0 = a.c[0] / b.c[0];
        if (!b.Varies()) {
            if (!a.Varies())
                return Jet(q0);
            return Jet(q0, a.c[1] / b.c[0], a.c[2] / b.c[0], a.c[3] / b.c[0]);
        }
        const double q1 = (a.c[1] - q0 * b.c[1]) / b.c[0];
        const double q2 = (a.c[2] - q0 * b.c[2] - q1 * b.c[1]) / b.c[0];
        const double q3 = (a.c[3] - q0 * b.c[3] - q1 * b.c[2] - q2 * b.c[1]) / b.c[0];
        return Jet(q0, q1, q2, q3);
    }

    // At a tie the result changes where the difference a - b moves off 0 to a side where
    // the comparison gives another answer than at the tie.
    friend bool operator<(const Jet& a, const Jet& b) {
        if (a.c[0] == b.c[0])
            NoteStep(a - b, true, false);
        return a.c[0] < b.c[0];
    }
    friend bool operator>(const Jet& a, const Jet& b) {
        if (a.c[0] == b.c[0])
            NoteStep(a - b, false, true);
        return a.c[0] > b.c[0];
    }
    friend bool operator<=(const Jet& a, const Jet& b) {
        if (a.c[0] == b.c[0])
            NoteStep(a - b, false, true);
        return a.c[0] <= b.c[0];
    }
    friend bool operator>=(const Jet& a, const Jet& b) {
        if (a.c[0] == b.c[0])
            NoteStep(a - b, true, false);
        return a.c[0] >= b.c[0];
    }
    friend bool operator==(const Jet& a, const Jet& b) {
        if (a.c[0] == b.c[0]) {
            NoteStep(a - b, false, false);
            return true;
        }
        return false;
    }
    friend bool operator!=(const Jet& a, const Jet& b) { return !(a == b); }

    // f(u) for a function with f(u0) = f0 and derivatives f1, f2, f3 at u0 (Faa di Bruno,
    // truncated at order 3).
    friend Jet Compose(const Jet& u, double f0, double f1, double f2, double f3) {
        if (!u.Varies())
            return Jet(f0);
        const double u1 = u.c[1], u2 = u.c[2], u3 = u.c[3];
        return Jet(f0, f1 * u1, f1 * u2 + 0.5 * f2 * u1 * u1,
                   f1 * u3 + f2 * u1 * u2 + f3 * u1 * u1 * u1 / 6.0);
    }

    friend Jet exp(const Jet& u) {
        const double e = std::exp(u.c[0]);
        return Compose(u, e, e, e, e);
    }
    friend Jet log(const Jet& u) {
        const double r = 1.0 / u.c[0];
        return Compose(u, std::log(u.c[0]), r, -r * r, 2.0 * r * r * r);
    }
    friend Jet log10(const Jet& u) {
        const double r = 1.0 / u.c[0];
        const double s = 1.0 / std::log(10.0);
        return Compose(u, std::log10(u.c[0]), s * r, -s * r * r, 2.0 * s * r * r * r);
    }
    // log(1 + u) with the derivatives of the exact function; the caller sets the value.
    friend Jet log1p(const Jet& u) {
        const double r = 1.0 / (1.0 + u.c[0]);
        return Compose(u, std::log1p(u.c[0]), r, -r * r, 2.0 * r * r * r);
    }
    friend Jet sqrt(const Jet& u) {
        const double s = std::sqrt(u.c[0]);
        const double r = 1.0 / u.c[0];
        return Compose(u, s, 0.5 / s, -0.25 / s * r, 0.375 / s * r * r);
    }
    friend Jet sin(const Jet& u) {
        const double s = std::sin(u.c[0]), co = std::cos(u.c[0]);
        return Compose(u, s, co, -s, -co);
    }
    friend Jet cos(const Jet& u) {
        const double s = std::sin(u.c[0]), co = std::cos(u.c[0]);
        return Compose(u, co, -s, -co, s);
    }
    friend Jet tan(const Jet& u) {
        const double t = std::tan(u.c[0]);
        const double co = std::cos(u.c[0]);
        const double s = 1.0 / (co * co);
        return Compose(u, t, s, 2.0 * t * s, 2.0 * s * (s + 2.0 * t * t));
    }
    friend Jet asin(const Jet& u) {
        const double x = u.c[0], w = 1.0 / (1.0 - x * x), r = std::sqrt(w);
        return Compose(u, std::asin(x), r, x * r * w, (1.0 + 2.0 * x * x) * r * w * w);
    }
    friend Jet acos(const Jet& u) {
        const double x = u.c[0], w = 1.0 / (1.0 - x * x), r = std::sqrt(w);
        return Compose(u, std::acos(x), -r, -x * r * w, -(1.0 + 2.0 * x * x) * r * w * w);
    }
    friend Jet atan(const Jet& u) {
        const double x = u.c[0], w = 1.0 / (1.0 + x * x);
        return Compose(u, std::atan(x), w, -2.0 * x * w * w, (6.0 * x * x - 2.0) * w * w * w);
    }
    friend Jet sinh(const Jet& u) {
        const double s = std::sinh(u.c[0]), ch = std::cosh(u.c[0]);
        return Compose(u, s, ch, s, ch);
    }
    friend Jet cosh(const Jet& u) {
        const double s = std::sinh(u.c[0]), ch = std::cosh(u.c[0]);
        return Compose(u, ch, s, ch, s);
    }
    friend Jet tanh(const Jet& u) {
        const double t = std::tanh(u.c[0]), ch = std::cosh(u.c[0]);
        const double s = 1.0 / (ch * ch); // 1 - t^2 without its cancellation
        return Compose(u, t, s, -2.0 * t * s, s * (6.0 * t * t - 2.0));
    }
    friend Jet asinh(const Jet& u) {
        const double x = u.c[0], w = 1.0 / (x * x + 1.0), r = std::sqrt(w);
        return Compose(u, std::asinh(x), r, -x * r * w, (2.0 * x * x - 1.0) * r * w * w);
    }
    friend Jet acosh(const Jet& u) {
        const double x = u.c[0], w = 1.0 / ((x - 1.0) * (x + 1.0)), r = std::sqrt(w);
        return Compose(u, std::acosh(x), r, -x * r * w, (2.0 * x * x + 1.0) * r * w * w);
    }
    friend Jet atanh(const Jet& u) {
        const double x = u.c[0], w = 1.0 / ((1.0 - x) * (1.0 + x));
        return Compose(u, std::atanh(x), w, 2.0 * x * w * w, (2.0 + 6.0 * x * x) * w * w * w);
    }
    friend Jet erf(const Jet& u) {
        const double x = u.c[0];
        const double d = 1.1283791670955126 * std::exp(-x * x); // 2 / sqrt(pi) e^(-x^2)
        return Compose(u, std::erf(x), d, -2.0 * x * d, (4.0 * x * x - 2.0) * d);
    }
    friend Jet erfc(const Jet& u) {
        const double x = u.c[0];
        const double d = -1.1283791670955126 * std::exp(-x * x);
        return Compose(u, std::erfc(x), d, -2.0 * x * d, (4.0 * x * x - 2.0) * d);
    }
    // u^p for a constant p, with the value std::pow gives. A factor p (p - 1) ... that is 0
    // ends the series there, so that x^2 at 0 has the third derivative 0, not 0 * inf.
    friend Jet pow(const Jet& u, double p) {
        const double x = u.c[0];
        const double f0 = std::pow(x, p);
        if (!u.Varies())
            return Jet(f0);
        double f[4] = {f0, 0.0, 0.0, 0.0};
        double factor = 1.0;
        for (int k = 1; k <= kOrder; ++k) {
            factor *= p - (k - 1);
            f[k] = factor == 0.0 ? 0.0 : factor * std::pow(x, p - k);
        }
        return Compose(u, f[0], f[1], f[2], f[3]);
    }
    // u^v with a varying exponent: exp(v log u) for the derivatives, std::pow's value.
    friend Jet pow(const Jet& u, const Jet& v) {
        if (!v.Varies())
            return pow(u, v.c[0]);
        return (exp(v * log(u))).WithValue(std::pow(u.c[0], v.c[0]));
    }
    // atan2(y, x): the derivatives of atan(y / x), or of -atan(x / y) where |y| > |x| (the two
    // differ by a constant), with std::atan2's value.
    friend Jet atan2(const Jet& y, const Jet& x) {
        const double value = std::atan2(y.c[0], x.c[0]);
        if (!y.Varies() && !x.Varies())
            return Jet(value);
        const Jet a = std::fabs(x.c[0]) >= std::fabs(y.c[0]) ? atan(y / x) : -atan(x / y);
        return a.WithValue(value);
    }
    // fmod(a, b) = a - n b with the integer n of the value part. It jumps where the quotient
    // a / b is an integer other than 0, as trunc does: continuous from above for a positive
    // quotient, from below for a negative one.
    friend Jet fmod(const Jet& a, const Jet& b) {
        const double r = std::fmod(a.c[0], b.c[0]);
        const double n = std::trunc(a.c[0] / b.c[0]);
        if (r == 0.0 && a.c[0] != 0.0 && (a.Varies() || b.Varies())) {
            const Jet q = a / b;
            NoteStep(q, q.c[0] > 0.0, q.c[0] < 0.0);
        }
        return Jet(r, a.c[1] - n * b.c[1], a.c[2] - n * b.c[2], a.c[3] - n * b.c[3]);
    }
    // Scales a series by a constant factor s with a given value part.
    friend Jet Scale(const Jet& a, double s, double value) {
        if (!a.Varies())
            return Jet(value);
        return Jet(value, a.c[1] * s, a.c[2] * s, a.c[3] * s);
    }

private:
    double c[kOrder + 1];
};

} // namespace Math
} // namespace Varnel

namespace std {
// What the engine asks of a number type: NaN and infinity as constants, the rest as double's.
template <> class numeric_limits<Varnel::Math::Jet> : public numeric_limits<double> {
public:
    static constexpr Varnel::Math::Jet min() noexcept { return numeric_limits<double>::min(); }
    static constexpr Varnel::Math::Jet max() noexcept { return numeric_limits<double>::max(); }
    static constexpr Varnel::Math::Jet lowest() noexcept {
        return numeric_limits<double>::lowest();
    }
    static constexpr Varnel::Math::Jet epsilon() noexcept {
        return numeric_limits<double>::epsilon();
    }
    static constexpr Varnel::Math::Jet infinity() noexcept {
        return numeric_limits<double>::infinity();
    }
    static constexpr Varnel::Math::Jet quiet_NaN() noexcept {
        return numeric_limits<double>::quiet_NaN();
    }
};
} // namespace std

#endif
