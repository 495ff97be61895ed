// SPDX-License-Identifier: MIT
// The engine on a number type of our own (Jet.h): include this header in place of the
// engine's, before CompiledText.h, in a unit that instantiates the engine for that
// type. Engine.h includes the engine itself, after the declarations below.
//
// The engine picks each elementary operation by a tag, number_type<T>::type: its own tags
// call std::sin and friends by qualified name, so a class type gets a tag of its own,
// CustomNumberTag, and the functions for that tag below, which the engine finds by
// argument-dependent lookup. They are generic over the number type T, which provides:
//   - construction from double (a constant), Value(), Varies() (carries a derivative),
//     WithValue(double) (the same derivatives with another value), Coefficient(k),
//     LeadingOrder() and NoteStep(u, above, below) (Jet.h);
//   - +, -, *, /, the comparisons (on the value) and, found by argument-dependent lookup,
//     exp, log, log10, log1p, sqrt, sin, cos, tan, asin, acos, atan, sinh, cosh, tanh,
//     asinh, acosh, atanh, erf, erfc, pow(T, T), pow(T, double), atan2, fmod;
//   - a std::numeric_limits specialisation (quiet_NaN and infinity at least).
//
// The value part must be bit for bit the double engine's, so each function repeats the
// arithmetic of the engine's own function for doubles (its short series for expm1 and log1p
// near 0, its double constants) and takes only the derivatives from the exact function.
// Our safety patches of the engine's integer conversions, root, roundn, shift counts, frac
// and trunc are repeated here too, since a custom tag never reaches the patched code. The
// functions that are constant between their jumps, and the logical ones, take their value
// from the engine's own function for doubles, called on the value part.
//
// Where a number that carries a derivative becomes an integer (a vector index or size, a
// string range, a shift count, the degree of a root) or reaches a user function, the
// derivative cannot pass: the conversion notes it as lost in the thread's JetNotes (Jet.h).
// Where a function with a jump or a kink meets it exactly, the notes say from which order
// on the derivatives do not exist. The caller gives each evaluation notes of its own
// (JetNotesScope) and reads them after it.
#ifndef VARNEL_MATH_JET_ENGINE_H
#define VARNEL_MATH_JET_ENGINE_H

#include "Jet.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace Varnel {
namespace Math {
namespace detail {

// The engine's tag for our number types.
struct CustomNumberTag {};

template <typename T> inline void NoteIfVaries(const T& v) {
    if (v.Varies())
        JetNotes::Current().lost = true;
}

} // namespace detail
} // namespace Math
} // namespace Varnel

// Declared before the engine is read: the engine names these by qualified name in code that
// is looked up where it is written.
namespace exprtk {
namespace details {
// A condition on a quantity that is 0 at the point and moves off it switches there.
inline bool is_true(const Varnel::Math::Jet& v) {
    return v != Varnel::Math::Jet(0.0);
}
namespace numeric {
namespace details {
template <typename T> T const_pi_impl(Varnel::Math::detail::CustomNumberTag);
template <typename T> T const_e_impl(Varnel::Math::detail::CustomNumberTag);
template <typename T> T const_qnan_impl(Varnel::Math::detail::CustomNumberTag);
} // namespace details
} // namespace numeric
} // namespace details
} // namespace exprtk

#include "Engine.h"

namespace exprtk {
namespace details {
namespace numeric {
namespace details {

template <> struct number_type<Varnel::Math::Jet> {
    typedef Varnel::Math::detail::CustomNumberTag type;
    number_type() {}
};

// The engine's tolerance of equal() and !=, as for double.
template <> struct epsilon_type<Varnel::Math::Jet> {
    static inline Varnel::Math::Jet value() { return epsilon_type<double>::value(); }
};

template <typename T> T const_pi_impl(Varnel::Math::detail::CustomNumberTag) {
    return T(numeric::constant::pi);
}
template <typename T> T const_e_impl(Varnel::Math::detail::CustomNumberTag) {
    return T(numeric::constant::e);
}
template <typename T> T const_qnan_impl(Varnel::Math::detail::CustomNumberTag) {
    return T(std::numeric_limits<double>::quiet_NaN());
}

} // namespace details
} // namespace numeric

// A Jet is four doubles: a new vector of them is zeroed with a report of its work every
// 4,096 elements (the engine reports every 65,536), so that a deadline that passes while
// the pages of a large vector are first touched is seen within a few milliseconds.
template <> struct set_zero_value_impl<Varnel::Math::Jet> {
    static inline void process(Varnel::Math::Jet* base, const std::size_t size) {
        const std::size_t step = 4096;
        for (std::size_t i = 0; i < size; i += step) {
            const std::size_t chunk = std::min(size - i, step);
            if (i != 0 && !report_work(chunk))
                return;
            std::fill_n(base + i, chunk, Varnel::Math::Jet(0.0));
        }
    }
};
} // namespace details
} // namespace exprtk

