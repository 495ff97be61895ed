// SPDX-License-Identifier: MIT
// Function's fast path: the engine's compiled tree, after its optimiser has run, translated
// into a flat register program that runs over blocks of points. Only Expression.cpp
// includes this file, before Function-inl.h, with the engine.
//
// Every instruction performs one node's operation with the engine's own code (the node's
// operator struct, numeric::process, fast_exp or its loop unrolled, the function pointers
// a node holds), on the same operands, so a point's value is bit for bit the engine's. The
// nodes translated read variables and constants only and have no side effect, so the order
// in which they run does not change a value, and a conditional may compute both branches
// and keep one. The nodes translated: numbers, variables, the operators, the engine's
// functions of one, two and many arguments, integer powers, the nodes the optimiser makes
// of three or four variables and constants (its special functions among them),
// conditionals and sequences. A tree with any other node (strings, vectors, loops,
// assignments, calls of user functions, returns) gets no program and runs on the engine.
#ifndef VARNEL_MATH_FAST_PATH_INL_H
#define VARNEL_MATH_FAST_PATH_INL_H

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>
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

// The one-operand functions, by the node type unary_branch_node and unary_variable_node
// report (their operator struct's).
// clang-format off
#define VARNEL_FAST_UNARY_OPS(X) \
    X(abs) X(acos) X(acosh) X(asin) X(asinh) X(atan) X(atanh) X(ceil) X(cos) X(cosh) X(cot) \
    X(csc) X(d2g) X(d2r) X(erf) X(erfc) X(exp) X(expm1) X(floor) X(frac) X(g2d) X(log) X(log10) \
    X(log2) X(log1p) X(ncdf) X(neg) X(notl) X(pos) X(r2d) X(round) X(sec) X(sgn) X(sin) X(sinc) \
    X(sinh) X(sqrt) X(tan) X(tanh) X(trunc)
// clang-format on

// The special functions of three and four operands the engine makes of variables and
// constants, by their operator structs.
// clang-format off
#define VARNEL_FAST_SF3_OPS(X) \
    X(00) X(01) X(02) X(03) X(04) X(05) X(06) X(07) X(08) X(09) X(10) X(11) X(12) X(13) X(14) \
    X(15) X(16) X(17) X(18) X(19) X(20) X(21) X(22) X(23) X(24) X(25) X(26) X(27) X(28) X(29) \
    X(30)
// clang-format on

// clang-format off
#define VARNEL_FAST_SF4_OPS(X) \
    X(48) X(49) X(50) X(51) X(52) X(53) X(54) X(55) X(56) X(57) X(58) X(59) X(60) X(61) X(62) \
    X(63) X(64) X(65) X(66) X(67) X(68) X(69) X(70) X(71) X(72) X(73) X(74) X(75) X(76) X(77) \
    X(78) X(79) X(80) X(81) X(82) X(83) X(ext00) X(ext01) X(ext02) X(ext03) X(ext04) X(ext05) \
    X(ext06) X(ext07) X(ext08) X(ext09) X(ext10) X(ext11) X(ext12) X(ext13) X(ext14) X(ext15) \
    X(ext16) X(ext17) X(ext18) X(ext19) X(ext20) X(ext21) X(ext22) X(ext23) X(ext24) X(ext25) \
    X(ext26) X(ext27) X(ext28) X(ext29) X(ext30) X(ext31) X(ext32) X(ext33) X(ext34) X(ext35) \
    X(ext36) X(ext37) X(ext38) X(ext39) X(ext40) X(ext41) X(ext42) X(ext43) X(ext44) X(ext45) \
    X(ext46) X(ext47) X(ext48) X(ext49) X(ext50) X(ext51) X(ext52) X(ext53) X(ext54) X(ext55) \
    X(ext56) X(ext57) X(ext58) X(ext59) X(ext60) X(ext61)
// clang-format on

// The operand types of the nodes of variables and constants: bit i of Mask set makes
// operand i a constant (held by value), clear a variable (held by reference).
template <unsigned Mask, unsigned I>
using OperandType = typename std::conditional<(Mask >> I) & 1u, const double, const double&>::type;

