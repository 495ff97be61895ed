// SPDX-License-Identifier: MIT
// The engine on doubles is two units, which compile in parallel: src/ExpressionEngine.cpp
// instantiates the engine's classes (Engine.h: the compile of a text and the nodes of its
// tree), and this one, which declares them and compiles what the library does with them:
//   - Expression's members (below) and GlobalExpressionFunctionIn;
//   - the templates of ExpressionTemplates.h, instantiated for double at the end, and
//     CompiledText (CompiledText.h), which makes every compile on doubles;
//   - every definition of Function.h (Function-inl.h): Function, its engine, CompileError,
//     UserFunctions and NamesIn, with Function's fast path, the engine's compiled tree run
//     as a register program (FastPath-inl.h, with its translator and kernels,
//     FastPathTranslator-inl.h and FastPathKernels-inl.h, and the switch that turns it off,
//     EngineOnly.h), over the library's threads (ThreadPool.h, whose pool ThreadPool.cpp
//     compiles); its exact derivatives call the engine on Jets (ExactDerivatives.h),
//     which src/ExactDerivatives.cpp compiles;
//   - Calculator's members and its engine (Calculator-inl.h).
#include "Expression.h"

#include "ExpressionTemplates.h"
// Function's and Calculator's definitions: compiled here, on the engine's classes of
// src/ExpressionEngine.cpp.
#include "Calculator-inl.h"
#include "FastPath-inl.h"
#include "Function-inl.h"

namespace Varnel {
namespace Math {

// Each operation works on its own copies of the scalar arguments, so the templates may
// bind and move them as engine variables without touching the caller's storage.

Expression::Expression() : reserved_(false) {}

Expression::~Expression() = default;

void Expression::SetLimits(const Limits& limits) {
    limits_ = limits;
}

const Limits& Expression::GetLimits() const {
    return limits_;
}

double Expression::Execute(const std::string& expressionText) {
    TemplateContainer container(limits_);
    return container.ExecuteOpen<double>(expressionText);
}

double Expression::Execute(const std::string& expressionText, double variableValue,
                           const std::string& variableName) {
    TemplateContainer container(limits_);
    return container.ExecuteExpression<double>(expressionText, variableValue, variableName);
}

double Expression::Execute(const std::string& expressionText,
                           const std::map<std::string, double>& variables) {
    TemplateContainer container(limits_);
    return container.ExecuteExpressionMulti<double>(expressionText, variables);
}

double Expression::Derivative(const std::string& expressionText, double variableValue,
                              const std::string& variableName,
                              const std::map<std::string, double>& variables) {
    TemplateContainer container(limits_);
    return container.ExecuteExpressionDerivative<double>(expressionText, variableValue,
                                                         variableName, variables);
}

double Expression::DerivativeSecond(const std::string& expressionText, double variableValue,
                                    const std::string& variableName,
                                    const std::map<std::string, double>& variables) {
    TemplateContainer container(limits_);
    return container.ExecuteExpressionSecondDerivative<double>(expressionText, variableValue,
                                                               variableName, variables);
}

double Expression::DerivativeThird(const std::string& expressionText, double variableValue,
                                   const std::string& variableName,
                                   const std::map<std::string, double>& variables) {
    TemplateContainer container(limits_);
    return container.ExecuteExpressionThirdDerivative<double>(expressionText, variableValue,
                                                              variableName, variables);
}

double Expression::Integrate(const std::string& expressionText, double variableValue,
                             const std::string& variableName, double lowerBound, double upperBound,
                             const std::map<std::string, double>& variables) {
    TemplateContainer container(limits_);
    return container.ExecuteExpressionIntegrate<double>(expressionText, variableValue, variableName,
                                                        lowerBound, upperBound, variables);
}

bool Expression::Compute(const std::string& expressionText, double* result) {
    TemplateContainer container(limits_);
    return result != nullptr && container.ExecuteExpressionCompute<double>(expressionText, *result);
}

bool Expression::Compute(const std::string& expressionText, double x, double* result) {
    TemplateContainer container(limits_);
    return result != nullptr &&
           container.ExecuteExpressionCompute<double>(expressionText, x, *result);
}

bool Expression::Compute(const std::string& expressionText, double x, double y, double* result) {
    TemplateContainer container(limits_);
    return result != nullptr &&
           container.ExecuteExpressionCompute<double>(expressionText, x, y, *result);
}

bool Expression::Compute(const std::string& expressionText, double x, double y, double z,
                         double* result) {
    TemplateContainer container(limits_);
    return result != nullptr &&
           container.ExecuteExpressionCompute<double>(expressionText, x, y, z, *result);
}

bool Expression::Compute(const std::string& expressionText, double* result, std::string* reason) {
    std::string why;
    bool computed = false;
    if (result == nullptr) {
        why = "no place for the result (a null pointer)";
    } else {
        TemplateContainer container(limits_);
        computed = container.ExecuteCompute<double>(expressionText, *result, &why);
    }
    if (reason != nullptr)
        *reason = std::move(why);
    return computed;
}

std::string Expression::Diagnose(const std::string& expressionText) {
    TemplateContainer container(limits_);
    return container.ExecuteDiagnose<double>(expressionText);
}

} // namespace Math
} // namespace Varnel