namespace Varnel {
namespace Math {
namespace detail {

namespace engine_constant = exprtk::details::numeric::constant;
namespace engine_double = exprtk::details::numeric::details;
using Tag = CustomNumberTag;
using DoubleTag = engine_double::real_type_tag;

template <typename T> inline T Nan() {
    return T(std::numeric_limits<double>::quiet_NaN());
}

// Literals are read as doubles, by the engine's own reader.
template <typename Iterator, typename T>
inline bool string_to_real(Iterator& itr, const Iterator end, T& t, Tag) {
    double d = 0.0;
    if (!exprtk::details::string_to_real(itr, end, d,
                                         exprtk::details::numeric::details::real_type_tag()))
        return false;
    t = T(d);
    return true;
}

// Integer conversions: the clamps of the double engine (NaN to the lowest value).
template <typename T> inline int to_int32_impl(const T v, Tag) {
    NoteIfVaries(v);
    const double d = v.Value();
    if ((d > -2147483649.0) && (d < 2147483648.0))
        return static_cast<int>(d);
    return (d > 0.0) ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min();
}

template <typename T> inline exprtk::details::_int64_t to_int64_impl(const T v, Tag) {
    typedef exprtk::details::_int64_t int64;
    NoteIfVaries(v);
    const double d = v.Value();
    if ((d >= -9223372036854775808.0) && (d < 9223372036854775808.0))
        return static_cast<int64>(d);
    return (d > 0.0) ? std::numeric_limits<int64>::max() : std::numeric_limits<int64>::min();
}

template <typename T> inline exprtk::details::_uint64_t to_uint64_impl(const T v, Tag) {
    typedef exprtk::details::_uint64_t uint64;
    NoteIfVaries(v);
    const double d = v.Value();
    if ((d > -1.0) && (d < 18446744073709551616.0))
        return static_cast<uint64>(d);
    return std::numeric_limits<uint64>::max();
}

template <typename T> inline bool is_nan_impl(const T v, Tag) {
    return v.Value() != v.Value();
}

template <typename T> inline bool is_integer_impl(const T& v, Tag) {
    return 0.0 == std::fmod(v.Value(), 1.0);
}

// abs at 0: where the series leaves 0 to one side (its first coefficient that is not 0 is
// of even order), the branch of that side, so that abs(x^2) is x^2; where it crosses 0 (of
// odd order k), the branch v >= 0, and the derivatives from order k on do not exist. The
// value is the engine's (abs(-0) is -0).
template <typename T> inline T abs_impl(const T v, Tag) {
    const double d = v.Value();
    if (d != 0.0)
        return (d < 0.0) ? -v : v;
    const int k = v.LeadingOrder();
    if (k == 0)
        return v;
    const double lead = v.Coefficient(k);
    if (k % 2 == 1 || lead != lead) {
        JetNotes::Current().Undefined(k);
        return v;
    }
    return ((lead < 0.0) ? -v : v).WithValue(d);
}
// At a tie the engine's std::min and std::max give the first argument, and its derivative;
// the comparison notes whether the derivative exists there.
template <typename T> inline T min_impl(const T v0, const T v1, Tag) {
    return (v1 < v0) ? v1 : v0;
}
template <typename T> inline T max_impl(const T v0, const T v1, Tag) {
    return (v0 < v1) ? v1 : v0;
}

// equal and not_equal compare within the engine's tolerance (a NaN operand makes both 0);
// they are constant near a tie, so no tie is noted.
template <typename T> inline T equal_impl(const T v0, const T v1, Tag) {
    return T(engine_double::equal_impl(v0.Value(), v1.Value(), DoubleTag()));
}
template <typename T> inline T nequal_impl(const T v0, const T v1, Tag) {
    return T(engine_double::nequal_impl(v0.Value(), v1.Value(), DoubleTag()));
}

// The engine's series near 0 for the value, the exact function's derivatives.
template <typename T> inline T expm1_impl(const T v, Tag) {
    const double d = v.Value();
    const double value = (std::fabs(d) < 0.00001) ? d + (0.5 * d * d) : std::exp(d) - 1.0;
    return exp(v).WithValue(value);
}

template <typename T> inline T log1p_impl(const T v, Tag) {
    const double d = v.Value();
    if (!(d > -1.0))
        return Nan<T>();
    const double value = (std::fabs(d) > 0.0001) ? std::log(1.0 + d) : (-0.5 * d + 1.0) * d;
    return log1p(v).WithValue(value);
}

template <typename T> inline T modulus_impl(const T v0, const T v1, Tag) {
    return fmod(v0, v1);
}
template <typename T> inline T pow_impl(const T v0, const T v1, Tag) {
    return pow(v0, v1);
}
template <typename T> inline T logn_impl(const T v0, const T v1, Tag) {
    return log(v0) / log(v1);
}

// The patched root: a degree below 0 or NaN gives NaN, an odd degree takes a negative
// radicand, a degree too large for an integer is even. The degree is an integer: no
// derivative passes through it.
template <typename T> inline T root_impl(const T v0, const T v1, Tag) {
    NoteIfVaries(v1);
    const double x = v0.Value(), d = v1.Value();
    if (d < 0.0)
        return Nan<T>();
    if (!(d < 18446744073709551616.0)) {
        if ((d != d) || (x < 0.0))
            return Nan<T>();
        return pow(v0, 1.0 / d);
    }
    const std::size_t n = static_cast<std::size_t>(d);
    if ((x < 0.0) && (0 == (n % 2)))
        return Nan<T>();
    if ((x < 0.0) && (d == static_cast<double>(n)))
        return -pow(-v0, 1.0 / static_cast<double>(n));
    return pow(v0, 1.0 / static_cast<double>(n));
}

// Notes the jump of a function that steps at each integer, continuous there from above
// (floor) or from below (ceil), where d, the value of u, is one.
template <typename T> inline void NoteIntegerStep(const T& u, double d, bool above) {
    if (d == std::floor(d))
        T::NoteStep(u, above, !above);
}

// round steps at every half-integer: up (continuous from above) for a positive value, down
// (continuous from below) for a negative one.
template <typename T> inline void NoteHalfStep(const T& u, double d) {
    if (d - std::floor(d) == 0.5)
        T::NoteStep(u, d > 0.0, d < 0.0);
}

template <typename T> inline T round_impl(const T v, Tag) {
    const double d = v.Value();
    NoteHalfStep(v, d);
    return T(engine_double::round_impl(d, DoubleTag()));
}

// The patched roundn: the number of digits clamped to the table while still a double. It
// steps where x times the power of ten is a half-integer, and where the number of digits
// is an integer from 1 to the end of the table.
template <typename T> inline T roundn_impl(const T v0, const T v1, Tag) {
    const double x = v0.Value(), digits = v1.Value();
    const int last = static_cast<int>(exprtk::details::pow10_size - 1);
    if (digits >= 1.0 && digits <= last)
        NoteIntegerStep(v1, digits, true);
    const double digitsDown = std::floor(digits);
    const int index =
        (digitsDown >= 0.0) ? ((digitsDown < last) ? static_cast<int>(digitsDown) : last) : 0;
    NoteHalfStep(v0, x * exprtk::details::pow10[index]);
    return T(engine_double::roundn_impl(x, digits, DoubleTag()));
}

template <typename T> inline T hypot_impl(const T v0, const T v1, Tag) {
    return sqrt((v0 * v0) + (v1 * v1));
}
template <typename T> inline T atan2_impl(const T v0, const T v1, Tag) {
    return atan2(v0, v1);
}

// The patched shift count: an integer, NaN stays NaN.
template <typename T> inline double ShiftCount(const T& v) {
    const double d = v.Value();
    return (d != d) ? d : static_cast<double>(to_int32_impl(v, Tag()));
}
template <typename T> inline T shr_impl(const T v0, const T v1, Tag) {
    return v0 * T(1.0 / std::pow(2.0, ShiftCount(v1)));
}
template <typename T> inline T shl_impl(const T v0, const T v1, Tag) {
    return v0 * T(std::pow(2.0, ShiftCount(v1)));
}

template <typename T> inline T sgn_impl(const T v, Tag) {
    const double d = v.Value();
    if (d == 0.0)
        T::NoteStep(v, false, false);
    return T(engine_double::sgn_impl(d, DoubleTag()));
}

// The engine's truth of a number (NaN is true); a quantity that is 0 at the point and moves
// off it switches there.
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

// The engine's functions that are the number type's own (found by argument-dependent
// lookup), whose value part is the same library call as the engine's.
#define VARNEL_FORWARD_TO_NUMBER_TYPE(name)                                                        \
    template <typename T> inline T name##_impl(const T v, Tag) {                                   \
        return name(v);                                                                            \
    }
VARNEL_FORWARD_TO_NUMBER_TYPE(erf)
VARNEL_FORWARD_TO_NUMBER_TYPE(erfc)
template <typename T> inline T ncdf_impl(const T v, Tag) {
    return T(0.5) * erfc(-(v / T(engine_constant::sqrt2)));
}
// Below the machine epsilon the engine gives 1 and so do we, with derivative 0 (exact for
// the first derivative; the second, -1/3, is lost there).
template <typename T> inline T sinc_impl(const T v, Tag) {
    if (std::fabs(v.Value()) >= std::numeric_limits<double>::epsilon())
        return sin(v) / v;
    return T(1);
}

VARNEL_FORWARD_TO_NUMBER_TYPE(acos)
VARNEL_FORWARD_TO_NUMBER_TYPE(acosh)
VARNEL_FORWARD_TO_NUMBER_TYPE(asin)
VARNEL_FORWARD_TO_NUMBER_TYPE(asinh)
VARNEL_FORWARD_TO_NUMBER_TYPE(atan)
VARNEL_FORWARD_TO_NUMBER_TYPE(atanh)
template <typename T> inline T ceil_impl(const T v, Tag) {
    const double d = v.Value();
    NoteIntegerStep(v, d, false);
    return T(engine_double::ceil_impl(d, DoubleTag()));
}
VARNEL_FORWARD_TO_NUMBER_TYPE(cos)
VARNEL_FORWARD_TO_NUMBER_TYPE(cosh)
VARNEL_FORWARD_TO_NUMBER_TYPE(exp)
template <typename T> inline T floor_impl(const T v, Tag) {
    const double d = v.Value();
    NoteIntegerStep(v, d, true);
    return T(engine_double::floor_impl(d, DoubleTag()));
}
VARNEL_FORWARD_TO_NUMBER_TYPE(log)
VARNEL_FORWARD_TO_NUMBER_TYPE(log10)
template <typename T> inline T log2_impl(const T v, Tag) {
    return log(v) / T(engine_constant::log2);
}
template <typename T> inline T neg_impl(const T v, Tag) {
    return -v;
}
template <typename T> inline T pos_impl(const T v, Tag) {
    return +v;
}
VARNEL_FORWARD_TO_NUMBER_TYPE(sin)
VARNEL_FORWARD_TO_NUMBER_TYPE(sinh)
VARNEL_FORWARD_TO_NUMBER_TYPE(sqrt)
VARNEL_FORWARD_TO_NUMBER_TYPE(tan)
VARNEL_FORWARD_TO_NUMBER_TYPE(tanh)
template <typename T> inline T cot_impl(const T v, Tag) {
    return T(1) / tan(v);
}
template <typename T> inline T sec_impl(const T v, Tag) {
    return T(1) / cos(v);
}
template <typename T> inline T csc_impl(const T v, Tag) {
    return T(1) / sin(v);
}
template <typename T> inline T r2d_impl(const T v, Tag) {
    return v * T(engine_constant::_180_pi);
}
template <typename T> inline T d2r_impl(const T v, Tag) {
    return v * T(engine_constant::pi_180);
}
template <typename T> inline T d2g_impl(const T v, Tag) {
    return v * T(10.0 / 9.0);
}
template <typename T> inline T g2d_impl(const T v, Tag) {
    return v * T(9.0 / 10.0);
}

// The patched frac and trunc (through long long where the value fits, std::trunc beyond),
// on the value part. Both step at every integer but 0: continuous from above for a positive
// value, from below for a negative one.
template <typename T> inline void NoteTruncationStep(const T& v, double d) {
    if (d != 0.0)
        NoteIntegerStep(v, d, d > 0.0);
}
template <typename T> inline T frac_impl(const T v, Tag) {
    const double d = v.Value();
    NoteTruncationStep(v, d);
    return v.WithValue(engine_double::frac_impl(d, DoubleTag()));
}
template <typename T> inline T trunc_impl(const T v, Tag) {
    const double d = v.Value();
    NoteTruncationStep(v, d);
    return T(engine_double::trunc_impl(d, DoubleTag()));
}

} // namespace detail
} // namespace Math
} // namespace Varnel

#undef VARNEL_FORWARD_TO_NUMBER_TYPE

#endif