// The translation of one tree. Registers are allocated as the tree is walked; a
// temporary's register is reused once the instruction that reads it has been emitted.
class Translator {
public:
    Translator(std::vector<Instruction>& code,
               std::vector<std::pair<std::size_t, const double*>>& loads)
        : code_(code), loads_(loads) {}

    // The register that holds the node's value, or kNone when the node is not translated.
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    std::size_t Emit(Node* node, int depth = 0) {
        if (node == nullptr || depth > 2000)
            return kNone;
        // Most nodes are told apart by their class: one look-up in the table of rules.
        const auto& rules = Rules();
        const auto rule = rules.find(std::type_index(typeid(*node)));
        if (rule != rules.end())
            return rule->second(*this, node, depth);
        // The two-operand nodes of operator structs, by their bases and the operation
        // they report.
        return TwoOperands(node, depth);
    }

    std::size_t registers() const { return count_; }

    // The constants' registers and values.
    const std::vector<std::pair<std::size_t, double>>& constants() const { return constants_; }

private:
    typedef std::size_t (*Rule)(Translator&, Node*, int depth);
    typedef std::unordered_map<std::type_index, Rule> RuleTable;

    std::size_t TwoOperands(Node* node, int depth) {
        if (auto* n = dynamic_cast<ex::vov_base_node<double>*>(node))
            return Op(BinaryKernel(n->operation()), {Load(&n->v0()), Load(&n->v1())});
        if (auto* n = dynamic_cast<ex::cov_base_node<double>*>(node))
            return WithConstant(BinaryKernel<Operands::ConstantFirst>(n->operation()), n->c(),
                                Load(&n->v()));
        if (auto* n = dynamic_cast<ex::voc_base_node<double>*>(node))
            return WithConstant(BinaryKernel<Operands::ConstantSecond>(n->operation()), n->c(),
                                Load(&n->v()));
        if (auto* n = dynamic_cast<ex::cob_base_node<double>*>(node)) {
            const Kernel k = BinaryKernel<Operands::ConstantFirst>(n->operation());
            return WithConstant(k, n->c(), k ? Emit(n->branch(0), depth + 1) : kNone);
        }
        if (auto* n = dynamic_cast<ex::boc_base_node<double>*>(node)) {
            const Kernel k = BinaryKernel<Operands::ConstantSecond>(n->operation());
            return WithConstant(k, n->c(), k ? Emit(n->branch(0), depth + 1) : kNone);
        }
        return kNone;
    }

    std::size_t NewRegister() {
        if (!free_.empty()) {
            const std::size_t r = free_.back();
            free_.pop_back();
            return r;
        }
        return count_++;
    }

    // Constants and loads get registers of their own, never a temporary's, which an earlier
    // instruction writes; a constant's register serves every operand of the same bits.
    std::size_t Constant(double value) {
        for (const auto& constant : constants_)
            if (std::memcmp(&constant.second, &value, sizeof value) == 0)
                return constant.first;
        const std::size_t r = count_++;
        constants_.emplace_back(r, value);
        permanent_.resize(count_, false);
        permanent_[r] = true;
        return r;
    }

    // A variable (or a constant of the table, which lives at a fixed address): read at the
    // start of every run.
    std::size_t Load(const double* address) {
        for (const auto& load : loads_)
            if (load.second == address)
                return load.first;
        const std::size_t r = count_++;
        permanent_.resize(count_, false);
        permanent_[r] = true;
        loads_.emplace_back(r, address);
        return r;
    }

    // An operand a node holds: a variable's address or a constant's value.
    template <typename T> std::size_t Operand(const double& value) {
        return std::is_reference<T>::value ? Load(&value) : Constant(value);
    }

    void Release(std::size_t r) {
        if (!(r < permanent_.size() && permanent_[r]))
            free_.push_back(r);
    }

