// SPDX-License-Identifier: MIT
// detail::PrecisionCalculator: the calculator (Calculator.h) on numbers of many decimal
// digits, for varnel-calc --precision. The engine runs on binary floating-point numbers of
// kWorkingDigits decimal digits (Boost.Multiprecision's cpp_bin_float, header-only), in a
// unit of its own, PrecisionEngine.cpp; this header does not include the engine.
//
// The precision, from 1 to kMaxDigits decimal digits, says how many significant digits a
// value prints, and how far the elementary functions and the calculus functions carry
// their work:
//   - +, -, *, / and whole powers (x^n, n a whole number) are carried out on all the
//     working digits, so that whole numbers are exact up to 10^kMaxDigits;
//   - every other function of the language is evaluated with at least 25 digits more than
//     the precision;
//   - integrate, derivative and solve converge to an error estimate below 10^-(digits+2)
//     relative to the result (integrate: to the integral of the text's size); minimize
//     finds the lowest sample of a scan of 64 steps, the ends included, and there the
//     place where the derivative changes sign, to the same accuracy;
//   - fact, comb, perm, gcd and lcm are exact on whole numbers, and a failure where the
//     result would reach 10^kMaxDigits.
// A value prints with the precision's significant digits, rounded, without the zeros that
// end a fraction; a value computed from integrate, derivative, solve or minimize only with
// the digits its error estimate supports, the error carried through the rest of the line as
// in Calculator (Result::error). A derivative fails at a kink, as in Calculator. Lines,
// definitions, ans and failures are as in Calculator, and so are the limits; changing the
// precision keeps what lines defined.
// One PrecisionCalculator is used by one thread at a time.
#ifndef VARNEL_MATH_PRECISION_CALCULATOR_H
#define VARNEL_MATH_PRECISION_CALCULATOR_H

#include "Calculator.h"
#include "Limits.h"

#include <memory>
#include <string>

namespace Varnel {
namespace Math {
namespace detail {

class PrecisionCalculator {
public:
    static constexpr int kMaxDigits = 1000;
    static constexpr int kWorkingDigits = 1050;

    // digits: from 1 to kMaxDigits.
    PrecisionCalculator(int digits, const Limits& limits = {});
    ~PrecisionCalculator();
    PrecisionCalculator(const PrecisionCalculator&) = delete;
    PrecisionCalculator& operator=(const PrecisionCalculator&) = delete;

    // A new precision for the lines to come (from 1 to kMaxDigits); what lines kept stays.
    void SetDigits(int digits);
    int Digits() const;

    // As Calculator::SetDegrees: the trigonometric functions in degrees (true) or radians.
    void SetDegrees(bool degrees);
    bool Degrees() const;

    // As Calculator::Run and Calculator::Compute, with the value as it prints.
    Calculator::Outcome Run(const std::string& line, std::string* value, std::string* reason);
    // The same for a plot line too: result->plotPoints says how many points it samples (2 to
    // 100000), and a Plotted outcome writes the samples, as doubles, and the bounds in result.
    Calculator::Outcome Run(const std::string& line, Calculator::Result* result, std::string* value,
                            std::string* reason);
    bool Compute(const std::string& text, std::string* value, std::string* reason);

private:
    class Engine;
    std::unique_ptr<Engine> engine_;
};

} // namespace detail
} // namespace Math
} // namespace Varnel

#endif