// The record is copied whole before the mode is looked at, so the evaluation never reads
// the caller's record again and a caller may change it between calls.
double GlobalExpressionFunctionIn(double variableValue, void* parameters) {
    if (parameters == nullptr)
        return std::numeric_limits<double>::quiet_NaN();
    const GlobalExpressionStruct record = *static_cast<const GlobalExpressionStruct*>(parameters);
    double value = variableValue;
    Varnel::Math::TemplateContainer container;
    if (record.mode == 1)
        return container.ExecuteExpression<double>(record.expressionText, value,
                                                   record.variableName);
    if (record.mode == 2)
        return container.ExecuteExpressionMulti<double>(record.expressionText, record.variables);
    return container.ExecuteOpen<double>(record.expressionText);
}

// The templates exist for double only.
namespace Varnel {
namespace Math {
using Map = std::map<std::string, double>;
template double TemplateContainer::ExecuteOpen<double>(const std::string&);
template double TemplateContainer::ExecuteExpression<double>(const std::string&, double&,
                                                             const std::string&);
template double TemplateContainer::ExecuteExpressionMulti<double>(const std::string&, const Map&);
template double TemplateContainer::ExecuteExpressionDerivative<double>(const std::string&, double&,
                                                                       const std::string&,
                                                                       const Map&);
template double TemplateContainer::ExecuteExpressionSecondDerivative<double>(const std::string&,
                                                                             double&,
                                                                             const std::string&,
                                                                             const Map&);
template double TemplateContainer::ExecuteExpressionThirdDerivative<double>(const std::string&,
                                                                            double&,
                                                                            const std::string&,
                                                                            const Map&);
template double TemplateContainer::ExecuteExpressionIntegrate<double>(const std::string&, double&,
                                                                      const std::string&,
                                                                      const double&, const double&,
                                                                      const Map&);
template bool TemplateContainer::ExecuteExpressionCompute<double>(const std::string&, double&);
template bool TemplateContainer::ExecuteExpressionCompute<double>(const std::string&, const double&,
                                                                  double&);
template bool TemplateContainer::ExecuteExpressionCompute<double>(const std::string&, const double&,
                                                                  const double&, double&);
template bool TemplateContainer::ExecuteExpressionCompute<double>(const std::string&, const double&,
                                                                  const double&, const double&,
                                                                  double&);
template std::string TemplateContainer::ExecuteDiagnose<double>(const std::string&);
template bool TemplateContainer::ExecuteCompute<double>(const std::string&, double&, std::string*);
} // namespace Math
} // namespace Varnel