    // One instruction of the kernel on the operands' registers, or kNone when the kernel
    // or an operand is missing. The caller sets the functions the kernel calls on
    // code_.back().
    std::size_t Op(Kernel kernel, std::initializer_list<std::size_t> operands) {
        if (kernel == nullptr)
            return kNone;
        for (std::size_t r : operands)
            if (r == kNone)
                return kNone;
        Instruction in;
        in.run = kernel;
        std::size_t i = 0;
        for (std::size_t r : operands) {
            Release(r);
            in.in[i++] = r;
        }
        in.out = NewRegister();
        permanent_.resize(count_, false);
        code_.push_back(in);
        return in.out;
    }

    // One instruction of a two-operand kernel that reads its constant operand from the
    // instruction and its other operand from a register.
    std::size_t WithConstant(Kernel kernel, double constant, std::size_t operand) {
        const std::size_t r = Op(kernel, {operand});
        if (r != kNone)
            code_.back().c = constant;
        return r;
    }

    // The rules, by the class of the node they translate.
    template <typename N> static std::size_t Literal(Translator& t, Node* node, int) {
        return t.Constant(static_cast<N*>(node)->value());
    }

    static std::size_t Variable(Translator& t, Node* node, int) {
        return t.Load(&static_cast<ex::variable_node<double>*>(node)->ref());
    }

    static std::size_t Binary(Translator& t, Node* node, int depth) {
        auto* n = static_cast<ex::binary_node<double>*>(node);
        const Kernel k = ProcessKernel(n->operation());
        if (k == nullptr)
            return kNone;
        const std::size_t a = t.Emit(n->branch(0), depth + 1);
        if (a == kNone)
            return kNone;
        return t.Op(k, {a, t.Emit(n->branch(1), depth + 1)});
    }

    template <Kernel K> static std::size_t ShortCircuit(Translator& t, Node* node, int depth) {
        auto* n = static_cast<ex::binary_node<double>*>(node);
        const std::size_t a = t.Emit(n->branch(0), depth + 1);
        if (a == kNone)
            return kNone;
        return t.Op(K, {a, t.Emit(n->branch(1), depth + 1)});
    }

    static std::size_t IfElse(Translator& t, Node* node, int depth) {
        auto* n = static_cast<ex::conditional_node<double>*>(node);
        const std::size_t c = t.Emit(n->condition(), depth + 1);
        const std::size_t a = c == kNone ? kNone : t.Emit(n->consequent(), depth + 1);
        const std::size_t b = a == kNone ? kNone : t.Emit(n->alternative(), depth + 1);
        return t.Op(&Conditional, {c, a, b});
    }

    static std::size_t IfOnly(Translator& t, Node* node, int depth) {
        auto* n = static_cast<ex::cons_conditional_node<double>*>(node);
        const std::size_t c = t.Emit(n->condition(), depth + 1);
        const std::size_t a = c == kNone ? kNone : t.Emit(n->consequent(), depth + 1);
        return t.Op(&ConsequentOnly, {c, a});
    }

    // The arguments' registers, released once the instruction that reads them is emitted.
    std::size_t Many(Kernel kernel, const std::vector<std::size_t>& arguments) {
        for (std::size_t r : arguments)
            if (r == kNone)
                return kNone;
        for (std::size_t r : arguments)
            Release(r);
        Instruction in;
        in.run = kernel;
        in.many = arguments;
        in.point.resize(arguments.size());
        in.out = NewRegister();
        permanent_.resize(count_, false);
        code_.push_back(in);
        return in.out;
    }

    template <typename O> static std::size_t ManyBranches(Translator& t, Node* node, int depth) {
        auto* n = static_cast<ex::vararg_node<double, O>*>(node);
        std::vector<std::size_t> arguments;
        for (const auto& argument : n->arguments()) {
            arguments.push_back(t.Emit(argument.first, depth + 1));
            if (arguments.back() == kNone)
                return kNone;
        }
        return t.Many(&ManyArguments<O>, arguments);
    }

    template <typename O> static std::size_t ManyVariables(Translator& t, Node* node, int) {
        auto* n = static_cast<ex::vararg_varnode<double, O>*>(node);
        std::vector<std::size_t> arguments;
        for (const double* variable : n->arguments())
            arguments.push_back(t.Load(variable));
        return t.Many(&ManyArguments<O>, arguments);
    }

