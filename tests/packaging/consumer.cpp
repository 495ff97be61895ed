// SPDX-License-Identifier: MIT
// A program outside the project, built against the library the way a user builds it.
#include <varnel/Expression.h>
#include <varnel/Function.h>

#ifdef INCLUDE_EXPRTK_HPP
#error "the public header must not bring in the engine"
#endif

#include <cstdio>

int main() {
    Varnel::Math::Expression expression;
    GlobalExpressionStruct record;
    record.expressionText = "x^2 + 1";
    record.variableName = "x";
    record.mode = 1;
    double sum = 0;
    const bool computed = expression.Compute("x + y", 1, 2, &sum);
    Varnel::Math::Function function("x^2 + y", {"x", "y"});
    function.Set("y", 1);
    std::size_t position = 0;
    try {
        Varnel::Math::Function refused("1+");
    } catch (const Varnel::Math::CompileError& error) {
        position = error.Position();
    }
    std::printf("%.20g %.20g %d %.20g %s %.20g %zu\n", expression.Execute("1/3"),
                GlobalExpressionFunctionIn(3, &record), computed, sum,
                expression.Diagnose("1+").c_str(), function(3), position);
    return 0;
}
