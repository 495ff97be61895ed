// SPDX-License-Identifier: MIT
// The engine instantiated on numbers of many digits, for PrecisionCalculator
// (PrecisionCalculator.h), in a unit of its own that builds beside the engine units for
// doubles and Jets. It is compiled at a low optimisation level (CMakeLists.txt): its
// numbers' arithmetic is Boost's, compiled as it is, and a line's cost is the cost of its
// functions at the working precision.
//
// The number type is Real, Boost.Multiprecision's cpp_bin_float of kWorkingDigits decimal
// digits, without expression templates. The engine picks each elementary operation by
// number_type<Real>::type, PreciseTag here, and finds the functions for that tag below by
// argument-dependent lookup, as it does for Jets (JetEngine.h). Arithmetic runs on all the
// working digits; the functions that are not exact are evaluated at the smallest of three
// widths that holds the precision and 25 digits more (AtPrecision), since their cost grows
// with the digits faster than the arithmetic's.
//
// The session is CalculatorSession-inl.h's on Real, as the calculator on doubles runs it;
// this unit gives it the printing at the precision, the counting functions on whole
// numbers, and the calculus procedures on Real (tanh-sinh, Richardson's tableau, false
// position and the scan for minima).
#include <boost/multiprecision/cpp_bin_float.hpp>
#include <boost/multiprecision/cpp_int.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "PrecisionCalculator.h"

namespace Varnel {
namespace Math {
namespace detail {

namespace mp = boost::multiprecision;

using Real = mp::number<mp::cpp_bin_float<PrecisionCalculator::kWorkingDigits>, mp::et_off>;

// The engine's tag for Real.
struct PreciseTag {};

// The precision of the lines the thread runs now (PrecisionScope sets it).
inline int& CurrentDigits() {
    thread_local int digits = 50;
    return digits;
}

// pi at a width, computed once when first asked for (Boost.Math's constants and special
// functions would compute theirs before main, at every start of the program).
template <typename W> const W& PiAt() {
    static const W pi = atan(W(1)) * 4;
    return pi;
}

// 10^-digits at the current precision: the engine's tolerance of == and !=.
inline const Real& Tolerance() {
    thread_local int digits = 0;
    thread_local Real tolerance;
    if (digits != CurrentDigits()) {
        digits = CurrentDigits();
        tolerance = pow(Real(10), -digits);
    }
    return tolerance;
}

} // namespace detail
} // namespace Math
} // namespace Varnel

// Declared before the engine is read: the engine names these by qualified name in code that
// is looked up where it is written.
namespace exprtk {
namespace details {
// NaN is true, as for doubles.
inline bool is_true(const Varnel::Math::detail::Real& v) {
    return !(v == 0);
}
namespace numeric {
namespace details {
template <typename T> T const_pi_impl(Varnel::Math::detail::PreciseTag);
template <typename T> T const_e_impl(Varnel::Math::detail::PreciseTag);
template <typename T> T const_qnan_impl(Varnel::Math::detail::PreciseTag);
} // namespace details
} // namespace numeric
} // namespace details
} // namespace exprtk

// The engine here is built without its enhanced features: the parser's specialised nodes
// for short runs of operations on variables and constants (and the regroupings of those
// runs), which only make a text run faster. They are most of what the engine's classes
// compile to, and a line at many digits costs its arithmetic, not its nodes. The macro
// changes only members of exprtk::parser<T>, and this unit instantiates the parser on Real
// alone (doubles' are declared extern in Engine.h), so the other units' engines are
// untouched.
#define exprtk_disable_enhanced_features
#include "Engine.h"

namespace exprtk {
namespace details {
namespace numeric {
namespace details {

template <> struct number_type<Varnel::Math::detail::Real> {
    typedef Varnel::Math::detail::PreciseTag type;
    number_type() {}
};

template <> struct epsilon_type<Varnel::Math::detail::Real> {
    static inline Varnel::Math::detail::Real value() { return Varnel::Math::detail::Tolerance(); }
};

template <typename T> T const_pi_impl(Varnel::Math::detail::PreciseTag) {
    return Varnel::Math::detail::PiAt<T>();
}
template <typename T> T const_e_impl(Varnel::Math::detail::PreciseTag) {
    static const T e = exp(T(1));
    return e;
}
template <typename T> T const_qnan_impl(Varnel::Math::detail::PreciseTag) {
    return std::numeric_limits<T>::quiet_NaN();
}

} // namespace details
} // namespace numeric
} // namespace details
} // namespace exprtk

#include "CalculatorLines-inl.h"
#include "CalculatorSession-inl.h"
#include "CompiledText.h"
#include "ExpressionTemplates.h"
#include "Function.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <utility>
#include <variant>
#include <vector>