    template <typename O> static std::size_t BinaryExt(Translator& t, Node* node, int depth) {
        auto* n = static_cast<ex::binary_ext_node<double, O>*>(node);
        const std::size_t a = t.Emit(n->branch(0), depth + 1);
        if (a == kNone)
            return kNone;
        return t.Op(&BinaryOp<O>, {a, t.Emit(n->branch(1), depth + 1)});
    }

    template <typename O> static std::size_t VariableBranch(Translator& t, Node* node, int depth) {
        auto* n = static_cast<ex::vob_node<double, O>*>(node);
        const std::size_t v = t.Load(&n->v());
        return t.Op(&BinaryOp<O>, {v, t.Emit(n->branch(0), depth + 1)});
    }

    template <typename O> static std::size_t BranchVariable(Translator& t, Node* node, int depth) {
        auto* n = static_cast<ex::bov_node<double, O>*>(node);
        const std::size_t b = t.Emit(n->branch(0), depth + 1);
        return t.Op(&BinaryOp<O>, {b, t.Load(&n->v())});
    }

    template <typename O> static std::size_t UnaryVariable(Translator& t, Node* node, int) {
        auto* n = static_cast<ex::unary_variable_node<double, O>*>(node);
        return t.Op(&UnaryOp<O>, {t.Load(&n->v())});
    }

    template <typename O> static std::size_t UnaryBranch(Translator& t, Node* node, int depth) {
        auto* n = static_cast<ex::unary_branch_node<double, O>*>(node);
        return t.Op(&UnaryOp<O>, {t.Emit(n->branch(0), depth + 1)});
    }

    // x^N and 1/x^N for the integer N the node was made for (the engine makes them for
    // |N| up to 60), on a variable or on a branch.
    template <unsigned N> static std::size_t PowerVariable(Translator& t, Node* node, int) {
        typedef ex::ipow_node<double, ex::numeric::fast_exp<double, N>> P;
        return t.Op(&IntegerPower<N>, {t.Load(&static_cast<P*>(node)->v())});
    }

    template <unsigned N> static std::size_t PowerBranch(Translator& t, Node* node, int depth) {
        typedef ex::bipow_node<double, ex::numeric::fast_exp<double, N>> P;
        return t.Op(&IntegerPower<N>, {t.Emit(static_cast<P*>(node)->branch(0), depth + 1)});
    }

    template <unsigned N> static std::size_t InversePowerVariable(Translator& t, Node* node, int) {
        typedef ex::ipowinv_node<double, ex::numeric::fast_exp<double, N>> P;
        return t.Op(&IntegerPowerInverse<N>, {t.Load(&static_cast<P*>(node)->v())});
    }

    template <unsigned N>
    static std::size_t InversePowerBranch(Translator& t, Node* node, int depth) {
        typedef ex::bipowinv_node<double, ex::numeric::fast_exp<double, N>> P;
        return t.Op(&IntegerPowerInverse<N>, {t.Emit(static_cast<P*>(node)->branch(0), depth + 1)});
    }

    // u0(v0) f u1(v1).
    static std::size_t UnaryOfVariables(Translator& t, Node* node, int) {
        auto* n = static_cast<ex::uvouv_node<double>*>(node);
        const std::size_t r = t.Op(&UnaryBinary, {t.Load(&n->v0()), t.Load(&n->v1())});
        code(t).u0 = n->u0();
        code(t).u1 = n->u1();
        code(t).f0 = n->bf();
        return r;
    }

    static Instruction& code(Translator& t) { return t.code_.back(); }

    // The nodes of three and four variables and constants. The operands are registers before
    // the instruction is emitted, so Op never fails on them.
    template <unsigned Mask, typename N>
    static std::size_t ThreeOperands(Translator& t, N* n, Kernel kernel) {
        const std::size_t a = t.Operand<OperandType<Mask, 0>>(n->t0());
        const std::size_t b = t.Operand<OperandType<Mask, 1>>(n->t1());
        return t.Op(kernel, {a, b, t.Operand<OperandType<Mask, 2>>(n->t2())});
    }

