// SPDX-License-Identifier: MIT
// Every operation of the library that runs a text under limits, as a table: the time-bound
// test and bench/limits_table run each heavy text (heavy_texts.h) through each of them.
#ifndef VARNEL_TESTS_LIMITED_OPERATIONS_H
#define VARNEL_TESTS_LIMITED_OPERATIONS_H

#include "Expression.h"
#include "Function.h"
#include "heavy_texts.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace heavy {

// An operation of the library on a text in x, under the limits; fails is true when it
// gave its failure value.
struct Operation {
    // Pairs with Text::Cost in Applies. Of the nine texts in heavy_texts.h, Any takes all nine,
    // OneEvaluation the eight that are not Repeated, and Compile the two whose cost is Compile.
    enum class On { Any, OneEvaluation, Compile };

    const char* name;
    // False means that the call ended without its failure value, so a text that finishes within
    // the limits gives false as well.
    std::function<bool(const std::string&, const Varnel::Math::Limits&)> fails;
    On on; // the texts it is heavy for: a text that spends its time over many evaluations
           // is not, for an operation that evaluates once; NamesIn only compiles

    bool Applies(const Text& text) const {
        // A text whose time goes into evaluation would compile normally here, and fails would then
        // rightly give false, so only the Compile texts count.
        if (on == On::Compile)
            return text.cost == Cost::Compile;
        // One evaluation of a Repeated text takes about 0.2 s, which need not reach a limit. Texts
        // heavy to compile stay in, since the operation has to compile them first.
        return !(on == On::OneEvaluation && text.cost == Cost::Repeated);
    }
};

// How long the last Function construction took: a Function's construction and its calls
// each run under the limit.
inline double& ConstructionSeconds() {
    // A static local of an inline function is one object for the whole program, so every file that
    // includes this header sees the same value. Each FunctionFails overwrites it: read it before
    // the next call. Nothing synchronizes it between threads.
    static double seconds = 0;
    return seconds;
}

// A Function that does not compile under the limits fails as construction throws.
inline bool FunctionFails(const std::string& text, const Varnel::Math::Limits& limits,
                          const std::function<bool(Varnel::Math::Function&)>& use) {
    const auto start = std::chrono::steady_clock::now();
    // Called on both paths, so that a construction stopped by its limit is timed too. On success
    // it runs before use, which keeps the time of the calls out of the figure.
    const auto constructed = [&] {
        ConstructionSeconds() =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    try {
        Varnel::Math::Function f(text, {"x"}, {}, {}, limits);
        constructed();
        return use(f);
    } catch (const Varnel::Math::CompileError&) {
        // Only CompileError counts as a failure; any other exception, such as std::bad_alloc,
        // passes on to the caller.
        constructed();
        return true;
    }
}

// The operations signal failure in different ways: false with the result untouched, NaN, NaN
// without convergence, or a CompileError. Each entry turns its own way into the one bool of fails.
inline std::vector<Operation> Operations() {
    using Varnel::Math::Expression;
    using Varnel::Math::Function;
    using Varnel::Math::Limits;
    using On = Operation::On;
    // Makes a fresh Expression for each call, so no entry depends on what an earlier one ran. The
    // entries capture this lambda by copy because they outlive the call of Operations.
    auto expression = [](const Limits& limits) {
        Expression e;
        e.SetLimits(limits);
        return e;
    };
    return {
        {"Compute",
         [=](const std::string& t, const Limits& l) {
             // The 7 is a marker: Compute must both return false and leave the result as it was,
             // so a failure that wrote to r would not count.
             double r = 7;
             return !expression(l).Compute(t, 0.5, &r) && r == 7;
         },
         On::OneEvaluation},
        {"Execute",
         [=](const std::string& t, const Limits& l) {
             return std::isnan(expression(l).Execute(t, 0.5, "x"));
         },
         On::OneEvaluation},
        {"Execute with a map",
         [=](const std::string& t, const Limits& l) {
             return std::isnan(expression(l).Execute(t, {{"x", 0.5}}));
         },
         On::OneEvaluation},
        {"Derivative",
         [=](const std::string& t, const Limits& l) {
             return std::isnan(expression(l).Derivative(t, 0.5, "x"));
         },
         On::Any},
        {"DerivativeSecond",
         [=](const std::string& t, const Limits& l) {
             return std::isnan(expression(l).DerivativeSecond(t, 0.5, "x"));
         },
         On::Any},
        {"DerivativeThird",
         [=](const std::string& t, const Limits& l) {
             return std::isnan(expression(l).DerivativeThird(t, 0.5, "x"));
         },
         On::Any},
        {"Integrate",
         [=](const std::string& t, const Limits& l) {
             return std::isnan(expression(l).Integrate(t, 0, "x", 0, 1));
         },
         On::Any},
        {"Function call",
         [](const std::string& t, const Limits& l) {
             return FunctionFails(t, l, [](Function& f) { return std::isnan(f(0.5)); });
         },
         On::OneEvaluation},
        {"Function::Evaluate",
         [](const std::string& t, const Limits& l) {
             return FunctionFails(t, l, [](Function& f) {
                 const double in[8] = {0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.1, 1.2};
                 double out[8];
                 // Eight points in one call, so a Repeated text costs about 8 * 0.2 = 1.6 s. Only
                 // the last result is checked, as it is NaN even when the time runs out partway
                 // through the points.
                 f.Evaluate(in, out, 8);
                 return std::isnan(out[7]);
             });
         },
         On::Any},
        {"Function::Derivative",
         [](const std::string& t, const Limits& l) {
             return FunctionFails(t, l, [](Function& f) { return std::isnan(f.Derivative(0.5)); });
         },
         On::Any},
        {"Function::Integrate",
         [](const std::string& t, const Limits& l) {
             return FunctionFails(t, l, [](Function& f) { return std::isnan(f.Integrate(0, 1)); });
         },
         On::Any},
        {"IntegrateAdaptive",
         [](const std::string& t, const Limits& l) {
             return FunctionFails(t, l, [](Function& f) {
                 const auto e = f.IntegrateAdaptive(0, 1);
                 // Both are required: a NaN reported as converged is not taken for a failure.
                 return std::isnan(e.value) && !e.converged;
             });
         },
         On::Any},
        {"DerivativeAdaptive",
         [](const std::string& t, const Limits& l) {
             return FunctionFails(t, l, [](Function& f) {
                 const auto e = f.DerivativeAdaptive(0.5);
                 return std::isnan(e.value) && !e.converged;
             });
         },
         On::Any},
        {"DerivativeExact",
         [](const std::string& t, const Limits& l) {
             return FunctionFails(t, l, [](Function& f) {
                 const auto e = f.DerivativeExact(0.5);
                 return std::isnan(e.value) && !e.converged;
             });
         },
         On::OneEvaluation},
        {"Gradient",
         [](const std::string& t, const Limits& l) {
             return FunctionFails(t, l, [](Function& f) {
                 // The Function has the single variable x, so one double serves as the point and
                 // one as the gradient. The check is on the returned value, not on the gradient.
                 const double at = 0.5;
                 double gradient = 0;
                 return std::isnan(f.Gradient(&at, &gradient));
             });
         },
         On::OneEvaluation},
        {"NamesIn",
         [](const std::string& t, const Limits& l) {
             try {
                 // The names are discarded; here failure shows only as a CompileError, so
                 // returning at all means the text compiled within the limits.
                 Varnel::Math::NamesIn(t, l);
                 return false;
             } catch (const Varnel::Math::CompileError&) {
                 return true;
             }
         },
         On::Compile},
    };
}

} // namespace heavy

#endif
