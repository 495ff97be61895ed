// SPDX-License-Identifier: MIT
// The cases with known exact values on which the adaptive integrals and derivatives are
// tested and measured: each as expression text (for Expression's fixed-step operations)
// and as the same function in C++.
#ifndef VARNEL_TESTS_ADAPTIVE_CASES_H
#define VARNEL_TESTS_ADAPTIVE_CASES_H

#include <cmath>
#include <limits>

namespace adaptive_cases {

// Two tables pair an expression text and a C++ function with a reference answer, and the tests
// loop over them row by row. The function goes to the adaptive routines through a function
// pointer, while the text is parsed and run by Expression and Function. One test evaluates both
// forms at sample points and wants them equal to within 1e-14 of the value, so a change to one
// form of a row needs the same change in the other.
constexpr double kPi = 3.141592653589793238;
// Marks an unbounded side. The comparison of text and function then steps from the finite bound,
// or from 0 if there is none: 0 to kInf samples 0.25, 0.5 and 0.75.
constexpr double kInf = std::numeric_limits<double>::infinity();

// An aggregate filled by position: swapping the two bounds in a row still compiles but flips the
// sign of the integral.
struct IntegralCase {
    // The variable must be spelled x, the name under which the tests pass the value to Expression.
    const char* text;
    // A plain pointer, so a row's lambda can't capture; constants such as kPi work because they
    // live at namespace scope.
    double (*f)(double);
    // May be the larger bound: sin(x) from kPi to 0 gives cos(kPi) - cos(0) = -2.
    double lowerBound;
    double upperBound;
    // Signed, and it sets the tolerance: 1e-12 of its size, but at least 1e-15, so 9 allows an
    // error of 9e-12. Quotients need a floating operand, since 2 / 3 would be 0.
    double exact;
};

// Smooth, oscillatory, peaked, singular at an end, and over half and whole lines.
inline const IntegralCase kIntegrals[] = {
    {"exp(-x^2)", [](double x) { return std::exp(-x * x); }, 0, 1,
     0.746824132812427025399467436131664},
    {"x^2", [](double x) { return x * x; }, 0, 3, 9},
    {"exp(x)", [](double x) { return std::exp(x); }, 0, 1, 1.718281828459045235360287471352662},
    {"sin(x)", [](double x) { return std::sin(x); }, kPi, 0, -2},
    {"1/x", [](double x) { return 1 / x; }, 1, 1e6, 13.81551055796427410410794872810618},
    {"sin(x)^2", [](double x) { return std::sin(x) * std::sin(x); }, 0, 2 * kPi, kPi},
    {"sin(100*x)", [](double x) { return std::sin(100 * x); }, 0, 1,
     // (1 - cos(100)) / 100
     0.001376811277123160658980614860},
    {"cos(30*x)*exp(-x)", [](double x) { return std::cos(30 * x) * std::exp(-x); }, 0, kPi,
     // (1 - exp(-pi)) / 901
     0.001061915739995813263294034254},
    {"1/((x-0.3)^2+1e-6)", [](double x) { return 1 / ((x - 0.3) * (x - 0.3) + 1e-6); }, 0, 1,
     // 1000 * (atan(700) + atan(300))
     3136.830762145301293399296335786},
    {"exp(-1e4*(x-0.5)^2)", [](double x) { return std::exp(-1e4 * (x - 0.5) * (x - 0.5)); }, 0, 1,
     // sqrt(pi) / 100 * erf(50)
     0.01772453850905516027},
    {"sqrt(x)", [](double x) { return std::sqrt(x); }, 0, 1, 2.0 / 3},
    {"1/sqrt(x)", [](double x) { return 1 / std::sqrt(x); }, 0, 1, 2},
    {"log(x)", [](double x) { return std::log(x); }, 0, 1, -1},
    // Wide and narrow intervals: error estimates scaled to the interval.
    {"log(x)", [](double x) { return std::log(x); }, 0, 1000,
     // 1000 log(1000) - 1000
     5907.755278982137052053974364053093},
    {"1/sqrt(x)", [](double x) { return 1 / std::sqrt(x); }, 0, 1e-6, 2e-3},
    {"1/sqrt(x-1)", [](double x) { return 1 / std::sqrt(x - 1); }, 1, 101, 20},
    {"log(x)^2", [](double x) { return std::log(x) * std::log(x); }, 0, 1, 2},
    {"1/sqrt(1-x)", [](double x) { return 1 / std::sqrt(1 - x); }, 0, 1, 2},
    {"1/sqrt(1-x^2)", [](double x) { return 1 / std::sqrt(1 - x * x); }, -1, 1, kPi},
    {"x^(-0.75)", [](double x) { return std::pow(x, -0.75); }, 0, 1, 4},
    {"exp(-x)", [](double x) { return std::exp(-x); }, 0, kInf, 1},
    {"x*exp(-x)", [](double x) { return x * std::exp(-x); }, 0, kInf, 1},
    {"exp(x)", [](double x) { return std::exp(x); }, -kInf, 0, 1},
    {"1/(1+x^2)", [](double x) { return 1 / (1 + x * x); }, 0, kInf, kPi / 2},
    {"exp(-x)/sqrt(x)", [](double x) { return std::exp(-x) / std::sqrt(x); }, 0, kInf,
     1.772453850905516027298167483341145},
    {"exp(-x^2)", [](double x) { return std::exp(-x * x); }, -kInf, kInf,
     1.772453850905516027298167483341145},
    {"1/(1+x^2)", [](double x) { return 1 / (1 + x * x); }, -kInf, kInf, kPi},
    {"1/(1+x^4)", [](double x) { return 1 / (1 + x * x * x * x); }, -kInf, kInf,
     // pi / sqrt(2)
     2.221441469079183123507940495030346},
};

// The tolerance is purely relative, 1e-9 for order 1 and 1e-6 above, so an exact value of 0 would
// allow no error at all.
struct DerivativeCase {
    const char* text;
    // Compared with the text at the single point below, so two different functions that meet there
    // would pass, as x^2 and x^3 do at 1.
    double (*f)(double);
    double at;
    // From 1 to 3; the tests expect 0, 4 and -1 to fail without one evaluation. For x^4 at 10,
    // order 3 gives 24 * 10 = 240.
    int order;
    double exact;
};

// Large and small points, steep and oscillating functions, and the higher orders.
inline const DerivativeCase kDerivatives[] = {
    {"x^2", [](double x) { return x * x; }, 1e6, 1, 2e6},
    {"x^2", [](double x) { return x * x; }, 1e10, 1, 2e10},
    {"x^3", [](double x) { return x * x * x; }, -2, 1, 12},
    {"sin(x)", [](double x) { return std::sin(x); }, 1, 1, 0.5403023058681397174009366074429766},
    {"sin(1000*x)", [](double x) { return std::sin(1000 * x); }, 1, 1,
     // 1000 * cos(1000)
     562.3790762907029910782},
    {"exp(x)", [](double x) { return std::exp(x); }, 0, 1, 1},
    {"exp(x)", [](double x) { return std::exp(x); }, 50, 1, 5.184705528587072464087453322933485e21},
    {"log(x)", [](double x) { return std::log(x); }, 1e-4, 1, 1e4},
    {"sqrt(x)", [](double x) { return std::sqrt(x); }, 1e-4, 1, 50},
    {"1/x", [](double x) { return 1 / x; }, 1e-3, 1, -1e6},
    {"atan(x)", [](double x) { return std::atan(x); }, 1e3, 1, 1 / (1 + 1e6)},
    {"exp(-x^2)", [](double x) { return std::exp(-x * x); }, 0.5, 1,
     -0.7788007830714048682451702669783206},
    {"sin(x)", [](double x) { return std::sin(x); }, 1, 2, -0.8414709848078965066525023216302990},
    {"exp(x)", [](double x) { return std::exp(x); }, 1, 2, 2.718281828459045235360287471352662},
    {"x^3", [](double x) { return x * x * x; }, 1e6, 2, 6e6},
    {"log(x)", [](double x) { return std::log(x); }, 1e-3, 2, -1e6},
    {"sin(x)", [](double x) { return std::sin(x); }, 1, 3, -0.5403023058681397174009366074429766},
    {"exp(x)", [](double x) { return std::exp(x); }, 0, 3, 1},
    {"x^4", [](double x) { return x * x * x * x; }, 10, 3, 240},
};

} // namespace adaptive_cases

#endif