    template <unsigned Mask, typename N>
    static std::size_t FourOperands(Translator& t, N* n, Kernel kernel) {
        const std::size_t a = t.Operand<OperandType<Mask, 0>>(n->t0());
        const std::size_t b = t.Operand<OperandType<Mask, 1>>(n->t1());
        const std::size_t c = t.Operand<OperandType<Mask, 2>>(n->t2());
        return t.Op(kernel, {a, b, c, t.Operand<OperandType<Mask, 3>>(n->t3())});
    }

    template <unsigned Mask, typename Mode>
    static std::size_t ThreeFunctions(Translator& t, Node* node, int) {
        auto* n = static_cast<ex::T0oT1oT2<double, OperandType<Mask, 0>, OperandType<Mask, 1>,
                                           OperandType<Mask, 2>, Mode>*>(node);
        const std::size_t r = ThreeOperands<Mask>(t, n, &ThreeMode<Mode>);
        code(t).f0 = n->f0();
        code(t).f1 = n->f1();
        return r;
    }

    template <unsigned Mask, typename Mode>
    static std::size_t FourFunctions(Translator& t, Node* node, int) {
        auto* n =
            static_cast<ex::T0oT1oT2oT3<double, OperandType<Mask, 0>, OperandType<Mask, 1>,
                                        OperandType<Mask, 2>, OperandType<Mask, 3>, Mode>*>(node);
        const std::size_t r = FourOperands<Mask>(t, n, &FourMode<Mode>);
        code(t).f0 = n->f0();
        code(t).f1 = n->f1();
        code(t).f2 = n->f2();
        return r;
    }

    template <unsigned Mask, typename Op>
    static std::size_t ThreeSpecial(Translator& t, Node* node, int) {
        return ThreeOperands<Mask>(
            t,
            static_cast<ex::T0oT1oT2_sf3ext<double, OperandType<Mask, 0>, OperandType<Mask, 1>,
                                            OperandType<Mask, 2>, Op>*>(node),
            &SpecialThree<Op>);
    }

    template <unsigned Mask, typename Op>
    static std::size_t FourSpecial(Translator& t, Node* node, int) {
        return FourOperands<Mask>(
            t,
            static_cast<ex::T0oT1oT2oT3_sf4ext<double, OperandType<Mask, 0>, OperandType<Mask, 1>,
                                               OperandType<Mask, 2>, OperandType<Mask, 3>, Op>*>(
                node),
            &SpecialFour<Op>);
    }

    // Filling the table.
    template <typename N> static void Add(RuleTable& rules, Rule rule) {
        rules.emplace(std::type_index(typeid(N)), rule);
    }

    template <unsigned... N>
    static void AddPowers(RuleTable& rules, std::integer_sequence<unsigned, N...>) {
        (Add<ex::ipow_node<double, ex::numeric::fast_exp<double, N + 1>>>(rules,
                                                                          &PowerVariable<N + 1>),
         ...);
        (Add<ex::bipow_node<double, ex::numeric::fast_exp<double, N + 1>>>(rules,
                                                                           &PowerBranch<N + 1>),
         ...);
        (Add<ex::ipowinv_node<double, ex::numeric::fast_exp<double, N + 1>>>(
             rules, &InversePowerVariable<N + 1>),
         ...);
        (Add<ex::bipowinv_node<double, ex::numeric::fast_exp<double, N + 1>>>(
             rules, &InversePowerBranch<N + 1>),
         ...);
    }

    template <unsigned... Mask>
    static void AddShapes(RuleTable& rules, std::integer_sequence<unsigned, Mask...>) {
        typedef ex::T0oT1oT2process<double> P3;
        typedef ex::T0oT1oT20T3process<double> P4;
        (Add<ex::T0oT1oT2<double, OperandType<Mask, 0>, OperandType<Mask, 1>, OperandType<Mask, 2>,
                          typename P3::mode0>>(rules, &ThreeFunctions<Mask, typename P3::mode0>),
         ...);
        (Add<ex::T0oT1oT2<double, OperandType<Mask, 0>, OperandType<Mask, 1>, OperandType<Mask, 2>,
                          typename P3::mode1>>(rules, &ThreeFunctions<Mask, typename P3::mode1>),
         ...);
        (AddFours<Mask, typename P4::mode0, typename P4::mode1, typename P4::mode2,
                  typename P4::mode3, typename P4::mode4>(rules),
         ...);
    }

