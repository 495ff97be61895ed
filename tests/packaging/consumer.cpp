// SPDX-License-Identifier: MIT
// A program outside the project, built against the library the way a user builds it. It
// includes every public header and reaches every class and function they declare out of
// line, so that a declaration the library does not export fails to link; consumer.expected
// holds what it prints.
#include <varnel/Api.h>
#include <varnel/Calculator.h>
#include <varnel/Estimate.h>
#include <varnel/Expression.h>
#include <varnel/Function.h>
#include <varnel/Limits.h>

#ifdef INCLUDE_EXPRTK_HPP
#error "the public header must not bring in the engine"
#endif
// Users see the headers as varnel/NAME.h only; the library's source directory, with its
// internal headers, is on no include path a user gets.
#if defined(__has_include)
#if __has_include(<Expression.h>)
#error "the library's source directory is on the include path"
#endif
#endif

#include <cstdio>
#include <string>
#include <vector>

namespace {

void PrintExpression() {
    Varnel::Math::Expression expression;
    double sum = 0;
    // Both Compute calls finish before the printf below, because C++ fixes no order among a call's
    // arguments and reason must be filled before its text is read.
    const bool computed = expression.Compute("x + y", 1, 2, &sum);
    double unused = 0;
    std::string reason;
    // Negated, so 1 is printed when the incomplete text is refused as it should be.
    const bool failed = !expression.Compute("1+", &unused, &reason);
    GlobalExpressionStruct record;
    record.expressionText = "x^2 + 1";
    record.variableName = "x";
    record.mode = 1;
    // 20 significant digits tell neighbouring doubles apart, so a change in the last bit of a
    // result changes the output.
    std::printf("Expression %.20g %.20g %d %.20g %d [%s] [%s] %.20g\n", expression.Execute("1/3"),
                expression.Execute("2*x+1", 3, "x"), computed, sum, failed, reason.c_str(),
                expression.Diagnose("1+").c_str(), GlobalExpressionFunctionIn(3, &record));
}

void PrintFunction() {
    Varnel::Math::Function function("x^2 + y", {"x", "y"});
    // The call function(3) gives x alone, so y must be set beforehand: 3^2 + 1 = 10.
    function.Set("y", 1);
    Varnel::Math::Function user(
        "sq(x) + 1", {"x"}, {},
        Varnel::Math::UserFunctions().Add("sq", [](double v) { return v * v; }));
    Varnel::Math::Function square("x^2");
    const Varnel::Math::Estimate slope = square.DerivativeExact(3);
    const Varnel::Math::Estimate area = square.IntegrateAdaptive(0, 1);
    // Callback gets the Function by address, so square must still be alive here; x^2 at 2 gives 4.
    std::printf("Function %.20g %.20g %.20g %.20g %zu %d %.20g %d %.20g\n", function(3), user(3),
                function.Get("y"), slope.value, slope.evaluations, slope.converged, area.value,
                area.converged, Varnel::Math::Function::Callback(2, &square));
}

// Catching CompileError by its type needs the class's typeinfo as well as its members. If nothing
// is thrown, the line still prints, with position 0 and empty brackets.
void PrintCompileError() {
    std::size_t position = 0;
    std::string what;
    try {
        Varnel::Math::Function refused("1+");
    } catch (const Varnel::Math::CompileError& error) {
        // Copied out because the message belongs to the exception object, which is gone once the
        // handler ends.
        position = error.Position();
        what = error.what();
    }
    std::printf("CompileError %zu [%s]\n", position, what.c_str());
}

void PrintNamesIn() {
    std::printf("NamesIn");
    for (const std::string& name : Varnel::Math::NamesIn("y * X + pi + sin(z)")) {
        std::printf(" %s", name.c_str());
    }
    std::printf("\n");
}

void PrintCalculator() {
    Varnel::Math::Calculator calculator;
    double value = 0;
    std::string reason;
    std::vector<int> outcomes;
    // One calculator runs the lines in order, since the third needs what the first two define:
    // sq(3) + 1 = 10. The last line is incomplete, to reach the failing outcome.
    for (const char* line : {"a := 3", "sq(t) := t * t", "sq(a) + 1", "# a comment", "1 +"}) {
        // The printf below reads exactly five outcomes by index, so a line added to or taken from
        // the list must change it too.
        outcomes.push_back(static_cast<int>(calculator.Run(line, &value, &reason)));
    }
    double half = 0;
    std::string unused;
    const bool computed = calculator.Compute("ans / 2", &half, &unused);
    std::printf("Calculator %d %d %d %d %d %.20g [%s] %d %.20g %.20g %d\n", outcomes[0],
                outcomes[1], outcomes[2], outcomes[3], outcomes[4], value, reason.c_str(), computed,
                half, calculator.Answer(),
                Varnel::Math::Calculator::CallsItsFunctions("integrate('x', 'x', 0, 1)"));
}

void PrintLimits() {
    // Declared before the expression and so destroyed after it, because the limits hold only its
    // address.
    Varnel::Math::Cancellation stop;
    Varnel::Math::Limits limits;
    limits.maxTextLength = 100;
    limits.cancellation = &stop;
    Varnel::Math::Expression expression;
    expression.SetLimits(limits);
    // The cancellation stays in force for both Execute and Diagnose, until Reset lets the Execute
    // in the printf run. The text's 5 characters are far below the limit of 100, so length plays
    // no part.
    stop.Cancel();
    const double cancelled = expression.Execute("1 + 1");
    const std::string why = expression.Diagnose("1 + 1");
    stop.Reset();
    std::printf("Limits %.20g [%s] %.20g %zu %d\n", cancelled, why.c_str(),
                expression.Execute("1 + 1"), expression.GetLimits().maxTextLength,
                expression.GetLimits().cancellation == &stop);
}

} // namespace

// The order of the calls is the order of the printed lines. The status is 0 whatever the values
// are, so a wrong result shows only in the output.
int main() {
    PrintExpression();
    PrintFunction();
    PrintCompileError();
    PrintNamesIn();
    PrintCalculator();
    PrintLimits();
    return 0;
}
