// SPDX-License-Identifier: MIT
// A battery of integrals and derivatives from the published test sets of numerical
// quadrature (the test integrals of Bailey, Jeyabalan and Li; Kahaner's battery as used by
// QUADPACK; Gander and Gautschi's cases) and of derivatives at ordinary, tiny and huge
// points. Every exact value is a closed form (given beside it) or, where there is none, a
// 40-digit integral; all were checked to 40 digits with mpmath.
//
// A second table holds integrals that do not exist or cannot be had in double precision:
// an operation may fail on them or not converge, but must never call a result converged
// that its error does not cover.
#ifndef VARNEL_TESTS_BATTERY_CASES_H
#define VARNEL_TESTS_BATTERY_CASES_H

#include <cmath>
#include <limits>

namespace battery_cases {

constexpr double kPi = 3.141592653589793238;
constexpr double kE = 2.718281828459045235;
constexpr double kInf = std::numeric_limits<double>::infinity();

struct IntegralCase {
    const char* text;
    double (*f)(double);
    double lowerBound;
    double upperBound;
    double exact;
};

inline double Sech(double x) {
    return 1 / std::cosh(x);
}

inline const IntegralCase kIntegrals[] = {
    // Bailey, Jeyabalan and Li: smooth, singular at an end, and on the half line.
    {"x*log(1+x)", [](double x) { return x * std::log1p(x); }, 0, 1, 0.25},
    {"x^2*atan(x)", [](double x) { return x * x * std::atan(x); }, 0, 1,
     // (pi - 2 + 2 log 2) / 12
     0.2106572512258069881081},
    {"exp(x)*cos(x)", [](double x) { return std::exp(x) * std::cos(x); }, 0, kPi / 2,
     // (exp(pi/2) - 1) / 2
     1.905238690482675827737},
    {"atan(sqrt(2+x^2))/((1+x^2)*sqrt(2+x^2))",
     [](double x) {
         const double r = std::sqrt(2 + x * x);
         return std::atan(r) / ((1 + x * x) * r);
     },
     0, 1,
     // 5 pi^2 / 96
     0.5140418958900707613976},
    {"sqrt(x)*log(x)", [](double x) { return std::sqrt(x) * std::log(x); }, 0, 1, -4.0 / 9},
    {"sqrt(1-x^2)", [](double x) { return std::sqrt(1 - x * x); }, 0, 1, kPi / 4},
    {"sqrt(x)/sqrt(1-x^2)", [](double x) { return std::sqrt(x) / std::sqrt(1 - x * x); }, 0, 1,
     // 2 sqrt(pi) Gamma(3/4) / Gamma(1/4)
     1.198140234735592207440},
    {"log(x)^2", [](double x) { return std::log(x) * std::log(x); }, 0, 1, 2},
    {"log(cos(x))", [](double x) { return std::log(std::cos(x)); }, 0, kPi / 2,
     // -pi log(2) / 2
     -1.088793045151801065250},
    {"sqrt(tan(x))", [](double x) { return std::sqrt(std::tan(x)); }, 0, kPi / 2,
     // pi sqrt(2) / 2
     2.221441469079183123508},
    {"-log(x)/(1+x)", [](double x) { return -std::log(x) / (1 + x); }, 0, 1,
     // pi^2 / 12
     0.8224670334241132182362},
    {"atan(x)/x", [](double x) { return std::atan(x) / x; }, 0, 1,
     // Catalan's constant
     0.9159655941772190150546},
    {"1/(1+x^2)", [](double x) { return 1 / (1 + x * x); }, 0, kInf, kPi / 2},
    {"exp(-x)/sqrt(x)", [](double x) { return std::exp(-x) / std::sqrt(x); }, 0, kInf,
     1.772453850905516027298},
    {"exp(-x^2/2)", [](double x) { return std::exp(-x * x / 2); }, 0, kInf,
     // sqrt(pi / 2)
     1.253314137315500251208},
    {"exp(-x)*cos(x)", [](double x) { return std::exp(-x) * std::cos(x); }, 0, kInf, 0.5},

    // Kahaner's battery and Gander and Gautschi's cases.
    {"exp(x)", [](double x) { return std::exp(x); }, 0, 1, 1.718281828459045235360},
    {"x >= 0.3", [](double x) { return x >= 0.3 ? 1.0 : 0.0; }, 0, 1, 0.7},
    {"sqrt(x)", [](double x) { return std::sqrt(x); }, 0, 1, 2.0 / 3},
    {"23/25*cosh(x)-cos(x)", [](double x) { return 23.0 / 25 * std::cosh(x) - std::cos(x); }, -1, 1,
     // 46/25 sinh(1) - 2 sin(1)
     0.4794282266888016673586},
    {"1/(x^4+x^2+0.9)", [](double x) { return 1 / (x * x * x * x + x * x + 0.9); }, -1, 1,
     1.582232963729672933117},
    {"x^1.5", [](double x) { return x * std::sqrt(x); }, 0, 1, 0.4},
    {"1/(1+x^4)", [](double x) { return 1 / (1 + x * x * x * x); }, 0, 1,
     // (pi + 2 log(1 + sqrt(2))) / (4 sqrt(2))
     0.8669729873399110375740},
    {"2/(2+sin(10*pi*x))", [](double x) { return 2 / (2 + std::sin(10 * kPi * x)); }, 0, 1,
     // 2 / sqrt(3)
     1.154700538379251529018},
    {"1/(1+x)", [](double x) { return 1 / (1 + x); }, 0, 1, 0.6931471805599453094172},
    {"1/(1+exp(x))", [](double x) { return 1 / (1 + std::exp(x)); }, 0, 1,
     // 1 + log(2) - log(1 + e)
     0.3798854930417224753682},
    {"x/(exp(x)-1)", [](double x) { return x / std::expm1(x); }, 0, 1, 0.7775046341122482764176},
    {"sqrt(50)*exp(-50*pi*x^2)",
     [](double x) { return std::sqrt(50.0) * std::exp(-50 * kPi * x * x); }, 0, 10,
     // erf(10 sqrt(50 pi)) / 2
     0.5},
    {"25*exp(-25*x)", [](double x) { return 25 * std::exp(-25 * x); }, 0, 10,
     // 1 - exp(-250)
     1},
    {"50/(pi*(2500*x^2+1))", [](double x) { return 50 / (kPi * (2500 * x * x + 1)); }, 0, 10,
     // atan(500) / pi
     0.4993633810764567446362},
    {"50*(sin(50*pi*x)/(50*pi*x))^2",
     [](double x) {
         const double s = std::sin(50 * kPi * x) / (50 * kPi * x);
         return 50 * s * s;
     },
     0.01, 1, 0.1121393037416374102707},
    {"cos(cos(x)+3*sin(x)+2*cos(2*x)+3*sin(2*x)+3*cos(3*x))",
     [](double x) {
         return std::cos(std::cos(x) + 3 * std::sin(x) + 2 * std::cos(2 * x) + 3 * std::sin(2 * x) +
                         3 * std::cos(3 * x));
     },
     0, kPi, 0.8386763426944296145426},
    {"log(x)", [](double x) { return std::log(x); }, 0, 1, -1},
    {"1/(1.005+x^2)", [](double x) { return 1 / (1.005 + x * x); }, -1, 1,
     // 2 atan(1 / sqrt(1.005)) / sqrt(1.005)
     1.564396444069049773091},
    {"sech(10*(x-0.2))^2+sech(100*(x-0.4))^4+sech(1000*(x-0.6))^6",
     [](double x) {
         const double a = Sech(10 * (x - 0.2)), b = Sech(100 * (x - 0.4)),
                      c = Sech(1000 * (x - 0.6));
         return a * a + b * b * b * b + c * c * c * c * c * c;
     },
     0, 1,
     // (tanh 8 + tanh 2) / 10 + sum over the ends of (t - t^3/3) / 100 and
     // (t - 2 t^3/3 + t^5/5) / 1000
     0.2108027355005492773756},
    {"1/(1+(230*x-30)^2)", [](double x) { return 1 / (1 + (230 * x - 30) * (230 * x - 30)); }, 0, 1,
     // (atan(200) + atan(30)) / 230
     0.01349248564946777269189},
    {"sqrt(abs(x-1/3))", [](double x) { return std::sqrt(std::fabs(x - 1.0 / 3)); }, 0, 1,
     // 2/3 ((1/3)^1.5 + (2/3)^1.5)
     0.4911874291211284066609},
    {"cos(1e4*x)", [](double x) { return std::cos(1e4 * x); }, 0, 1,
     // sin(1e4) / 1e4
     -3.056143888882521413609e-5},

    // Narrow features in a wide interval.
    {"exp(-1e6*(x-0.123456)^2)",
     [](double x) { return std::exp(-1e6 * (x - 0.123456) * (x - 0.123456)); }, 0, 1,
     // sqrt(pi) / 1000 (erf(123.456) + erf(876.544)) / 2
     0.001772453850905516027298},

    // Half lines from bounds other than 0, with and without a singularity there.
    {"exp(-x)/sqrt(x-1)", [](double x) { return std::exp(-x) / std::sqrt(x - 1); }, 1, kInf,
     // sqrt(pi) / e
     0.6520493321732921830592},
    {"1/(x*sqrt(x-1))", [](double x) { return 1 / (x * std::sqrt(x - 1)); }, 1, kInf, kPi},
    {"exp(x)/sqrt(1-x)", [](double x) { return std::exp(x) / std::sqrt(1 - x); }, -kInf, 1,
     // sqrt(pi) e
     4.818029094698722057122},
    {"1/x^2", [](double x) { return 1 / (x * x); }, 1, kInf, 1},
    {"log(x)/x^2", [](double x) { return std::log(x) / (x * x); }, 1, kInf, 1},
    {"1/(x*log(x)^2)", [](double x) { return 1 / (x * std::log(x) * std::log(x)); }, 2, kInf,
     // 1 / log(2)
     1.442695040888963407360},
    {"exp(x)", [](double x) { return std::exp(x); }, -kInf, -1, 1 / kE},
    {"exp(-x)*log(x)", [](double x) { return std::exp(-x) * std::log(x); }, 0, kInf,
     // -Euler's gamma
     -0.5772156649015328606065},
    {"1/((1+x)*sqrt(x))", [](double x) { return 1 / ((1 + x) * std::sqrt(x)); }, 0, kInf, kPi},
    {"x^2*exp(-x)", [](double x) { return x * x * std::exp(-x); }, 0, kInf, 2},

    // The whole line.
    {"sech(x)", [](double x) { return Sech(x); }, -kInf, kInf, kPi},
    {"exp(-x^2)*cos(x)", [](double x) { return std::exp(-x * x) * std::cos(x); }, -kInf, kInf,
     // sqrt(pi) exp(-1/4)
     1.380388447043142974773},
    {"1/(1+x^2)^2", [](double x) { return 1 / ((1 + x * x) * (1 + x * x)); }, -kInf, kInf, kPi / 2},
};

// No value to compare with: divergent, non-decaying, or past the range of doubles.
struct DoubtfulCase {
    const char* text;
    double (*f)(double);
    double lowerBound;
    double upperBound;
};

inline const DoubtfulCase kDoubtful[] = {
    {"x", [](double x) { return x; }, -kInf, kInf},
    {"sin(x)", [](double x) { return std::sin(x); }, -kInf, kInf},
    {"x^3", [](double x) { return x * x * x; }, -kInf, kInf},
    {"x", [](double x) { return x; }, -1e300, 1e300},
    {"1/x", [](double x) { return 1 / x; }, 1, kInf},
    {"1", [](double) { return 1.0; }, 0, kInf},
    {"cos(x)", [](double x) { return std::cos(x); }, -kInf, 0},
    {"1/x", [](double x) { return 1 / x; }, 0, 1},
    {"1/(x-0.5)", [](double x) { return 1 / (x - 0.5); }, 0, 1},
    {"x/(1+x^2)", [](double x) { return x / (1 + x * x); }, -kInf, kInf},
};

struct DerivativeCase {
    const char* text;
    double (*f)(double);
    double at;
    int order;
    double exact;
};

inline const DerivativeCase kDerivatives[] = {
    // Ordinary points.
    {"sin(x)", [](double x) { return std::sin(x); }, 1, 1, 0.5403023058681397174009},
    {"exp(-x^2)", [](double x) { return std::exp(-x * x); }, 1, 2, 2 / kE},
    {"sin(x)", [](double x) { return std::sin(x); }, 1, 3, -0.5403023058681397174009},
    {"sin(1000*x)", [](double x) { return std::sin(1000 * x); }, 1, 1,
     // 1000 cos(1000)
     562.3790762907029910782},
    // Tiny points of functions of size 1.
    {"exp(x)", [](double x) { return std::exp(x); }, 1e-9, 1, 1.000000001000000000500},
    {"cos(x)", [](double x) { return std::cos(x); }, 1e-4, 2, -0.9999999950000000041667},
    {"tan(x)", [](double x) { return std::tan(x); }, 1e-3, 3,
     // 2 (1 + tan^2) (1 + 3 tan^2)
     2.000008000011333344356},
    {"sin(x)", [](double x) { return std::sin(x); }, 1e-8, 1, 0.99999999999999995},
    {"exp(x)", [](double x) { return std::exp(x); }, -1e-12, 2, 0.9999999999990000000000},
    {"cosh(x)", [](double x) { return std::cosh(x); }, 1e-7, 2, 1.000000000000005},
    {"exp(-x^2)", [](double x) { return std::exp(-x * x); }, 1e-6, 2, -1.999999999994},
    {"sin(x)", [](double x) { return std::sin(x); }, 1e-3, 3, -0.9999995000000416666653},
    {"tanh(x)", [](double x) { return std::tanh(x); }, 1e-5, 1, 0.9999999999000000000067},
    // Tiny points of functions that scale with x.
    {"x^3", [](double x) { return x * x * x; }, 1e-100, 1, 3e-200},
    {"x^2", [](double x) { return x * x; }, 1e-100, 2, 2},
    {"1/x", [](double x) { return 1 / x; }, 1e-150, 1, -1e300},
    {"log(x)", [](double x) { return std::log(x); }, 1e-300, 1, 1e300},
    {"sqrt(x)", [](double x) { return std::sqrt(x); }, 1e-200, 1, 0.5e100},
    // Huge points.
    {"x^2", [](double x) { return x * x; }, 1e154, 1, 2e154},
    {"log(x)", [](double x) { return std::log(x); }, 1e300, 1, 1e-300},
    {"sqrt(x)", [](double x) { return std::sqrt(x); }, 1e200, 1, 0.5e-100},
    {"x^3", [](double x) { return x * x * x; }, 1e100, 2, 6e100},
    {"x^5", [](double x) { return x * x * x * x * x; }, 1e60, 3, 6e121},
    {"atan(x)", [](double x) { return std::atan(x); }, 1e8, 1, 9.999999999999999e-17},
    {"exp(x)", [](double x) { return std::exp(x); }, 700, 1, 1.014232054735004509455e304},
    {"exp(x)", [](double x) { return std::exp(x); }, -700, 1, 9.859676543759770856705e-305},
    {"exp(x)", [](double x) { return std::exp(x); }, 300, 3, 1.942426395241255936584e130},
    {"sin(x)", [](double x) { return std::sin(x); }, 1e6, 1, 0.9367521275331447869385},
};

} // namespace battery_cases

#endif