    template <unsigned Mask, typename... Modes> static void AddFours(RuleTable& rules) {
        (Add<ex::T0oT1oT2oT3<double, OperandType<Mask, 0>, OperandType<Mask, 1>,
                             OperandType<Mask, 2>, OperandType<Mask, 3>, Modes>>(
             rules, &FourFunctions<Mask, Modes>),
         ...);
    }

    template <typename Op, unsigned... Mask>
    static void AddSpecialThree(RuleTable& rules, std::integer_sequence<unsigned, Mask...>) {
        (Add<ex::T0oT1oT2_sf3ext<double, OperandType<Mask, 0>, OperandType<Mask, 1>,
                                 OperandType<Mask, 2>, Op>>(rules, &ThreeSpecial<Mask, Op>),
         ...);
    }

    template <typename Op, unsigned... Mask>
    static void AddSpecialFour(RuleTable& rules, std::integer_sequence<unsigned, Mask...>) {
        (Add<ex::T0oT1oT2oT3_sf4ext<double, OperandType<Mask, 0>, OperandType<Mask, 1>,
                                    OperandType<Mask, 2>, OperandType<Mask, 3>, Op>>(
             rules, &FourSpecial<Mask, Op>),
         ...);
    }

    static const RuleTable& Rules() {
        static const RuleTable rules = [] {
            RuleTable table;
            Add<ex::literal_node<double>>(table, &Literal<ex::literal_node<double>>);
            Add<ex::variable_node<double>>(table, &Variable);
            Add<ex::binary_node<double>>(table, &Binary);
            Add<ex::uvouv_node<double>>(table, &UnaryOfVariables);
            Add<ex::scand_node<double>>(table, &ShortCircuit<&ShortAnd>);
            Add<ex::scor_node<double>>(table, &ShortCircuit<&ShortOr>);
            Add<ex::conditional_node<double>>(table, &IfElse);
            Add<ex::cons_conditional_node<double>>(table, &IfOnly);
#define VARNEL_FAST_CASE(name)                                                                     \
    Add<ex::vararg_node<double, ex::vararg_##name##_op<double>>>(                                  \
        table, &ManyBranches<ex::vararg_##name##_op<double>>);                                     \
    Add<ex::vararg_varnode<double, ex::vararg_##name##_op<double>>>(                               \
        table, &ManyVariables<ex::vararg_##name##_op<double>>);
            VARNEL_FAST_CASE(add)
            VARNEL_FAST_CASE(mul)
            VARNEL_FAST_CASE(avg)
            VARNEL_FAST_CASE(min)
            VARNEL_FAST_CASE(max)
            VARNEL_FAST_CASE(mand)
            VARNEL_FAST_CASE(mor)
            VARNEL_FAST_CASE(multi)
#undef VARNEL_FAST_CASE
#define VARNEL_FAST_CASE(name)                                                                     \
    Add<ex::unary_variable_node<double, ex::name##_op<double>>>(                                   \
        table, &UnaryVariable<ex::name##_op<double>>);                                             \
    Add<ex::unary_branch_node<double, ex::name##_op<double>>>(                                     \
        table, &UnaryBranch<ex::name##_op<double>>);
            VARNEL_FAST_UNARY_OPS(VARNEL_FAST_CASE)
#undef VARNEL_FAST_CASE
#define VARNEL_FAST_CASE(name)                                                                     \
    Add<ex::binary_ext_node<double, ex::name<double>>>(table, &BinaryExt<ex::name<double>>);       \
    Add<ex::vob_node<double, ex::name<double>>>(table, &VariableBranch<ex::name<double>>);         \
    Add<ex::bov_node<double, ex::name<double>>>(table, &BranchVariable<ex::name<double>>);
            VARNEL_FAST_BINARY_OPS(VARNEL_FAST_CASE)
#undef VARNEL_FAST_CASE
            AddPowers(table, std::make_integer_sequence<unsigned, 60>());
            AddShapes(table, std::make_integer_sequence<unsigned, 16>());
#define VARNEL_FAST_CASE(n)                                                                        \
    AddSpecialThree<ex::sf##n##_op<double>>(table, std::make_integer_sequence<unsigned, 8>());
            VARNEL_FAST_SF3_OPS(VARNEL_FAST_CASE)
#undef VARNEL_FAST_CASE
#define VARNEL_FAST_CASE(n)                                                                        \
    AddSpecialFour<ex::sf##n##_op<double>>(table, std::make_integer_sequence<unsigned, 16>());
            VARNEL_FAST_SF4_OPS(VARNEL_FAST_CASE)
#undef VARNEL_FAST_CASE
            return table;
        }();
        return rules;
    }

