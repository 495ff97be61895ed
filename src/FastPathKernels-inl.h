// SPDX-License-Identifier: MIT
// The fast path's instructions and kernels: one loop per instruction over a block of
// points, each performing one node's operation with the engine's own code (the node's
// operator struct, numeric::process, fast_exp or its loop unrolled, the function pointers
// a node holds), on the same operands, so that a point's value is bit for bit the
// engine's. Compiled only in the engine unit, through FastPath-inl.h.
#ifndef VARNEL_MATH_FAST_PATH_KERNELS_INL_H
#define VARNEL_MATH_FAST_PATH_KERNELS_INL_H

#include "Engine.h"

#include <cstddef>
#include <functional>
#include <limits>
#include <vector>

namespace Varnel {
namespace Math {
namespace detail {
namespace fast {

namespace ex = exprtk::details;
typedef ex::expression_node<double> Node;
typedef ex::functor_t<double>::ufunc_t UnaryFunction;
typedef ex::functor_t<double>::bfunc_t BinaryFunction;

// Points per block, and so the length of every register.
constexpr std::size_t kBlock = 256;

struct Instruction;
// A kernel reads and writes registers through their addresses, which Block points at the
// caller's arrays where it can.
typedef void (*Kernel)(const Instruction&, double* const* registers, std::size_t count);

// An instruction: its kernel, its registers, and the functions a node holds by pointer,
// which the kernel calls as the node does.
struct Instruction {
    Kernel run = nullptr;
    std::size_t out = 0;
    std::size_t in[4] = {0, 0, 0, 0};
    BinaryFunction f0 = nullptr;
    BinaryFunction f1 = nullptr;
    BinaryFunction f2 = nullptr;
    UnaryFunction u0 = nullptr;
    UnaryFunction u1 = nullptr;
    // The constant operand of a two-operand node that holds one.
    double c = 0;
    // The registers of a function of many arguments, and the addresses of one point's
    // values, which the kernel fills point by point.
    std::vector<std::size_t> many;
    mutable std::vector<const double*> point;
};

inline double* Reg(double* const* registers, std::size_t r) {
    return registers[r];
}

// The kernels: one loop per instruction over the block.
template <typename Op> void UnaryOp(const Instruction& in, double* const* r, std::size_t n) {
    double* out = Reg(r, in.out);
    const double* a = Reg(r, in.in[0]);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = Op::process(a[i]);
}

// Where a two-operand node holds a constant, the kernel reads it from the instruction, so
// that the block's working set is its temporaries alone.
enum class Operands { Registers, ConstantFirst, ConstantSecond };

template <typename Op, Operands Shape = Operands::Registers>
void BinaryOp(const Instruction& in, double* const* r, std::size_t n) {
    double* out = Reg(r, in.out);
    const double* a = Reg(r, in.in[0]);
    if constexpr (Shape == Operands::ConstantFirst) {
        const double c = in.c;
        for (std::size_t i = 0; i < n; ++i)
            out[i] = Op::process(c, a[i]);
    } else if constexpr (Shape == Operands::ConstantSecond) {
        const double c = in.c;
        for (std::size_t i = 0; i < n; ++i)
            out[i] = Op::process(a[i], c);
    } else {
        const double* b = Reg(r, in.in[1]);
        for (std::size_t i = 0; i < n; ++i)
            out[i] = Op::process(a[i], b[i]);
    }
}

template <ex::operator_type Operation>
void BinaryProcess(const Instruction& in, double* const* r, std::size_t n) {
    double* out = Reg(r, in.out);
    const double* a = Reg(r, in.in[0]);
    const double* b = Reg(r, in.in[1]);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = ex::numeric::process<double>(Operation, a[i], b[i]);
}

// The engine's integer powers: fast_exp's own products up to 10; above, its loop over the
// exponent's bits unrolled, which makes the same products in the same order (the square
// left over after the last bit is not made) and lets the compiler vectorise the kernel.
template <unsigned K> inline void PowerSteps(double& product, double& square) {
    if constexpr (K != 0) {
        if constexpr (K % 2 == 1)
            product *= square;
        if constexpr (K / 2 != 0) {
            square *= square;
            PowerSteps<K / 2>(product, square);
        }
    }
}

template <unsigned N> inline double Power(double v) {
    if constexpr (N <= 10) {
        return ex::numeric::fast_exp<double, N>::result(v);
    } else {
        double product = 1.0;
        PowerSteps<N>(product, v);
        return product;
    }
}

template <unsigned N> void IntegerPower(const Instruction& in, double* const* r, std::size_t n) {
    double* out = Reg(r, in.out);
    const double* a = Reg(r, in.in[0]);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = Power<N>(a[i]);
}

template <unsigned N>
void IntegerPowerInverse(const Instruction& in, double* const* r, std::size_t n) {
    double* out = Reg(r, in.out);
    const double* a = Reg(r, in.in[0]);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = (double(1) / Power<N>(a[i]));
}

// The nodes of variables and constants combined by the functions they hold: u0(t0) f0
// u1(t1) (uvouv), the three- and four-operand shapes by the engine's own process modes,
// and the special functions by their operator structs.
inline void UnaryBinary(const Instruction& in, double* const* r, std::size_t n) {
    double* out = Reg(r, in.out);
    const double* a = Reg(r, in.in[0]);
    const double* b = Reg(r, in.in[1]);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = in.f0(in.u0(a[i]), in.u1(b[i]));
}

template <typename Mode> void ThreeMode(const Instruction& in, double* const* r, std::size_t n) {
    double* out = Reg(r, in.out);
    const double* a = Reg(r, in.in[0]);
    const double* b = Reg(r, in.in[1]);
    const double* c = Reg(r, in.in[2]);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = Mode::process(a[i], b[i], c[i], in.f0, in.f1);
}

template <typename Mode> void FourMode(const Instruction& in, double* const* r, std::size_t n) {
    double* out = Reg(r, in.out);
    const double* a = Reg(r, in.in[0]);
    const double* b = Reg(r, in.in[1]);
    const double* c = Reg(r, in.in[2]);
    const double* d = Reg(r, in.in[3]);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = Mode::process(a[i], b[i], c[i], d[i], in.f0, in.f1, in.f2);
}

// A function of many arguments (min, max, sum, ..., and the sequence a; b that yields its
// last value) by the engine's own operator struct, which reads each argument through a
// pointer to it, as for a function of variables.
template <typename Op> void ManyArguments(const Instruction& in, double* const* r, std::size_t n) {
    double* out = Reg(r, in.out);
    std::vector<const double*>& point = in.point;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t k = 0; k < point.size(); ++k)
            point[k] = Reg(r, in.many[k]) + i;
        out[i] = Op::process(point);
    }
}

// The conditionals, with the engine's test of the condition; both branches are computed,
// which changes no value since the nodes translated have no side effect.
inline void Conditional(const Instruction& in, double* const* r, std::size_t n) {
    double* out = Reg(r, in.out);
    const double* c = Reg(r, in.in[0]);
    const double* a = Reg(r, in.in[1]);
    const double* b = Reg(r, in.in[2]);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = ex::is_true(c[i]) ? a[i] : b[i];
}

inline void ConsequentOnly(const Instruction& in, double* const* r, std::size_t n) {
    double* out = Reg(r, in.out);
    const double* c = Reg(r, in.in[0]);
    const double* a = Reg(r, in.in[1]);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = ex::is_true(c[i]) ? a[i] : std::numeric_limits<double>::quiet_NaN();
}

// The short-circuit and and or, as scand_node and scor_node compute them.
inline void ShortAnd(const Instruction& in, double* const* r, std::size_t n) {
    double* out = Reg(r, in.out);
    const double* a = Reg(r, in.in[0]);
    const double* b = Reg(r, in.in[1]);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = (std::not_equal_to<double>()(0.0, a[i]) && std::not_equal_to<double>()(0.0, b[i]))
                     ? 1.0
                     : 0.0;
}

inline void ShortOr(const Instruction& in, double* const* r, std::size_t n) {
    double* out = Reg(r, in.out);
    const double* a = Reg(r, in.in[0]);
    const double* b = Reg(r, in.in[1]);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = (std::not_equal_to<double>()(0.0, a[i]) || std::not_equal_to<double>()(0.0, b[i]))
                     ? 1.0
                     : 0.0;
}

template <typename Op> void SpecialThree(const Instruction& in, double* const* r, std::size_t n) {
    double* out = Reg(r, in.out);
    const double* a = Reg(r, in.in[0]);
    const double* b = Reg(r, in.in[1]);
    const double* c = Reg(r, in.in[2]);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = Op::process(a[i], b[i], c[i]);
}

template <typename Op> void SpecialFour(const Instruction& in, double* const* r, std::size_t n) {
    double* out = Reg(r, in.out);
    const double* a = Reg(r, in.in[0]);
    const double* b = Reg(r, in.in[1]);
    const double* c = Reg(r, in.in[2]);
    const double* d = Reg(r, in.in[3]);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = Op::process(a[i], b[i], c[i], d[i]);
}

// The operator structs of the two-operand nodes (vov, cov, voc, vob, bov, cob, boc,
// binary_ext), by the operation the node reports.
// clang-format off
#define VARNEL_FAST_BINARY_OPS(X) \
    X(add_op) X(sub_op) X(mul_op) X(div_op) X(mod_op) X(pow_op) X(lt_op) X(lte_op) X(gt_op) \
    X(gte_op) X(eq_op) X(equal_op) X(ne_op) X(and_op) X(nand_op) X(or_op) X(nor_op) X(xor_op) \
    X(xnor_op)
// clang-format on

template <Operands Shape = Operands::Registers> Kernel BinaryKernel(ex::operator_type operation) {
#define VARNEL_FAST_CASE(name)                                                                     \
    if (operation == ex::name<double>::operation())                                                \
        return &BinaryOp<ex::name<double>, Shape>;
    VARNEL_FAST_BINARY_OPS(VARNEL_FAST_CASE)
#undef VARNEL_FAST_CASE
    return nullptr;
}

// The operations binary_node hands to numeric::process.
// clang-format off
#define VARNEL_FAST_PROCESS_OPS(X) \
    X(e_add) X(e_sub) X(e_mul) X(e_div) X(e_mod) X(e_pow) X(e_atan2) X(e_min) X(e_max) \
    X(e_logn) X(e_lt) X(e_lte) X(e_eq) X(e_ne) X(e_gte) X(e_gt) X(e_and) X(e_nand) X(e_or) \
    X(e_nor) X(e_xor) X(e_xnor) X(e_root) X(e_roundn) X(e_equal) X(e_nequal) X(e_hypot) \
    X(e_shr) X(e_shl)
// clang-format on

inline Kernel ProcessKernel(ex::operator_type operation) {
    switch (operation) {
#define VARNEL_FAST_CASE(name)                                                                     \
    case ex::name:                                                                                 \
        return &BinaryProcess<ex::name>;
        VARNEL_FAST_PROCESS_OPS(VARNEL_FAST_CASE)
#undef VARNEL_FAST_CASE
    default:
        return nullptr;
    }
}

} // namespace fast
} // namespace detail
} // namespace Math
} // namespace Varnel

#endif
