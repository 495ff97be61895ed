// SPDX-License-Identifier: MIT
// The fast path's translator: the engine's compiled tree, after its optimiser has run, as
// instructions over registers (FastPathKernels-inl.h). The nodes translated read variables
// and constants only and have no side effect, so the order in which they run does not
// change a value, and a conditional may compute both branches and keep one. The nodes
// translated: numbers, variables, the operators, the engine's functions of one, two and
// many arguments, integer powers, the nodes the optimiser makes of three or four variables
// and constants (its special functions among them), conditionals and sequences. A tree
// with any other node (strings, vectors, loops, assignments, calls of user functions,
// returns) is not translated. Compiled only in the engine unit, through FastPath-inl.h.
#ifndef VARNEL_MATH_FAST_PATH_TRANSLATOR_INL_H
#define VARNEL_MATH_FAST_PATH_TRANSLATOR_INL_H

#include "Engine.h"
#include "FastPathKernels-inl.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>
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
} // namespace detail
} // namespace Math
} // namespace Varnel

#endif