    std::vector<Instruction>& code_;
    std::vector<std::pair<std::size_t, double>> constants_;
    std::vector<std::pair<std::size_t, const double*>>& loads_;
    std::vector<std::size_t> free_;
    std::vector<bool> permanent_;
    std::size_t count_ = 0;
};

} // namespace fast

// Whether the engine must evaluate every text: at first, whether VARNEL_ENGINE_ONLY is
// set to anything but empty or 0; Function::ForceEngine changes it.
inline std::atomic<bool>& EngineOnlyFlag() {
    static std::atomic<bool> only([] {
        const char* value = std::getenv("VARNEL_ENGINE_ONLY");
        return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
    }());
    return only;
}

inline bool EngineOnly() {
    return EngineOnlyFlag().load(std::memory_order_relaxed);
}

// A compiled text as a register program. Built from the compiled expression, reading the
// variables where the engine reads them; `first` is the first variable's storage, which
// the block evaluations set point by point.
class FastProgram {
public:
    static constexpr std::size_t kBlock = fast::kBlock;

    // The program of the compiled expression, or null when some node is not translated,
    // when the engine is forced, or when the text is a bare variable or constant.
    static std::unique_ptr<FastProgram> Build(const exprtk::expression<double>& expression,
                                              const double* first) {
        if (EngineOnly())
            return nullptr;
        std::unique_ptr<FastProgram> program(new FastProgram(first));
        fast::Translator translator(program->code_, program->loads_);
        const std::size_t result = translator.Emit(expression.root());
        if (result == fast::Translator::kNone || program->code_.empty())
            return nullptr;
        program->result_ = result;
        // The registers in one allocation, each constant's filled with it.
        program->registers_.resize(translator.registers() * kBlock);
        for (const auto& constant : translator.constants())
            std::fill_n(program->registers_.begin() +
                            static_cast<std::ptrdiff_t>(constant.first * kBlock),
                        kBlock, constant.second);
        for (std::size_t r = 0; r < translator.registers(); ++r)
            program->bases_.push_back(program->registers_.data() + r * kBlock);
        return program;
    }

    // results[i] = the value with the first variable at arguments[i], for count up to
    // kBlock points; the first variable itself is left alone. The first variable's
    // register is the arguments themselves, and the result's the results unless the two
    // arrays overlap.
    void Block(const double* arguments, double* results, std::size_t count) {
        double* r = registers_.data();
        for (const auto& load : loads_) {
            if (load.second == first_) {
                // Read only: a load's register is never written.
                bases_[load.first] = const_cast<double*>(arguments);
            } else {
                double* out = r + load.first * kBlock;
                std::fill(out, out + count, *load.second);
            }
        }
        const bool direct = results + count <= arguments || arguments + count <= results;
        bases_[result_] = direct ? results : r + result_ * kBlock;
        for (const fast::Instruction& in : code_)
            in.run(in, bases_.data(), count);
        if (!direct)
            std::copy(bases_[result_], bases_[result_] + count, results);
    }

    std::size_t Instructions() const { return code_.size(); }

private:
    explicit FastProgram(const double* first) : first_(first) {}

    const double* first_;
    std::vector<fast::Instruction> code_;
    // The registers, kBlock doubles each; a constant's register holds it from the start.
    std::vector<double> registers_;
    // Where each register's kBlock values are: in registers_, or in the caller's arrays
    // during a Block.
    std::vector<double*> bases_;
    std::vector<std::pair<std::size_t, const double*>> loads_;
    std::size_t result_ = 0;
};