namespace Varnel {
namespace Math {
namespace detail {

using Tag = PreciseTag;
template <unsigned Digits> using Width = mp::number<mp::cpp_bin_float<Digits>, mp::et_off>;

inline Real NotANumber() {
    return std::numeric_limits<Real>::quiet_NaN();
}
inline Real Infinity() {
    return std::numeric_limits<Real>::infinity();
}
inline bool IsNan(const Real& v) {
    return boost::math::isnan(v);
}
inline bool IsFinite(const Real& v) {
    return boost::math::isfinite(v);
}
inline bool IsWhole(const Real& v) {
    return IsFinite(v) && v == floor(v);
}

template <> struct Numbers<Real> {
    static Real NotANumber() { return detail::NotANumber(); }
    static Real Infinity() { return detail::Infinity(); }
    static bool IsNan(const Real& v) { return detail::IsNan(v); }
    static bool IsFinite(const Real& v) { return detail::IsFinite(v); }
    static Real Size(const Real& v) { return abs(v); }
    static bool Identical(const Real& a, const Real& b) {
        return (a == b && signbit(a) == signbit(b)) || (IsNan(a) && IsNan(b));
    }
};

// f at the smallest width that holds the precision and 25 digits more. Boost.Math's
// functions report a domain error or an overflow by throwing: NaN or an infinity instead.
template <typename F> Real AtPrecision(const Real& x, F f) {
    try {
        const int digits = CurrentDigits();
        if (digits <= 50)
            return Real(f(Width<80>(x)));
        if (digits <= 220)
            return Real(f(Width<250>(x)));
        return Real(f(x));
    } catch (const std::overflow_error&) {
        return Infinity();
    } catch (const std::domain_error&) {
        return NotANumber();
    }
}
template <typename F> Real AtPrecision(const Real& x, const Real& y, F f) {
    try {
        const int digits = CurrentDigits();
        if (digits <= 50)
            return Real(f(Width<80>(x), Width<80>(y)));
        if (digits <= 220)
            return Real(f(Width<250>(x), Width<250>(y)));
        return Real(f(x, y));
    } catch (const std::overflow_error&) {
        return Infinity();
    } catch (const std::domain_error&) {
        return NotANumber();
    }
}

inline Real Pi() {
    return PiAt<Real>();
}

// The functions Boost.Multiprecision does not have, at any width W, from those it has.
// log1p and expm1 keep their relative accuracy near 0 (log1p by Kahan's correction, expm1
// by its series), and so do asinh, acosh and atanh, which are written through log1p.
template <typename W> W Log1p(const W& x) {
    if (!(x >= -1))
        return std::numeric_limits<W>::quiet_NaN();
    if (x == -1)
        return -std::numeric_limits<W>::infinity();
    const W u = 1 + x;
    if (u == 1)
        return x;
    return log(u) * x / (u - 1);
}
template <typename W> W Expm1(const W& x) {
    if (!(abs(x) < W(0.5)))
        return exp(x) - 1;
    const W epsilon = std::numeric_limits<W>::epsilon();
    W sum = x, term = x;
    for (int n = 2; abs(term) > epsilon * abs(sum); ++n) {
        term *= x / n;
        sum += term;
    }
    return sum;
}
template <typename W> W Asinh(const W& x) {
    if (!boost::math::isfinite(x))
        return x;
    const W s = abs(x);
    const W r = Log1p(W(s + s * s / (1 + sqrt(1 + s * s))));
    return x < 0 ? W(-r) : r;
}
template <typename W> W Acosh(const W& x) {
    if (!(x >= 1))
        return std::numeric_limits<W>::quiet_NaN();
    if (!boost::math::isfinite(x))
        return x;
    const W t = x - 1;
    return Log1p(W(t + sqrt(2 * t + t * t)));
}
template <typename W> W Atanh(const W& x) {
    if (!(abs(x) <= 1))
        return std::numeric_limits<W>::quiet_NaN();
    if (abs(x) == 1)
        return x * std::numeric_limits<W>::infinity();
    return Log1p(W(2 * x / (1 - x))) / 2;
}
// erf by the series 2/sqrt(pi) e^-x^2 (sum of 2^n x^(2n+1) / (2n+1)!!), whose terms are all
// of one sign; 1 beyond where erfc falls below the width's epsilon.
template <typename W> W Erf(const W& x) {
    if (boost::math::isnan(x))
        return x;
    const W epsilon = std::numeric_limits<W>::epsilon();
    const W s = abs(x);
    if (s * s > -log(epsilon) + 10)
        return x < 0 ? W(-1) : W(1);
    const W twice = 2 * s * s;
    W sum = s, term = s;
    for (int n = 1; term > epsilon * sum; ++n) {
        term *= twice / (2 * n + 1);
        sum += term;
    }
    const W r = 2 / sqrt(PiAt<W>()) * exp(-s * s) * sum;
    return x < 0 ? W(-r) : r;
}
// erfc: 1 - erf where that loses fewer digits than the width holds beyond the precision
// (less 5), else the continued fraction e^-x^2 / sqrt(pi) / (x + (1/2) / (x + 1 / (x + ...)))
// by Lentz's method.
template <typename W> W Erfc(const W& x) {
    if (boost::math::isnan(x))
        return x;
    if (x < 0)
        return 1 + Erf(W(-x));
    const double spare = std::numeric_limits<W>::digits10 - CurrentDigits() - 5;
    if (0.4343 * x * x <= spare)
        return 1 - Erf(x);
    const W epsilon = std::numeric_limits<W>::epsilon();
    const W tiny = epsilon * epsilon;
    W f = x, c = x, d = 0;
    for (int k = 1; k < 1000000; ++k) {
        const W a = W(k) / 2;
        d = x + a * d;
        if (d == 0)
            d = tiny;
        c = x + a / c;
        if (c == 0)
            c = tiny;
        d = 1 / d;
        const W delta = c * d;
        f *= delta;
        if (abs(delta - 1) <= epsilon)
            break;
    }
    return exp(-x * x) / (sqrt(PiAt<W>()) * f);
}

// Literals are read in full: the engine's reader for doubles says whether the text is a
// number (and reads inf and NaN), and the digits are read again on the working precision.
template <typename Iterator, typename T>
inline bool string_to_real(Iterator& itr, const Iterator end, T& t, Tag) {
    const Iterator start = itr;
    double d = 0.0;
    if (!exprtk::details::string_to_real(itr, end, d,
                                         exprtk::details::numeric::details::real_type_tag()))
        return false;
    if (!std::isfinite(d) && !std::isinf(d)) {
        t = NotANumber();
        return true;
    }
    // The engine's reader takes the iterator by reference but leaves it where it was: the
    // token is the whole text from start to end.
    std::string text(start, end);
    while (!text.empty() && std::strchr("fFlL", text.back()) != nullptr)
        text.pop_back();
    if (text.find_first_of("#iInN") != std::string::npos) {
        t = T(d);
        return true;
    }
    try {
        t = T(text);
    } catch (const std::exception&) {
        t = T(d);
    }
    return true;
}

// Integer conversions: the double engine's clamps (NaN to the lowest value).
inline double ToDouble(const Real& v) {
    return v.convert_to<double>();
}
template <typename T> inline int to_int32_impl(const T v, Tag) {
    const double d = ToDouble(v);
    if ((d > -2147483649.0) && (d < 2147483648.0))
        return static_cast<int>(d);
    return (d > 0.0) ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min();
}
template <typename T> inline exprtk::details::_int64_t to_int64_impl(const T v, Tag) {
    typedef exprtk::details::_int64_t int64;
    const double d = ToDouble(v);
    if ((d >= -9223372036854775808.0) && (d < 9223372036854775808.0))
        return static_cast<int64>(d);
    return (d > 0.0) ? std::numeric_limits<int64>::max() : std::numeric_limits<int64>::min();
}
template <typename T> inline exprtk::details::_uint64_t to_uint64_impl(const T v, Tag) {
    typedef exprtk::details::_uint64_t uint64;
    const double d = ToDouble(v);
    if ((d > -1.0) && (d < 18446744073709551616.0))
        return static_cast<uint64>(d);
    return std::numeric_limits<uint64>::max();
}

template <typename T> inline bool is_nan_impl(const T v, Tag) {
    return IsNan(v);
}
template <typename T> inline bool is_integer_impl(const T& v, Tag) {
    return IsWhole(v);
}
template <typename T> inline T abs_impl(const T v, Tag) {
    return abs(v);
}
template <typename T> inline T min_impl(const T v0, const T v1, Tag) {
    return (v1 < v0) ? v1 : v0;
}
template <typename T> inline T max_impl(const T v0, const T v1, Tag) {
    return (v0 < v1) ? v1 : v0;
}

// == and != as the engine compares doubles, within its tolerance relative to the larger
// size (at least 1): here 10^-digits.
template <typename T> inline bool Equal(const T& v0, const T& v1) {
    if (v0 == v1)
        return true;
    if (IsNan(v0) || IsNan(v1))
        return false;
    const T scale = std::max(T(1), std::max(abs(v0), abs(v1)));
    return abs(v0 - v1) <= scale * Tolerance();
}
template <typename T> inline T equal_impl(const T v0, const T v1, Tag) {
    return Equal(v0, v1) ? T(1) : T(0);
}
template <typename T> inline T nequal_impl(const T v0, const T v1, Tag) {
    return (IsNan(v0) || IsNan(v1) || Equal(v0, v1)) ? T(0) : T(1);
}

template <typename T> inline T expm1_impl(const T v, Tag) {
    return AtPrecision(v, [](const auto& x) { return Expm1(x); });
}
template <typename T> inline T log1p_impl(const T v, Tag) {
    if (!(v > -1))
        return NotANumber();
    return AtPrecision(v, [](const auto& x) { return Log1p(x); });
}
template <typename T> inline T modulus_impl(const T v0, const T v1, Tag) {
    if (v1 == 0 || !IsFinite(v0))
        return NotANumber();
    return fmod(v0, v1);
}

// A whole power of at most 2^31 in size by squaring on all the working digits, so that
// whole numbers stay exact; any other power at the precision.
inline Real WholePower(Real base, std::uint64_t exponent) {
    Real result = 1;
    while (exponent != 0) {
        if (exponent & 1u)
            result *= base;
        exponent >>= 1;
        if (exponent != 0)
            base *= base;
    }
    return result;
}
template <typename T> inline T pow_impl(const T v0, const T v1, Tag) {
    if (IsWhole(v1) && abs(v1) <= 2147483648.0 && IsFinite(v0)) {
        const double n = ToDouble(v1);
        const Real magnitude = WholePower(v0, static_cast<std::uint64_t>(std::fabs(n)));
        return n < 0 ? Real(1) / magnitude : magnitude;
    }
    if (v0 < 0 && IsFinite(v1))
        return NotANumber();
    return AtPrecision(v0, v1, [](const auto& x, const auto& y) { return pow(x, y); });
}
template <typename T> inline T logn_impl(const T v0, const T v1, Tag) {
    return AtPrecision(v0, v1, [](const auto& x, const auto& b) { return log(x) / log(b); });
}

// The patched root: a degree below 0 or NaN gives NaN, an odd degree takes a negative
// radicand, a degree too large for an integer is even.
template <typename T> inline T root_impl(const T v0, const T v1, Tag) {
    if (v1 < 0 || IsNan(v1))
        return NotANumber();
    if (!(v1 < Real(18446744073709551616.0))) {
        if (v0 < 0)
            return NotANumber();
        return AtPrecision(v0, v1, [](const auto& x, const auto& d) { return pow(x, 1 / d); });
    }
    const Real n = trunc(v1);
    const bool odd = fmod(n, Real(2)) == 1;
    if (v0 < 0 && !odd)
        return NotANumber();
    const Real magnitude =
        AtPrecision(abs(v0), n, [](const auto& x, const auto& d) { return pow(x, 1 / d); });
    return v0 < 0 ? Real(-magnitude) : magnitude;
}

template <typename T> inline T round_impl(const T v, Tag) {
    return (v < 0) ? T(-floor(-v + T(0.5))) : T(floor(v + T(0.5)));
}
// roundn: the number of digits clamped to 0 to kMaxDigits.
template <typename T> inline T roundn_impl(const T v0, const T v1, Tag) {
    if (!IsFinite(v0) || IsNan(v1))
        return v0;
    const double digits =
        std::floor(std::min(std::max(ToDouble(v1), 0.0), double(PrecisionCalculator::kMaxDigits)));
    const Real scale = WholePower(Real(10), static_cast<std::uint64_t>(digits));
    return round_impl(T(v0 * scale), Tag()) / scale;
}
template <typename T> inline T hypot_impl(const T v0, const T v1, Tag) {
    return AtPrecision(T(v0 * v0 + v1 * v1), [](const auto& x) { return sqrt(x); });
}
template <typename T> inline T atan2_impl(const T v0, const T v1, Tag) {
    return AtPrecision(v0, v1, [](const auto& y, const auto& x) { return atan2(y, x); });
}
// Shifts by a whole count (NaN stays NaN).
template <typename T> inline T shr_impl(const T v0, const T v1, Tag) {
    if (IsNan(v1))
        return v1;
    return ldexp(v0, -to_int32_impl(v1, Tag()));
}
template <typename T> inline T shl_impl(const T v0, const T v1, Tag) {
    if (IsNan(v1))
        return v1;
    return ldexp(v0, to_int32_impl(v1, Tag()));
}
template <typename T> inline T sgn_impl(const T v, Tag) {
    if (v > 0)
        return T(1);
    if (v < 0)
        return T(-1);
    return T(0);
}

template <typename T> inline bool True(const T& v) {
    return exprtk::details::is_true(v);
}
template <typename T> inline T and_impl(const T v0, const T v1, Tag) {
    return (True(v0) && True(v1)) ? T(1) : T(0);
}
template <typename T> inline T nand_impl(const T v0, const T v1, Tag) {
    return (!True(v0) || !True(v1)) ? T(1) : T(0);
}
template <typename T> inline T or_impl(const T v0, const T v1, Tag) {
    return (True(v0) || True(v1)) ? T(1) : T(0);
}
template <typename T> inline T nor_impl(const T v0, const T v1, Tag) {
    return (!True(v0) && !True(v1)) ? T(1) : T(0);
}
template <typename T> inline T xor_impl(const T v0, const T v1, Tag) {
    return (!True(v0) != !True(v1)) ? T(1) : T(0);
}
template <typename T> inline T xnor_impl(const T v0, const T v1, Tag) {
    return (True(v0) == True(v1)) ? T(1) : T(0);
}
template <typename T> inline T notl_impl(const T v, Tag) {
    return True(v) ? T(0) : T(1);
}

// The functions that are not exact, at the precision.
#define VARNEL_AT_PRECISION(name, call)                                                            \
    template <typename T> inline T name##_impl(const T v, Tag) {                                   \
        return AtPrecision(v, [](const auto& x) { return call; });                                 \
    }
VARNEL_AT_PRECISION(erf, Erf(x))
VARNEL_AT_PRECISION(erfc, Erfc(x))
VARNEL_AT_PRECISION(ncdf, Erfc(decltype(x)(-x / sqrt(decltype(x)(2)))) / 2)
VARNEL_AT_PRECISION(acos, acos(x))
VARNEL_AT_PRECISION(acosh, Acosh(x))
VARNEL_AT_PRECISION(asin, asin(x))
VARNEL_AT_PRECISION(asinh, Asinh(x))
VARNEL_AT_PRECISION(atan, atan(x))
VARNEL_AT_PRECISION(atanh, Atanh(x))
VARNEL_AT_PRECISION(cos, cos(x))
VARNEL_AT_PRECISION(cosh, cosh(x))
VARNEL_AT_PRECISION(exp, exp(x))
VARNEL_AT_PRECISION(log, log(x))
VARNEL_AT_PRECISION(log10, log10(x))
VARNEL_AT_PRECISION(log2, log(x) / log(decltype(x)(2)))
VARNEL_AT_PRECISION(sin, sin(x))
VARNEL_AT_PRECISION(sinh, sinh(x))
VARNEL_AT_PRECISION(sqrt, sqrt(x))
VARNEL_AT_PRECISION(tan, tan(x))
VARNEL_AT_PRECISION(tanh, tanh(x))
VARNEL_AT_PRECISION(cot, 1 / tan(x))
VARNEL_AT_PRECISION(sec, 1 / cos(x))
VARNEL_AT_PRECISION(csc, 1 / sin(x))
#undef VARNEL_AT_PRECISION

template <typename T> inline T sinc_impl(const T v, Tag) {
    if (v == 0)
        return T(1);
    return AtPrecision(v, [](const auto& x) { return sin(x) / x; });
}
template <typename T> inline T ceil_impl(const T v, Tag) {
    return ceil(v);
}
template <typename T> inline T floor_impl(const T v, Tag) {
    return floor(v);
}
template <typename T> inline T neg_impl(const T v, Tag) {
    return -v;
}
template <typename T> inline T pos_impl(const T v, Tag) {
    return +v;
}
template <typename T> inline T r2d_impl(const T v, Tag) {
    return v * (T(180) / Pi());
}
template <typename T> inline T d2r_impl(const T v, Tag) {
    return v * (Pi() / T(180));
}
template <typename T> inline T d2g_impl(const T v, Tag) {
    return v * T(10) / T(9);
}
template <typename T> inline T g2d_impl(const T v, Tag) {
    return v * T(9) / T(10);
}
template <typename T> inline T frac_impl(const T v, Tag) {
    if (!IsFinite(v))
        return IsNan(v) ? v : NotANumber();
    return v - trunc(v);
}
template <typename T> inline T trunc_impl(const T v, Tag) {
    return trunc(v);
}

// A user function on Real: the callable takes doubles. (The calculator registers none; a
// compile of a recipe with user functions builds these.)
template <> class UserFunctionAdaptor<Real> final : public exprtk::ifunction<Real> {
public:
    explicit UserFunctionAdaptor(const UserFunctions::Entry& entry)
        : exprtk::ifunction<Real>(entry.callable.index() + 1), entry_(entry) {}

    using exprtk::ifunction<Real>::operator();

    Real operator()(const Real& a) override {
        return Real(std::get<UserFunctions::One>(entry_.callable)(ToDouble(a)));
    }
    Real operator()(const Real& a, const Real& b) override {
        return Real(std::get<UserFunctions::Two>(entry_.callable)(ToDouble(a), ToDouble(b)));
    }
    Real operator()(const Real& a, const Real& b, const Real& c) override {
        return Real(
            std::get<UserFunctions::Three>(entry_.callable)(ToDouble(a), ToDouble(b), ToDouble(c)));
    }
    Real operator()(const Real& a, const Real& b, const Real& c, const Real& d) override {
        return Real(std::get<UserFunctions::Four>(entry_.callable)(ToDouble(a), ToDouble(b),
                                                                   ToDouble(c), ToDouble(d)));
    }

private:
    const UserFunctions::Entry& entry_;
};

namespace {

// ---------------------------------------------------------------------------------------
// Angles in degrees, for the calculator's degrees mode (as Angles.h on doubles): an angle is
// reduced in degrees, exactly (the remainder of a division by 360, then the nearest multiple
// of 90 taken away), to an angle from -45 to 45 and a quarter turn, and only then converted
// to radians, so that every multiple of 90 gives exact values and 30, 45 and 60 the values
// the precision rounds to. A zero result is +0; tan and sec at odd multiples of 90 and csc
// and cot at multiples of 180 are infinite (tan(270) is -inf, cot(180) inf). The inverses
// are the radian functions' times 180/pi. An infinite or NaN angle gives NaN.

// sin and cos of x degrees.
inline void SinCosDegrees(const Real& x, Real* sine, Real* cosine) {
    if (!IsFinite(x)) {
        *sine = *cosine = NotANumber();
        return;
    }
    Real r = fmod(x, Real(360));
    const Real turns = round(r / 90);
    r -= turns * 90;
    int quarter = static_cast<int>(turns) % 4;
    if (quarter < 0)
        quarter += 4;
    Real s = 0, c = 1;
    if (r != 0) {
        const Real radians = r * Pi() / 180;
        s = sin_impl(radians, Tag());
        c = cos_impl(radians, Tag());
    }
    const Real table[4][2] = {{s, c}, {c, -s}, {-s, -c}, {-c, s}};
    *sine = table[quarter][0] == 0 ? Real(0) : table[quarter][0];
    *cosine = table[quarter][1] == 0 ? Real(0) : table[quarter][1];
}

inline Real SinDegrees(Real x) {
    Real s, c;
    SinCosDegrees(x, &s, &c);
    return s;
}
inline Real CosDegrees(Real x) {
    Real s, c;
    SinCosDegrees(x, &s, &c);
    return c;
}
inline Real TanDegrees(Real x) {
    Real s, c;
    SinCosDegrees(x, &s, &c);
    return c == 0 ? (s < 0 ? -Infinity() : Infinity()) : s / c;
}
inline Real SecDegrees(Real x) {
    Real s, c;
    SinCosDegrees(x, &s, &c);
    return c == 0 ? Infinity() : 1 / c;
}
inline Real CscDegrees(Real x) {
    Real s, c;
    SinCosDegrees(x, &s, &c);
    return s == 0 ? Infinity() : 1 / s;
}
inline Real CotDegrees(Real x) {
    Real s, c;
    SinCosDegrees(x, &s, &c);
    return s == 0 ? Infinity() : c / s;
}
inline Real ToDegrees(const Real& radians) {
    return radians * 180 / Pi();
}
inline Real AsinDegrees(Real v) {
    return ToDegrees(asin_impl(v, Tag()));
}
inline Real AcosDegrees(Real v) {
    return ToDegrees(acos_impl(v, Tag()));
}
inline Real AtanDegrees(Real v) {
    return ToDegrees(atan_impl(v, Tag()));
}
inline Real Atan2Degrees(Real y, Real x) {
    return ToDegrees(atan2_impl(y, x, Tag()));
}

// ---------------------------------------------------------------------------------------
// Printing.

// The value with `digits` significant digits, rounded to nearest, without the zeros that
// end a fraction: a whole number below 10^digits in full; otherwise fixed notation where
// the decimal exponent is from -5 to digits - 1, and d.ddde+XX beyond. NaN and the
// infinities as %g prints them.
inline std::string FormatReal(const Real& v, int digits) {
    if (IsNan(v))
        return signbit(v) ? "-nan" : "nan";
    if (!IsFinite(v))
        return v < 0 ? "-inf" : "inf";
    if (v == 0)
        return signbit(v) ? "-0" : "0";
    if (IsWhole(v) && abs(v) < WholePower(Real(10), static_cast<std::uint64_t>(digits))) {
        std::string text = v.str(0, std::ios_base::fixed);
        const std::size_t point = text.find('.');
        if (point != std::string::npos)
            text.erase(point);
        return text;
    }
    // Twenty digits more than asked for, rounded here to nearest (ties to even): Boost
    // reads a request for no digit after the point as one for all of them.
    const std::size_t count = static_cast<std::size_t>(digits);
    const std::string text = v.str(digits + 19, std::ios_base::scientific);
    const bool negative = text[0] == '-';
    const std::size_t e = text.find_first_of("eE");
    std::string mantissa;
    for (std::size_t i = negative ? 1 : 0; i < e; ++i)
        if (text[i] >= '0' && text[i] <= '9')
            mantissa.push_back(text[i]);
    int exponent = std::atoi(text.c_str() + e + 1);
    if (mantissa.size() > count) {
        const char next = mantissa[count];
        const bool rest = mantissa.find_first_not_of('0', count + 1) != std::string::npos;
        mantissa.resize(count);
        if (next > '5' || (next == '5' && (rest || (mantissa.back() - '0') % 2 == 1))) {
            std::size_t i = count;
            while (i > 0 && mantissa[i - 1] == '9')
                mantissa[--i] = '0';
            if (i == 0) {
                mantissa.insert(mantissa.begin(), '1');
                mantissa.pop_back();
                ++exponent;
            } else {
                ++mantissa[i - 1];
            }
        }
    }
    while (mantissa.size() > 1 && mantissa.back() == '0')
        mantissa.pop_back();
    std::string out = negative ? "-" : "";
    if (exponent >= -5 && exponent < digits) {
        if (exponent < 0) {
            out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + mantissa;
        } else {
            const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
            if (mantissa.size() <= whole) {
                out += mantissa + std::string(whole - mantissa.size(), '0');
            } else {
                out += mantissa.substr(0, whole) + "." + mantissa.substr(whole);
            }
        }
        return out;
    }
    out += mantissa.substr(0, 1);
    if (mantissa.size() > 1)
        out += "." + mantissa.substr(1);
    char tail[32];
    std::snprintf(tail, sizeof tail, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return out + tail;
}

// The value to the digits its error estimate supports, and `digits` at the most: down to
// the place 10^p that twice the error reaches (so that the last digit printed is off by at
// most one); a value smaller than half that place is 0. Without an error (0, NaN, an
// infinity) the value has all `digits`.
inline std::string FormatToError(const Real& v, const Real& error, int digits) {
    if (!(error > 0) || !IsFinite(error) || !IsFinite(v) || v == 0)
        return FormatReal(v, digits);
    const Width<80> twice = Width<80>(error) * 2;
    const int place = static_cast<int>(ceil(log10(twice)).convert_to<double>());
    if (abs(v) < pow(Real(10), place) / 2)
        return "0";
    const std::string scientific = v.str(20, std::ios_base::scientific);
    const int exponent = std::atoi(scientific.c_str() + scientific.find_first_of("eE") + 1);
    return FormatReal(v, std::min(digits, std::max(1, exponent - place + 1)));
}

// ---------------------------------------------------------------------------------------
// The counting functions, exact on whole numbers below 10^kMaxDigits.

using Whole = mp::cpp_int;

inline const Whole& CountLimit() {
    static const Whole limit = mp::pow(Whole(10), PrecisionCalculator::kMaxDigits);
    return limit;
}

inline std::string Call(const char* name, const Real& a) {
    return std::string(name) + "(" + FormatReal(a, 20) + ")";
}
inline std::string Call(const char* name, const Real& a, const Real& b) {
    return std::string(name) + "(" + FormatReal(a, 20) + ", " + FormatReal(b, 20) + ")";
}

[[noreturn]] inline void TooLarge(const std::string& call) {
    throw EvaluationError(call + " reaches 10^" + std::to_string(PrecisionCalculator::kMaxDigits) +
                          ", beyond the whole numbers kept exactly");
}

inline Whole ToWhole(const std::string& call, const Real& v, bool negativeAllowed) {
    if (!IsWhole(v) || (!negativeAllowed && v < 0) || !(abs(v) < Real(CountLimit())))
        throw EvaluationError(call + ": the arguments must be whole numbers " +
                              (negativeAllowed ? "below 10^1000 in size" : "from 0 to 10^1000"));
    return v.convert_to<Whole>();
}

inline Real Checked(const std::string& call, const Whole& w) {
    if (w >= CountLimit())
        TooLarge(call);
    return Real(w);
}

class CountingFunction final : public exprtk::ifunction<Real> {
public:
    enum class Kind { Fact, Comb, Perm, Gcd, Lcm };
    explicit CountingFunction(Kind kind)
        : exprtk::ifunction<Real>(kind == Kind::Fact ? 1 : 2), kind_(kind) {}

    using exprtk::ifunction<Real>::operator();

    Real operator()(const Real& a) override {
        const std::string call = Call("fact", a);
        const Whole n = ToWhole(call, a, false);
        Whole product = 1;
        for (Whole i = 2; i <= n; ++i) {
            product *= i;
            if (product >= CountLimit())
                TooLarge(call);
        }
        return Real(product);
    }

    Real operator()(const Real& a, const Real& b) override {
        static const char* const kNames[] = {"fact", "comb", "perm", "gcd", "lcm"};
        const std::string call = Call(kNames[static_cast<int>(kind_)], a, b);
        const bool signs = kind_ == Kind::Gcd || kind_ == Kind::Lcm;
        Whole x = ToWhole(call, a, signs), y = ToWhole(call, b, signs);
        switch (kind_) {
        case Kind::Comb:
        case Kind::Perm: {
            if (y > x)
                return Real(0);
            if (kind_ == Kind::Comb && y > x - y)
                y = x - y;
            Whole value = 1;
            for (Whole i = 0; i < y; ++i) {
                // C(n, i) and P(n, i) grow with i (C up to n / 2): once a step passes the
                // limit, so does the result.
                value *= x - i;
                if (kind_ == Kind::Comb)
                    value /= i + 1;
                if (value >= CountLimit())
                    TooLarge(call);
            }
            return Checked(call, value);
        }
        case Kind::Gcd:
            return Real(mp::gcd(mp::abs(x), mp::abs(y)));
        case Kind::Lcm:
            if (x == 0 || y == 0)
                return Real(0);
            return Checked(call, mp::abs(x) / mp::gcd(mp::abs(x), mp::abs(y)) * mp::abs(y));
        case Kind::Fact:
            break;
        }
        return NotANumber();
    }

private:
    const Kind kind_;
};

} // namespace

} // namespace detail
} // namespace Math
} // namespace Varnel

