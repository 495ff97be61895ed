// SPDX-License-Identifier: MIT
// Function's fast path: the engine's compiled tree, after its optimiser has run, translated
// into a flat register program that runs over blocks of points. Only Expression.cpp
// includes this file (through FunctionEngine.h), with the engine.
//
// Every instruction performs one node's operation with the engine's own code (the node's
// operator struct, numeric::process, fast_exp, the function pointers a node holds), on the
// same operands, so a point's value is bit for bit the engine's. The nodes translated read
// variables and constants only and have no side effect, so the order in which they run
// does not change a value. A tree with any other node (strings, vectors, loops,
// assignments, conditionals, calls of user functions, returns) gets no program and runs
// on the engine.
#ifndef VARNEL_MATH_FAST_PATH_INL_H
#define VARNEL_MATH_FAST_PATH_INL_H

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace Varnel {
namespace Math {
namespace detail {

namespace fast {

namespace ex = exprtk::details;
typedef ex::expression_node<double> Node;
typedef ex::functor_t<double>::bfunc_t BinaryFunction;

// Points per block, and so the length of every register.
constexpr std::size_t kBlock = 256;

struct Instruction;
typedef void (*Kernel)(const Instruction&, double* registers, std::size_t count);

struct Instruction {
    Kernel run = nullptr;
    std::size_t out = 0;
    std::size_t in[3] = {0, 0, 0};
    BinaryFunction f0 = nullptr;
    BinaryFunction f1 = nullptr;
};

inline double* Reg(double* registers, std::size_t r) {
    return registers + r * kBlock;
}

// The kernels: one loop per instruction over the block.
template <typename Op> void UnaryOp(const Instruction& in, double* r, std::size_t n) {
    double* out = Reg(r, in.out);
    const double* a = Reg(r, in.in[0]);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = Op::process(a[i]);
}

template <typename Op> void BinaryOp(const Instruction& in, double* r, std::size_t n) {
    double* out = Reg(r, in.out);
    const double* a = Reg(r, in.in[0]);
    const double* b = Reg(r, in.in[1]);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = Op::process(a[i], b[i]);
}

template <ex::operator_type Operation>
void BinaryProcess(const Instruction& in, double* r, std::size_t n) {
    double* out = Reg(r, in.out);
    const double* a = Reg(r, in.in[0]);
    const double* b = Reg(r, in.in[1]);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = ex::numeric::process<double>(Operation, a[i], b[i]);
}

template <unsigned N> void IntegerPower(const Instruction& in, double* r, std::size_t n) {
    double* out = Reg(r, in.out);
    const double* a = Reg(r, in.in[0]);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = ex::numeric::fast_exp<double, N>::result(a[i]);
}

template <unsigned N> void IntegerPowerInverse(const Instruction& in, double* r, std::size_t n) {
    double* out = Reg(r, in.out);
    const double* a = Reg(r, in.in[0]);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = (double(1) / ex::numeric::fast_exp<double, N>::result(a[i]));
}

// (t0 f0 t1) f1 t2 and t0 f0 (t1 f1 t2), as T0oT1oT2process's modes compute them.
inline void ThreeLeft(const Instruction& in, double* r, std::size_t n) {
    double* out = Reg(r, in.out);
    const double* a = Reg(r, in.in[0]);
    const double* b = Reg(r, in.in[1]);
    const double* c = Reg(r, in.in[2]);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = in.f1(in.f0(a[i], b[i]), c[i]);
}

inline void ThreeRight(const Instruction& in, double* r, std::size_t n) {
    double* out = Reg(r, in.out);
    const double* a = Reg(r, in.in[0]);
    const double* b = Reg(r, in.in[1]);
    const double* c = Reg(r, in.in[2]);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = in.f0(a[i], in.f1(b[i], c[i]));
}

// The operator structs of the two-operand nodes (vov, cov, voc, vob, bov, cob, boc,
// binary_ext), by the operation the node reports.
#define VARNEL_FAST_BINARY_OPS(X)                                                                  \
    X(add_op)                                                                                      \
    X(sub_op) X(mul_op) X(div_op) X(mod_op) X(pow_op) X(lt_op) X(lte_op) X(gt_op) X(gte_op)        \
        X(eq_op) X(equal_op) X(ne_op) X(and_op) X(nand_op) X(or_op) X(nor_op) X(xor_op) X(xnor_op)

inline Kernel BinaryKernel(ex::operator_type operation) {
#define VARNEL_FAST_CASE(name)                                                                     \
    if (operation == ex::name<double>::operation())                                                \
        return &BinaryOp<ex::name<double>>;
    VARNEL_FAST_BINARY_OPS(VARNEL_FAST_CASE)
#undef VARNEL_FAST_CASE
    return nullptr;
}

// The operations binary_node hands to numeric::process.
#define VARNEL_FAST_PROCESS_OPS(X)                                                                 \
    X(e_add)                                                                                       \
    X(e_sub) X(e_mul) X(e_div) X(e_mod) X(e_pow) X(e_atan2) X(e_min) X(e_max) X(e_logn) X(e_lt)    \
        X(e_lte) X(e_eq) X(e_ne) X(e_gte) X(e_gt) X(e_and) X(e_nand) X(e_or) X(e_nor) X(e_xor)     \
            X(e_xnor) X(e_root) X(e_roundn) X(e_equal) X(e_nequal) X(e_hypot) X(e_shr) X(e_shl)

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
#define VARNEL_FAST_UNARY_OPS(X)                                                                   \
    X(abs)                                                                                         \
    X(acos) X(acosh) X(asin) X(asinh) X(atan) X(atanh) X(ceil) X(cos) X(cosh) X(cot) X(csc) X(d2g) \
        X(d2r) X(erf) X(erfc) X(exp) X(expm1) X(floor) X(frac) X(g2d) X(log) X(log10) X(log2)      \
            X(log1p) X(ncdf) X(neg) X(notl) X(pos) X(r2d) X(round) X(sec) X(sgn) X(sin) X(sinc)    \
                X(sinh) X(sqrt) X(tan) X(tanh) X(trunc)

// The translation of one tree. Registers are allocated as the tree is walked; a
// temporary's register is reused once the instruction that reads it has been emitted.
class Translator {
public:
    Translator(std::vector<Instruction>& code, std::vector<double>& constants,
               std::vector<std::pair<std::size_t, const double*>>& loads)
        : code_(code), constants_(constants), loads_(loads) {}

    // The register that holds the node's value, or kNone when the node is not translated.
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    std::size_t Emit(Node* node, int depth = 0) {
        if (node == nullptr || depth > 2000)
            return kNone;
        // The two-operand nodes report their operation as their type, or nothing: they are
        // told apart by their classes.
        if (std::size_t r = TwoOperands(node, depth); r != kUnknown)
            return r;
        // Classes derived from these (assignments among them) report the same types.
        if (typeid(*node) == typeid(ex::literal_node<double>))
            return Constant(node->value());
        if (typeid(*node) == typeid(ex::variable_node<double>))
            return Load(&static_cast<ex::variable_node<double>*>(node)->ref());
        if (typeid(*node) == typeid(ex::binary_node<double>)) {
            ex::binary_node<double>* binary = static_cast<ex::binary_node<double>*>(node);
            return Two(ProcessKernel(binary->operation()), binary->branch(0), binary->branch(1),
                       depth);
        }
        switch (node->type()) {
        case Node::e_binary_ext:
            return BinaryExt(node, depth);
        case Node::e_ipow:
            return Power<false, 0>(node, depth);
        case Node::e_ipowinv:
            return Power<true, 0>(node, depth);
#define VARNEL_FAST_CASE(name)                                                                     \
    case Node::e_##name:                                                                           \
        return Unary<ex::name##_op<double>>(node, depth);
            VARNEL_FAST_UNARY_OPS(VARNEL_FAST_CASE)
#undef VARNEL_FAST_CASE
        default:
            return kNone;
        }
    }

    std::size_t registers() const {
        return count_;
    }

private:
    // Not one of the classes TwoOperands knows.
    static constexpr std::size_t kUnknown = static_cast<std::size_t>(-2);

    std::size_t TwoOperands(Node* node, int depth) {
        if (auto* n = dynamic_cast<ex::vov_base_node<double>*>(node))
            return Op(BinaryKernel(n->operation()), Load(&n->v0()), Load(&n->v1()));
        if (auto* n = dynamic_cast<ex::cov_base_node<double>*>(node))
            return Op(BinaryKernel(n->operation()), Constant(n->c()), Load(&n->v()));
        if (auto* n = dynamic_cast<ex::voc_base_node<double>*>(node))
            return Op(BinaryKernel(n->operation()), Load(&n->v()), Constant(n->c()));
        if (auto* n = dynamic_cast<ex::cob_base_node<double>*>(node)) {
            const Kernel k = BinaryKernel(n->operation());
            const std::size_t c = Constant(n->c());
            return Op(k, c, k ? Emit(n->branch(0), depth + 1) : kNone);
        }
        if (auto* n = dynamic_cast<ex::boc_base_node<double>*>(node)) {
            const Kernel k = BinaryKernel(n->operation());
            const std::size_t b = k ? Emit(n->branch(0), depth + 1) : kNone;
            return Op(k, b, Constant(n->c()));
        }
        if (dynamic_cast<ex::vob_base_node<double>*>(node) ||
            dynamic_cast<ex::bov_base_node<double>*>(node))
            return VariableAndBranch(node, depth);
        if (dynamic_cast<ex::T0oT1oT2_base_node<double>*>(node))
            return Three(node);
        return kUnknown;
    }

private:
    std::size_t NewRegister() {
        if (!free_.empty()) {
            const std::size_t r = free_.back();
            free_.pop_back();
            return r;
        }
        return count_++;
    }

    // Constants and loads get registers of their own, never a temporary's, which an earlier
    // instruction writes.
    std::size_t Constant(double value) {
        const std::size_t r = count_++;
        constants_.resize(count_ * kBlock);
        std::fill(constants_.begin() + static_cast<std::ptrdiff_t>(r * kBlock),
                  constants_.begin() + static_cast<std::ptrdiff_t>((r + 1) * kBlock), value);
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

    void Release(std::size_t r) {
        if (r != kNone && !(r < permanent_.size() && permanent_[r]))
            free_.push_back(r);
    }

    std::size_t Op(Kernel kernel, std::size_t a, std::size_t b = kNone, std::size_t c = kNone,
                   bool binary = true, bool ternary = false) {
        if (kernel == nullptr || a == kNone || (binary && b == kNone) || (ternary && c == kNone))
            return kNone;
        Release(a);
        if (binary)
            Release(b);
        if (ternary)
            Release(c);
        Instruction in;
        in.run = kernel;
        in.in[0] = a;
        in.in[1] = binary ? b : 0;
        in.in[2] = ternary ? c : 0;
        in.out = NewRegister();
        permanent_.resize(count_, false);
        code_.push_back(in);
        return in.out;
    }

    std::size_t Two(Kernel kernel, Node* left, Node* right, int depth) {
        if (kernel == nullptr)
            return kNone;
        const std::size_t a = Emit(left, depth + 1);
        if (a == kNone)
            return kNone;
        return Op(kernel, a, Emit(right, depth + 1));
    }

    template <typename O> std::size_t Unary(Node* node, int depth) {
        if (auto* v = dynamic_cast<ex::unary_variable_node<double, O>*>(node))
            return Op(&UnaryOp<O>, Load(&v->v()), kNone, kNone, false);
        if (auto* b = dynamic_cast<ex::unary_branch_node<double, O>*>(node))
            return Op(&UnaryOp<O>, Emit(b->branch(0), depth + 1), kNone, kNone, false);
        return kNone;
    }

    std::size_t BinaryExt(Node* node, int depth) {
#define VARNEL_FAST_CASE(name)                                                                     \
    if (auto* n = dynamic_cast<ex::binary_ext_node<double, ex::name<double>>*>(node))              \
        return Two(&BinaryOp<ex::name<double>>, n->branch(0), n->branch(1), depth);
        VARNEL_FAST_BINARY_OPS(VARNEL_FAST_CASE)
#undef VARNEL_FAST_CASE
        return kNone;
    }

    std::size_t VariableAndBranch(Node* node, int depth) {
#define VARNEL_FAST_CASE(name)                                                                     \
    if (auto* n = dynamic_cast<ex::vob_node<double, ex::name<double>>*>(node)) {                   \
        const std::size_t v = Load(&n->v());                                                       \
        return Op(&BinaryOp<ex::name<double>>, v, Emit(n->branch(0), depth + 1));                  \
    }                                                                                              \
    if (auto* n = dynamic_cast<ex::bov_node<double, ex::name<double>>*>(node)) {                   \
        const std::size_t b = Emit(n->branch(0), depth + 1);                                       \
        return Op(&BinaryOp<ex::name<double>>, b, Load(&n->v()));                                  \
    }
        VARNEL_FAST_BINARY_OPS(VARNEL_FAST_CASE)
#undef VARNEL_FAST_CASE
        return kNone;
    }

    // x^N and 1/x^N for the integer N the node was made for (the engine makes them for
    // |N| up to 60), on a variable or on a branch.
    template <bool Inverse, unsigned N> std::size_t Power(Node* node, int depth) {
        if constexpr (N > 60) {
            return kNone;
        } else {
            typedef ex::numeric::fast_exp<double, N> P;
            if constexpr (Inverse) {
                if (auto* v = dynamic_cast<ex::ipowinv_node<double, P>*>(node))
                    return Op(&IntegerPowerInverse<N>, Load(&v->v()), kNone, kNone, false);
                if (auto* b = dynamic_cast<ex::bipowinv_node<double, P>*>(node))
                    return Op(&IntegerPowerInverse<N>, Emit(b->branch(0), depth + 1), kNone, kNone,
                              false);
            } else {
                if (auto* v = dynamic_cast<ex::ipow_node<double, P>*>(node))
                    return Op(&IntegerPower<N>, Load(&v->v()), kNone, kNone, false);
                if (auto* b = dynamic_cast<ex::bipow_node<double, P>*>(node))
                    return Op(&IntegerPower<N>, Emit(b->branch(0), depth + 1), kNone, kNone, false);
            }
            return Power<Inverse, N + 1>(node, depth);
        }
    }

    // Operands of the three-operand nodes: a variable's address or a constant's value.
    template <typename T> std::size_t Operand(const double& value) {
        return std::is_reference<T>::value ? Load(&value) : Constant(value);
    }

    template <typename T0, typename T1, typename T2, typename Mode>
    bool TryThree(Node* node, Kernel kernel, std::size_t& result) {
        auto* n = dynamic_cast<ex::T0oT1oT2<double, T0, T1, T2, Mode>*>(node);
        if (n == nullptr)
            return false;
        const std::size_t a = Operand<T0>(n->t0());
        const std::size_t b = Operand<T1>(n->t1());
        const std::size_t c = Operand<T2>(n->t2());
        result = Op(kernel, a, b, c, true, true);
        if (result != kNone) {
            code_.back().f0 = n->f0();
            code_.back().f1 = n->f1();
        }
        return true;
    }

    template <typename T0, typename T1, typename T2>
    bool TryThreeModes(Node* node, std::size_t& result) {
        typedef ex::T0oT1oT2process<double> P;
        return TryThree<T0, T1, T2, P::mode0>(node, &ThreeLeft, result) ||
               TryThree<T0, T1, T2, P::mode1>(node, &ThreeRight, result);
    }

    std::size_t Three(Node* node) {
        typedef const double& V;
        typedef const double C;
        std::size_t result = kNone;
        if (TryThreeModes<V, V, V>(node, result) || TryThreeModes<V, V, C>(node, result) ||
            TryThreeModes<V, C, V>(node, result) || TryThreeModes<C, V, V>(node, result) ||
            TryThreeModes<C, V, C>(node, result))
            return result;
        return kNone;
    }

    std::vector<Instruction>& code_;
    std::vector<double>& constants_;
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
        fast::Translator translator(program->code_, program->registers_, program->loads_);
        const std::size_t result = translator.Emit(expression.root());
        if (result == fast::Translator::kNone || program->code_.empty())
            return nullptr;
        program->result_ = result;
        program->registers_.resize(translator.registers() * kBlock);
        return program;
    }

    // The value at the variables' current values.
    double Value() {
        double* r = registers_.data();
        for (const auto& load : loads_)
            r[load.first * kBlock] = *load.second;
        for (const fast::Instruction& in : code_)
            in.run(in, r, 1);
        return r[result_ * kBlock];
    }

    // results[i] = the value with the first variable at arguments[i], for count up to
    // kBlock points; the first variable itself is left alone.
    void Block(const double* arguments, double* results, std::size_t count) {
        double* r = registers_.data();
        for (const auto& load : loads_) {
            double* out = r + load.first * kBlock;
            if (load.second == first_)
                std::copy(arguments, arguments + count, out);
            else
                std::fill(out, out + count, *load.second);
        }
        for (const fast::Instruction& in : code_)
            in.run(in, r, count);
        std::copy(r + result_ * kBlock, r + result_ * kBlock + count, results);
    }

    std::size_t Instructions() const { return code_.size(); }

private:
    explicit FastProgram(const double* first) : first_(first) {}

    const double* first_;
    std::vector<fast::Instruction> code_;
    // The registers, kBlock doubles each; a constant's register holds it from the start.
    std::vector<double> registers_;
    std::vector<std::pair<std::size_t, const double*>> loads_;
    std::size_t result_ = 0;
};

// Function::Evaluate on the program: blocks of points, the deadline checked before each
// block. Returns how many points were evaluated; `first` holds the last of them.
inline std::size_t EvaluateBlocks(FastProgram& program, double& first, const double* arguments,
                                  double* results, std::size_t count, const Deadline& deadline) {
    std::size_t i = 0;
    while (i < count) {
        if (deadline.Watched() && deadline.Expired())
            break;
        const std::size_t n = std::min(FastProgram::kBlock, count - i);
        program.Block(arguments + i, results + i, n);
        i += n;
    }
    if (i > 0)
        first = arguments[i - 1];
    return i;
}

// Simpson's rule of ExpressionTemplates.h (the engine's integrate) on the program: the
// same points, computed with the same operations in the same order, and the same sum in
// the same order; the deadline is checked before each block of intervals.
inline double SimpsonBlocks(FastProgram& program, double r0, double r1, const Deadline& deadline) {
    if (r0 > r1)
        return 0.0;
    const std::size_t intervals = 1000000;
    const double h = (r1 - r0) / (2.0 * intervals);
    constexpr std::size_t perBlock = FastProgram::kBlock / 3;
    double x[FastProgram::kBlock];
    double y[FastProgram::kBlock];
    double total = 0.0;
    for (std::size_t i = 0; i < intervals; i += perBlock) {
        if (deadline.Watched())
            deadline.ThrowIfExpired();
        const std::size_t m = std::min(perBlock, intervals - i);
        for (std::size_t k = 0; k < m; ++k) {
            double at = r0 + 2.0 * (i + k) * h;
            x[3 * k] = at;
            at += h;
            x[3 * k + 1] = at;
            at += h;
            x[3 * k + 2] = at;
        }
        program.Block(x, y, 3 * m);
        for (std::size_t k = 0; k < m; ++k)
            total += h * (y[3 * k] + 4.0 * y[3 * k + 1] + y[3 * k + 2]) / 3.0;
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