// Function::Evaluate on the program: blocks of points, the deadline checked before each
// block. Returns how many points were evaluated; `first` holds the last of them.
//
// The engine reads each argument just before it writes that point's result, so where the
// results begin k points after the arguments (and the arrays overlap), the argument of
// point k + i is the result of point i. Blocks of at most k points read only arguments
// that earlier blocks have written, or that no block writes, and so give the engine's
// values. Results at or before the arguments never overwrite an argument not yet read.
inline std::size_t EvaluateBlocks(FastProgram& program, double& first, const double* arguments,
                                  double* results, std::size_t count, const Deadline& deadline) {
    std::size_t most = FastProgram::kBlock;
    const std::uintptr_t in = reinterpret_cast<std::uintptr_t>(arguments);
    const std::uintptr_t out = reinterpret_cast<std::uintptr_t>(results);
    if (out > in && out < in + count * sizeof(double))
        most = std::max<std::size_t>(1, std::min(most, (out - in) / sizeof(double)));
    std::size_t i = 0;
    while (i < count) {
        if (deadline.Watched() && deadline.Expired())
            break;
        const std::size_t n = std::min(most, count - i);
        // Read before the block runs: with results over the arguments, the block writes
        // its last argument's place.
        first = arguments[i + n - 1];
        program.Block(arguments + i, results + i, n);
        i += n;
    }
    return i;
}

// Simpson's rule of ExpressionTemplates.h (the engine's integrate) on the program: the
// same points, computed with the same operations in the same order, and the same sum in
// the same order; the deadline is checked before each block of intervals. A block holds
// its m intervals' first points, then their middle points, then their last points, so
// that every loop runs over consecutive values; the next block's points are computed in
// the loop that sums this block's terms, where they fill the wait for each addition.
inline double SimpsonBlocks(FastProgram& program, double r0, double r1, const Deadline& deadline) {
    if (r0 > r1)
        return 0.0;
    const std::size_t intervals = 1000000;
    const double h = (r1 - r0) / (2.0 * intervals);
    constexpr std::size_t perBlock = FastProgram::kBlock / 3;
    // The three points of interval `first + k`, in a block of m intervals.
    auto points = [r0, h](std::size_t first, std::size_t k, std::size_t m, double* x) {
        double at = r0 + 2.0 * (first + k) * h;
        x[k] = at;
        at += h;
        x[m + k] = at;
        at += h;
        x[2 * m + k] = at;
    };
    double x[2][FastProgram::kBlock];
    double y[FastProgram::kBlock];
    double total = 0.0;
    std::size_t m = std::min(perBlock, intervals);
    for (std::size_t k = 0; k < m; ++k)
        points(0, k, m, x[0]);
    for (std::size_t i = 0, b = 0; i < intervals; i += perBlock, b ^= 1) {
        if (deadline.Watched())
            deadline.ThrowIfExpired();
        program.Block(x[b], y, 3 * m);
        // Every block but the last holds perBlock intervals, so the next one is no longer.
        const std::size_t next = i + perBlock;
        const std::size_t n = next < intervals ? std::min(perBlock, intervals - next) : 0;
        for (std::size_t k = 0; k < m; ++k) {
            total += h * (y[k] + 4.0 * y[m + k] + y[2 * m + k]) / 3.0;
            if (k < n)
                points(next, k, n, x[b ^ 1]);
        }
        m = n;
    }
    return total;
}

// IntegrateBetween on the program: reversed bounds integrate the other way and negate.
inline double IntegrateBlocks(FastProgram& program, double lowerBound, double upperBound,
                              const Deadline& deadline) {
    if (!(lowerBound > upperBound))
        return SimpsonBlocks(program, lowerBound, upperBound, deadline);
    const double swapped = SimpsonBlocks(program, upperBound, lowerBound, deadline);
    return std::isnan(swapped) ? swapped : -swapped;
}

} // namespace detail
} // namespace Math
} // namespace Varnel

#endif