// ---------------------------------------------------------------------------------------
// The calculus on Real. Each procedure samples f (a callable taking a Real), which throws
// where the text fails or a limit stops it.

namespace Varnel {
namespace Math {
namespace detail {
namespace {

struct PreciseEstimate {
    Real value;
    Real error;
    bool converged = false;
    std::size_t evaluations = 0;
    bool kink = false; // a derivative that does not exist: the sides' differences differ
};

// 10^-(digits + 2): the relative error the calculus aims at.
inline Real CalculusTolerance() {
    return pow(Real(10), -(CurrentDigits() + 2));
}

inline Real ExpAt(const Real& x) {
    return AtPrecision(x, [](const auto& v) { return exp(v); });
}

// The double-exponential (tanh-sinh) rule on the finite interval from a to b, the step
// halved level by level; each level adds the points between the last level's. The error
// of a level is estimated from the last two differences (the rule's error falls about as
// the square of the last difference), and the result converges once that is below the
// tolerance relative to the integral of |f|. Points whose distance to an end is below
// 10^-(2 digits + 40) of the interval, or is lost at the working precision, are left out.
template <typename F> PreciseEstimate TanhSinh(F f, const Real& a, const Real& b) {
    PreciseEstimate result;
    if (a == b) {
        result.value = 0;
        result.error = 0;
        result.converged = true;
        return result;
    }
    const Real c = (a + b) / 2, hh = (b - a) / 2;
    const Real halfPi = Pi() / 2;
    const Real tolerance = CalculusTolerance();
    const double reach = (2.0 * CurrentDigits() + 40) * std::log(10.0) / 2;
    const double tMax = std::asinh(reach / 1.5707963267948966);
    Real sum = 0, sizes = 0;
    bool failed = false;
    // Adds the pair of points at t > 0 (the middle at t = 0) with their weights; et is e^t.
    auto add = [&](const Real& t, const Real& et) {
        if (t == 0) {
            const Real fc = f(c);
            ++result.evaluations;
            if (!IsFinite(fc)) {
                failed = true;
                return;
            }
            sum += halfPi * fc;
            sizes += halfPi * abs(fc);
            return;
        }
        const Real sinhT = (et - 1 / et) / 2, coshT = (et + 1 / et) / 2;
        const Real s = halfPi * sinhT;
        const Real es = ExpAt(s);
        const Real coshS = (es + 1 / es) / 2;
        const Real distance = 1 / (es * coshS); // 1 - tanh(s)
        const Real weight = halfPi * coshT / (coshS * coshS);
        const Real right = b - hh * distance, left = a + hh * distance;
        for (const Real& x : {left, right}) {
            if (x == a || x == b || !(x > a && x < b))
                continue;
            const Real fx = f(x);
            ++result.evaluations;
            if (!IsFinite(fx)) {
                // Where the weight has vanished the point adds nothing.
                if (weight < tolerance * tolerance)
                    continue;
                failed = true;
                return;
            }
            sum += weight * fx;
            sizes += weight * abs(fx);
        }
    };
    std::vector<Real> levels;
    const int kMaxLevel = 14;
    for (int level = 0; level <= kMaxLevel; ++level) {
        const Real h = ldexp(Real(1), -level);
        const long long count = static_cast<long long>(std::ldexp(tMax, level));
        // e^t by one product a point instead of an exponential: a level's points step by
        // 2h (by 1 at the first level), and the products lose a few of the guard digits.
        const long long step = level == 0 ? 1 : 2;
        const Real growth = ExpAt(h * step);
        Real et = level == 0 ? Real(1) : ExpAt(h);
        for (long long k = (level == 0 ? 0 : 1); k <= count; k += step, et *= growth) {
            add(h * k, et);
            if (failed) {
                result.value = NotANumber();
                result.error = Infinity();
                return result;
            }
        }
        const Real estimate = hh * h * sum;
        levels.push_back(estimate);
        result.value = estimate;
        if (level < 3)
            continue;
        const Real d1 = abs(levels[level] - levels[level - 1]);
        const Real d2 = abs(levels[level - 1] - levels[level - 2]);
        result.error = (d2 > 0 && d1 < d2) ? Real(d1 * d1 / d2) : d1;
        const Real scale = abs(hh) * h * sizes;
        if (result.error <= tolerance * scale && d1 <= sqrt(tolerance) * scale) {
            result.converged = true;
            return result;
        }
    }
    return result;
}

// integrate over a finite or infinite interval: an infinite end is brought in by
// x = a + u / (1 - u) (or x = b - u / (1 - u)), both by x = u / (1 - u^2).
template <typename F> PreciseEstimate IntegratePrecise(F f, Real a, Real b) {
    if (IsNan(a) || IsNan(b))
        return {NotANumber(), Infinity(), false, 0};
    Real sign = 1;
    if (a > b) {
        std::swap(a, b);
        sign = -1;
    }
    PreciseEstimate result;
    if (IsFinite(a) && IsFinite(b)) {
        result = TanhSinh(f, a, b);
    } else if (IsFinite(a)) {
        result = TanhSinh(
            [&](const Real& u) {
                const Real rest = 1 - u;
                return f(a + u / rest) / (rest * rest);
            },
            Real(0), Real(1));
    } else if (IsFinite(b)) {
        result = TanhSinh(
            [&](const Real& u) {
                const Real rest = 1 - u;
                return f(b - u / rest) / (rest * rest);
            },
            Real(0), Real(1));
    } else if (a != b) {
        result = TanhSinh(
            [&](const Real& u) {
                const Real rest = 1 - u * u;
                return f(u / rest) * (1 + u * u) / (rest * rest);
            },
            Real(-1), Real(1));
    } else {
        return {NotANumber(), Infinity(), false, 0};
    }
    result.value *= sign;
    return result;
}

// The forward difference of order 1 to 3 at the step h less the backward one, over h^order.
// Where the derivative of that order exists at `at` and the text is smooth there, the two
// close in on each other as the step shrinks, their distance about halving with it; across
// a kink (of the text, or of a lower derivative) they stay apart.
template <typename F>
Real SidesApart(F f, const Real& at, int order, const Real& h, std::size_t* evaluations) {
    static const int kCoefficients[4][4] = {{1}, {-1, 1}, {1, -2, 1}, {-1, 3, -3, 1}};
    Real forward = 0, backward = 0;
    for (int k = 0; k <= order; ++k) {
        const int c = kCoefficients[order][k];
        forward += c * f(at + k * h);
        backward += c * f(at - (order - k) * h);
    }
    *evaluations += 2 * static_cast<std::size_t>(order + 1);
    return (forward - backward) / pow(h, order);
}

// The derivative of order 1 to 3 by central differences, extrapolated to a step of 0 by
// Richardson's tableau (the differences' errors are even in the step), the step halved
// from max(|at|, 1) / 8 row by row. A row whose difference is not finite starts the tableau
// again. The best entry is kept with its error, the larger of its distances to its
// neighbours; the result converges once that error is below the tolerance relative to the
// derivative (or, where the derivative is 0 or nearly, to the text's size over the step).
// With checkKink, a result whose sides' differences (SidesApart) at its step (the last one
// where it converged, else that of the best entry) and at its half stay apart, beyond half
// the precision's digits of that size, is a kink or a jump; so is a result that did not
// converge where the text's values on the two sides stay apart as the step halves.
template <typename F>
PreciseEstimate DerivativePrecise(F f, const Real& at, int order, bool checkKink = false) {
    PreciseEstimate result;
    result.value = NotANumber();
    result.error = Infinity();
    if (!IsFinite(at))
        return result;
    const Real tolerance = CalculusTolerance();
    const Real h0 = std::max(abs(at), Real(1)) / 8;
    const int kRows = 64;
    std::vector<Real> previous, row;
    Real size = 0;
    Real best = h0; // the step of the row that gave the best entry
    const auto scaleNow = [&] {
        return std::max(abs(result.value), size / pow(h0, order) * pow(Real(10), -20));
    };
    // Whether the sides' differences at the step and at its half stay apart.
    const auto kinked = [&](const Real& step, const Real& scale) {
        const Real wide = abs(SidesApart(f, at, order, step, &result.evaluations));
        const Real narrow = abs(SidesApart(f, at, order, step / 2, &result.evaluations));
        return narrow > wide * 3 / 4 && narrow > sqrt(tolerance) * scale;
    };
    // Whether the text's values on the two sides, at the step and at its half, stay apart.
    const auto jumps = [&](const Real& step) {
        const Real wide = abs(f(at + step) - f(at - step));
        const Real up = f(at + step / 2), down = f(at - step / 2);
        result.evaluations += 4;
        const Real narrow = abs(up - down);
        return narrow > wide * 3 / 4 && narrow > sqrt(tolerance) * std::max(abs(up), abs(down));
    };
    // A result that did not converge, where a kink or a jump may be why.
    const auto unconverged = [&] {
        if (checkKink && IsFinite(result.value))
            result.kink = kinked(best, scaleNow()) || jumps(best);
        return result;
    };
    for (int i = 0; i < kRows; ++i) {
        const Real h = ldexp(h0, -i);
        Real d;
        if (order == 1) {
            const Real fp = f(at + h), fm = f(at - h);
            size = std::max(size, std::max(abs(fp), abs(fm)));
            d = (fp - fm) / (2 * h);
            result.evaluations += 2;
        } else if (order == 2) {
            const Real fp = f(at + h), f0 = f(at), fm = f(at - h);
            size = std::max(size, abs(f0));
            d = (fp - 2 * f0 + fm) / (h * h);
            result.evaluations += 3;
        } else {
            const Real f2 = f(at + 2 * h), f1 = f(at + h), fm1 = f(at - h), fm2 = f(at - 2 * h);
            size = std::max(size, std::max(abs(f1), abs(fm1)));
            d = (f2 - 2 * f1 + 2 * fm1 - fm2) / (2 * h * h * h);
            result.evaluations += 4;
        }
        if (!IsFinite(d)) {
            previous.clear();
            continue;
        }
        row.assign(1, d);
        Real factor = 1;
        for (std::size_t j = 1; j <= previous.size(); ++j) {
            factor *= 4;
            row.push_back(row[j - 1] + (row[j - 1] - previous[j - 1]) / (factor - 1));
            const Real error = std::max(abs(row[j] - row[j - 1]), abs(row[j] - previous[j - 1]));
            if (error <= result.error) {
                result.error = error;
                result.value = row[j];
                best = h;
            }
        }
        if (IsFinite(result.error)) {
            const Real scale = scaleNow();
            if (result.error <= tolerance * scale) {
                result.converged = true;
                if (checkKink)
                    result.kink = kinked(h, scale);
                return result;
            }
            // Rounding has overtaken the truncation: the last diagonal moved away.
            if (previous.size() >= 4 && abs(row.back() - previous.back()) > 2 * result.error * 1e6)
                return unconverged();
        }
        previous.swap(row);
    }
    return unconverged();
}

// A root between a and b where f changes sign: false position with the Illinois
// modification, and a bisection wherever three steps did not halve the bracket. The
// result is the end of the last bracket where |f| is smaller; it converges once the bracket
// is below the tolerance relative to the root (or f is 0 there).
template <typename F> PreciseEstimate SolvePrecise(F f, Real a, Real b) {
    PreciseEstimate result;
    result.value = NotANumber();
    result.error = Infinity();
    if (!IsFinite(a) || !IsFinite(b))
        return result;
    if (a > b)
        std::swap(a, b);
    Real fa = f(a), fb = f(b);
    result.evaluations = 2;
    if (fa == 0 || fb == 0) {
        result.value = fa == 0 ? a : b;
        result.error = 0;
        result.converged = true;
        return result;
    }
    if (!IsFinite(fa) || !IsFinite(fb) || (fa < 0) == (fb < 0))
        return result;
    const Real tolerance = CalculusTolerance();
    const Real tiny = pow(Real(10), -2 * CurrentDigits() - 4);
    int side = 0;
    Real width = b - a;
    const int kMaxSteps = 8 * (CurrentDigits() + 10) + 200;
    for (int step = 0; step < kMaxSteps; ++step) {
        if (b - a <= tolerance * std::max(std::max(abs(a), abs(b)), tiny / tolerance))
            break;
        Real c = (a * fb - b * fa) / (fb - fa);
        if (step % 3 == 2) {
            if (b - a > width / 2)
                c = (a + b) / 2;
            width = b - a;
        }
        if (!(c > a && c < b))
            c = (a + b) / 2;
        const Real fc = f(c);
        ++result.evaluations;
        if (fc == 0) {
            result.value = c;
            result.error = 0;
            result.converged = true;
            return result;
        }
        if (!IsFinite(fc))
            return result;
        if ((fc < 0) == (fb < 0)) {
            b = c;
            fb = fc;
            if (side == 1)
                fa /= 2;
            side = 1;
        } else {
            a = c;
            fa = fc;
            if (side == -1)
                fb /= 2;
            side = -1;
        }
    }
    result.value = abs(fa) < abs(fb) ? a : b;
    result.error = b - a;
    result.converged =
        result.error <= tolerance * std::max(std::max(abs(a), abs(b)), tiny / tolerance);
    return result;
}

// The place of the lowest minimum that a scan of 64 equal steps finds, the ends included:
// at the lowest sample within the interval, the root of the derivative between its
// neighbours (SolvePrecise on DerivativePrecise), or, where the derivative does not change
// sign there (a kink), golden-section search to the precision the values allow.
template <typename F> PreciseEstimate MinimizePrecise(F f, const Real& a, const Real& b) {
    PreciseEstimate result;
    result.value = NotANumber();
    result.error = Infinity();
    if (!IsFinite(a) || !IsFinite(b))
        return result;
    const Real low = std::min(a, b), high = std::max(a, b);
    const int kSteps = 64;
    int best = -1;
    Real bestValue = Infinity();
    for (int i = 0; i <= kSteps; ++i) {
        const Real x = low + (high - low) * i / kSteps;
        const Real fx = f(x);
        ++result.evaluations;
        if (IsFinite(fx) && (best < 0 || fx < bestValue)) {
            best = i;
            bestValue = fx;
        }
    }
    if (best < 0)
        return result;
    if (best == 0 || best == kSteps || low == high) {
        result.value = best == 0 ? low : high;
        result.error = 0;
        result.converged = true;
        return result;
    }
    Real left = low + (high - low) * (best - 1) / kSteps;
    Real right = low + (high - low) * (best + 1) / kSteps;
    const auto slope = [&](const Real& x) {
        const PreciseEstimate d = DerivativePrecise(f, x, 1);
        result.evaluations += d.evaluations;
        return d.value;
    };
    const Real atLeft = slope(left), atRight = slope(right);
    if (IsFinite(atLeft) && IsFinite(atRight) && atLeft < 0 && atRight > 0) {
        const PreciseEstimate root = SolvePrecise(slope, left, right);
        result.evaluations += root.evaluations;
        if (root.converged) {
            result.value = root.value;
            result.error = root.error;
            result.converged = true;
            return result;
        }
    }
    // Golden-section search: the values tell places apart to about half the digits.
    const Real ratio = (sqrt(Real(5)) - 1) / 2;
    const Real goal = pow(Real(10), -(CurrentDigits() / 2 + 2)) *
                      std::max(std::max(abs(left), abs(right)), Real(1));
    Real x1 = right - ratio * (right - left), x2 = left + ratio * (right - left);
    Real f1 = f(x1), f2 = f(x2);
    while (right - left > goal) {
        if (f1 < f2) {
            right = x2;
            x2 = x1;
            f2 = f1;
            x1 = right - ratio * (right - left);
            f1 = f(x1);
        } else {
            left = x1;
            x1 = x2;
            f1 = f2;
            x2 = left + ratio * (right - left);
            f2 = f(x2);
        }
        ++result.evaluations;
    }
    result.value = (left + right) / 2;
    result.error = right - left;
    result.converged = true;
    return result;
}

// ---------------------------------------------------------------------------------------
// The session (CalculatorSession-inl.h) on Real.

class PrecisionScope {
public:
    explicit PrecisionScope(int digits) : saved_(CurrentDigits()) { CurrentDigits() = digits; }
    ~PrecisionScope() { CurrentDigits() = saved_; }
    PrecisionScope(const PrecisionScope&) = delete;
    PrecisionScope& operator=(const PrecisionScope&) = delete;

private:
    const int saved_;
};

} // namespace

class PrecisionCalculator::Engine final
    : public CalculatorSession<Real, std::string, PrecisionCalculator::Engine> {
    using Base = CalculatorSession<Real, std::string, PrecisionCalculator::Engine>;
    friend Base;

public:
    Engine(int digits, const Limits& limits) : Base(limits, DegreeFunctions(), Pi() / 180) {
        SetDigits(digits);
        // pi in full; epsilon is the precision's spacing at 1, a constant for each line.
        table_.add_constant("pi", Pi());
        table_.add_variable("epsilon", epsilon_, true);
        table_.add_constant("inf", Infinity());
        table_.add_function("fact", fact_);
        table_.add_function("comb", comb_);
        table_.add_function("perm", perm_);
        table_.add_function("gcd", gcd_);
        table_.add_function("lcm", lcm_);
    }

    void SetDigits(int digits) {
        digits_ = std::min(std::max(digits, 1), kMaxDigits);
        epsilon_ = pow(Real(10), 1 - digits_);
    }
    int Digits() const { return digits_; }

private:
    static Angles DegreeFunctions() {
        return {{AngleFunction<Real>(&SinDegrees), AngleFunction<Real>(&CosDegrees),
                 AngleFunction<Real>(&TanDegrees), AngleFunction<Real>(&SecDegrees),
                 AngleFunction<Real>(&CscDegrees), AngleFunction<Real>(&CotDegrees),
                 AngleFunction<Real>(&AsinDegrees), AngleFunction<Real>(&AcosDegrees),
                 AngleFunction<Real>(&AtanDegrees), AngleFunction<Real>(&Atan2Degrees)}};
    }

    // A line's value as it prints: the digits its error supports, at the precision; the
    // precision holds for the thread while a line runs.
    void Print(const Real& result, std::string* value) const {
        *value = FormatToError(result, lineError_, digits_);
    }
    PrecisionScope Scope() const { return PrecisionScope(digits_); }
    static double ToDouble(const Real& value) { return detail::ToDouble(value); }

    // The calculus on Real: the procedures above, each sampling the text at the precision.
    Found Calculate(Kind kind, std::size_t overload, Inner& inner, const std::string&,
                    const std::string& variable, const Real& first, const Real& second) {
        const char* const what = CalculusName(kind);
        const auto sample = [&inner](const Real& at) { return inner(at); };
        PreciseEstimate estimate;
        if (kind == Kind::Integrate) {
            estimate = IntegratePrecise(sample, first, second);
        } else if (kind == Kind::Solve) {
            estimate = SolvePrecise(sample, first, second);
        } else if (kind == Kind::Minimize) {
            estimate = MinimizePrecise(sample, first, second);
        } else {
            int order = 1;
            if (overload == 1) {
                if (second != 1 && second != 2 && second != 3)
                    throw EvaluationError("derivative: the order must be 1, 2 or 3");
                order = static_cast<int>(ToDouble(second));
            }
            estimate = DerivativePrecise(sample, first, order, true);
        }
        ThrowIfStopped(inner, what);
        // A bracketing method closes in on a pole's or a step's change of sign as well.
        if (kind == Kind::Solve && IsFinite(estimate.value)) {
            const Real atRoot = sample(estimate.value);
            if (atRoot != 0 && abs(atRoot) >= std::max(abs(sample(first)), abs(sample(second))))
                throw EvaluationError("solve: the text changes sign at " + variable + " = " +
                                      FormatReal(estimate.value, 20) + " without a root: it is " +
                                      FormatReal(atRoot, 6) + " there (a pole or a step)");
        }
        if (estimate.kink) {
            static const char* const ofOrder[] = {"", "", " of order 2", " of order 3"};
            const int order = overload == 1 ? static_cast<int>(ToDouble(second)) : 1;
            throw EvaluationError("derivative: the derivative" + std::string(ofOrder[order]) +
                                  " does not exist at " + variable + " = " + FormatReal(first, 20) +
                                  ": the text has a kink or a jump there");
        }
        if (!estimate.converged) {
            if (kind != Kind::Integrate && kind != Kind::Derivative &&
                !(IsFinite(first) && IsFinite(second)))
                throw EvaluationError(std::string(what) + ": the bounds must be finite");
            if (kind == Kind::Solve && IsNan(estimate.value)) {
                const Real fa = sample(first), fb = sample(second);
                if (IsFinite(fa) && IsFinite(fb) && fa != 0 && fb != 0 && (fa < 0) == (fb < 0))
                    throw EvaluationError("solve: no sign change: the text is " +
                                          FormatReal(fa, 6) + " at " + variable + " = " +
                                          FormatReal(first, 6) + " and " + FormatReal(fb, 6) +
                                          " at " + variable + " = " + FormatReal(second, 6) +
                                          "; give bounds where its signs differ");
            }
            if (IsNan(estimate.value))
                throw EvaluationError(
                    std::string(what) + ": no result: the text gave NaN or an infinity, or " +
                    std::to_string(estimate.evaluations) + " evaluations were not enough");
            throw EvaluationError(std::string(what) + ": not converged at " +
                                  std::to_string(digits_) +
                                  " digits: " + FormatReal(estimate.value, digits_) +
                                  " with an error estimate of " + FormatReal(estimate.error, 3));
        }
        return {estimate.value, estimate.error};
    }

    int digits_ = 50;
    Real epsilon_ = 0;
    CountingFunction fact_{CountingFunction::Kind::Fact};
    CountingFunction comb_{CountingFunction::Kind::Comb};
    CountingFunction perm_{CountingFunction::Kind::Perm};
    CountingFunction gcd_{CountingFunction::Kind::Gcd};
    CountingFunction lcm_{CountingFunction::Kind::Lcm};
};

PrecisionCalculator::PrecisionCalculator(int digits, const Limits& limits)
    : engine_(std::make_unique<Engine>(digits, limits)) {}

PrecisionCalculator::~PrecisionCalculator() = default;

void PrecisionCalculator::SetDigits(int digits) {
    engine_->SetDigits(digits);
}

Calculator::Outcome PrecisionCalculator::Run(const std::string& line, Calculator::Result* result,
                                             std::string* value, std::string* reason) {
    engine_->plotPoints_ =
        std::min<std::size_t>(std::max<std::size_t>(result->plotPoints, 2), 100000);
    const Calculator::Outcome outcome = engine_->Run(line, value, reason);
    if (outcome == Calculator::Outcome::Plotted) {
        result->plot = engine_->samples_;
        result->plotFrom = engine_->samplesFrom_;
        result->plotTo = engine_->samplesTo_;
    }
    return outcome;
}

void PrecisionCalculator::SetDegrees(bool degrees) {
    engine_->degrees_ = degrees;
}

bool PrecisionCalculator::Degrees() const {
    return engine_->degrees_;
}

int PrecisionCalculator::Digits() const {
    return engine_->Digits();
}

Calculator::Outcome PrecisionCalculator::Run(const std::string& line, std::string* value,
                                             std::string* reason) {
    return engine_->Run(line, value, reason);
}

bool PrecisionCalculator::Compute(const std::string& text, std::string* value,
                                  std::string* reason) {
    return engine_->Compute(text, value, reason);
}

} // namespace detail
} // namespace Math
} // namespace Varnel
