// SPDX-License-Identifier: MIT
// The callback entry handed to the GNU Scientific Library, and the GSL example as a user
// runs it.
#include "Expression.h"
#include "Function.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <gsl/gsl_deriv.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_integration.h>
#include <gsl/gsl_math.h>
#include <gsl/gsl_roots.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>

namespace {

using Workspace = std::unique_ptr<gsl_integration_workspace, void (*)(gsl_integration_workspace*)>;

// The workspace has room for 1000 subintervals. The integrations pass 1000 as their limit too, and
// GSL rejects a limit larger than the workspace.
Workspace NewWorkspace() {
    return Workspace(gsl_integration_workspace_alloc(1000), gsl_integration_workspace_free);
}

using Solver = std::unique_ptr<gsl_root_fsolver, void (*)(gsl_root_fsolver*)>;

// The solver has no function or bracket yet; gsl_root_fsolver_set must supply them before the
// first iteration. The deleter frees it even when a failed ASSERT returns early.
Solver NewBrentSolver() {
    return Solver(gsl_root_fsolver_alloc(gsl_root_fsolver_brent), gsl_root_fsolver_free);
}

// GSL's default error handler aborts the process. With it switched off, failures come back as
// status codes, which the tests can check.
class Gsl : public ::testing::Test {
protected:
    void SetUp() override { previous_ = gsl_set_error_handler_off(); }
    // The handler is global to the process, so the earlier one is put back for whatever runs next.
    void TearDown() override { gsl_set_error_handler(previous_); }

private:
    gsl_error_handler_t* previous_ = nullptr;
};

// The example runs as a program of its own and its output is compared character by character, so a
// change in spacing, in printed digits or in the evaluation and iteration counts fails the test.
TEST_F(Gsl, ExamplePrintsItsResults) {
    const Outcome run = RunProgram(VARNEL_GSL_EXAMPLE, {});
    EXPECT_EQ("QAGS  exp(-x^2) from 0 to 1    0.746824132812   estimated error 8.3e-15  "
              "sqrt(pi)/2*erf(1) = 0.746824132812\n"
              "QAGS  the same on a Function   0.746824132812   estimated error 8.3e-15  "
              "21 evaluations, one compile\n"
              "QAGI  exp(-x^2) over the line  1.77245385091    estimated error 1.0e-12  "
              "sqrt(pi) = 1.77245385091\n"
              "deriv x^2 at 1e6               2000000          estimated error 1.8e-03  "
              "Derivative gives 2001953.125\n"
              "Brent x^2-2 in [0, 2]          1.41421356237    7 iterations             "
              "sqrt(2) = 1.41421356237\n",
              run.out);
    EXPECT_EQ("", run.err);
    EXPECT_EQ(0, run.status);
}

// Adaptive integration reaches the requested accuracy, also where the integrand is
// singular at an end of the interval, and its error estimate holds.
TEST_F(Gsl, AdaptiveIntegration) {
    // 1/sqrt(x) and log(x) are unbounded at 0, yet their integrals are finite: 2 and -1. QAGS
    // samples only inside the interval, so the texts are not evaluated at 0 itself.
    const struct {
        const char* text;
        double lowerBound;
        double upperBound;
        double exact;
    } cases[] = {
        {"exp(-x^2)", 0, 1, std::sqrt(M_PI) / 2 * std::erf(1.0)},
        {"1/sqrt(x)", 0, 1, 2},
        {"log(x)", 0, 1, -1},
        {"sin(x)^2", 0, 2 * M_PI, M_PI},
    };
    Workspace workspace = NewWorkspace();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        GlobalExpressionStruct record{c.text, "x", {}, 1};
        gsl_function f = {&GlobalExpressionFunctionIn, &record};
        double value = 0, error = 0;
        // The absolute tolerance is 0, so the relative one, 1e-10, alone decides when to stop.
        ASSERT_EQ(GSL_SUCCESS, gsl_integration_qags(&f, c.lowerBound, c.upperBound, 0, 1e-10, 1000,
                                                    workspace.get(), &value, &error));
        EXPECT_LE(error, 1e-10 * std::fabs(c.exact));
        // The estimated error serves as the tolerance. The floor of 1e-15 keeps a tiny estimate
        // from demanding more than double rounding allows.
        EXPECT_NEAR(c.exact, value, std::fmax(error, 1e-15));
    }
}

TEST_F(Gsl, InfiniteIntervals) {
    Workspace workspace = NewWorkspace();
    GlobalExpressionStruct record{"exp(-x^2)", "x", {}, 1};
    gsl_function f = {&GlobalExpressionFunctionIn, &record};
    double value = 0, error = 0;
    ASSERT_EQ(GSL_SUCCESS,
              gsl_integration_qagi(&f, 0, 1e-12, 1000, workspace.get(), &value, &error));
    EXPECT_NEAR(std::sqrt(M_PI), value, std::fmax(error, 1e-15));
    EXPECT_LE(error, 1e-12 * std::sqrt(M_PI));

    // The gsl_function holds a pointer to the record, so replacing the text here is enough for the
    // next integration to use it.
    record.expressionText = "exp(-x)";
    ASSERT_EQ(GSL_SUCCESS,
              gsl_integration_qagiu(&f, 0, 0, 1e-12, 1000, workspace.get(), &value, &error));
    EXPECT_NEAR(1, value, std::fmax(error, 1e-15));
}

TEST_F(Gsl, DerivativeWithErrorEstimate) {
    GlobalExpressionStruct record{"x^2", "x", {}, 1};
    gsl_function f = {&GlobalExpressionFunctionIn, &record};
    double value = 0, error = 0;
    // For x^2 a central difference has no truncation error, so only rounding remains. Near 1e12
    // adjacent doubles are about 1.2e-4 apart, which is why the bound below is 1e-2 and not
    // something much smaller.
    ASSERT_EQ(GSL_SUCCESS, gsl_deriv_central(&f, 1e6, 1, &value, &error));
    EXPECT_NEAR(2e6, value, error);
    EXPECT_LT(error, 1e-2);

    record.expressionText = "sin(x)";
    ASSERT_EQ(GSL_SUCCESS, gsl_deriv_central(&f, 1, 1e-3, &value, &error));
    EXPECT_NEAR(std::cos(1.0), value, error);
    EXPECT_LT(error, 1e-9);
}

TEST_F(Gsl, BrentRoot) {
    GlobalExpressionStruct record{"x^2-2", "x", {}, 1};
    gsl_function f = {&GlobalExpressionFunctionIn, &record};
    Solver solver = NewBrentSolver();
    // Brent's method needs a sign change across the bracket: the function is -2 at 0 and 2 at 2.
    ASSERT_EQ(GSL_SUCCESS, gsl_root_fsolver_set(solver.get(), &f, 0, 2));
    int status = GSL_CONTINUE;
    // The cap of 100 keeps a solver that does not converge from looping forever; the status check
    // after the loop tells that case from success.
    for (int i = 0; i < 100 && status == GSL_CONTINUE; ++i) {
        ASSERT_EQ(GSL_SUCCESS, gsl_root_fsolver_iterate(solver.get()));
        // The test reports GSL_CONTINUE until the bracket is narrow enough relative to the root,
        // with no absolute allowance.
        status = gsl_root_test_interval(gsl_root_fsolver_x_lower(solver.get()),
                                        gsl_root_fsolver_x_upper(solver.get()), 0, 1e-12);
    }
    ASSERT_EQ(GSL_SUCCESS, status);
    EXPECT_NEAR(std::sqrt(2.0), gsl_root_fsolver_root(solver.get()), 1e-12);
}

// The many calls of an integration leave the record as it was.
TEST_F(Gsl, RecordUnchangedByARun) {
    // The text does not use a; it is there so that the map compared at the end has an entry that
    // could be lost or altered.
    const GlobalExpressionStruct before{"2*exp(-x^2)", "x", {{"a", 2}}, 1};
    GlobalExpressionStruct record = before;
    gsl_function f = {&GlobalExpressionFunctionIn, &record};
    Workspace workspace = NewWorkspace();
    double value = 0, error = 0;
    ASSERT_EQ(GSL_SUCCESS,
              gsl_integration_qagi(&f, 0, 1e-12, 1000, workspace.get(), &value, &error));
    EXPECT_NEAR(2 * std::sqrt(M_PI), value, std::fmax(error, 1e-15));
    EXPECT_EQ(before.expressionText, record.expressionText);
    EXPECT_EQ(before.variableName, record.variableName);
    EXPECT_EQ(before.variables, record.variables);
    EXPECT_EQ(before.mode, record.mode);
}

// A text that does not compile makes every value a quiet NaN. GSL does not always say so:
// the root solver refuses the function, but the derivative reports success with a NaN.
TEST_F(Gsl, TextThatDoesNotCompile) {
    GlobalExpressionStruct record{"x^2-", "x", {}, 1};
    gsl_function f = {&GlobalExpressionFunctionIn, &record};
    Solver solver = NewBrentSolver();
    // Setting the solver evaluates both ends of the bracket, so the NaN is noticed before any
    // iteration.
    EXPECT_EQ(GSL_EBADFUNC, gsl_root_fsolver_set(solver.get(), &f, 0, 2));
    double value = 0, error = 0;
    gsl_deriv_central(&f, 1, 1e-3, &value, &error);
    EXPECT_TRUE(std::isnan(value));
}

// Function::Callback gives GSL what the callback entry gives, from one compile.
TEST_F(Gsl, FunctionCallbackIntegratesAsTheEntryDoes) {
    Workspace workspace = NewWorkspace();
    for (const char* text : {"exp(-x^2)", "1/sqrt(x)", "x^3 - 2*x"}) {
        SCOPED_TRACE(text);
        GlobalExpressionStruct record{text, "x", {}, 1};
        gsl_function entry = {&GlobalExpressionFunctionIn, &record};
        Varnel::Math::Function function(text);
        // Only the address of the Function is stored, so the Function must outlive the
        // integration. Its text is compiled once, above, whatever the number of samples.
        gsl_function compiled = {&Varnel::Math::Function::Callback, &function};
        double expected = 0, expectedError = 0, value = 0, error = 0;
        ASSERT_EQ(GSL_SUCCESS, gsl_integration_qags(&entry, 0, 1, 0, 1e-10, 1000, workspace.get(),
                                                    &expected, &expectedError));
        ASSERT_EQ(GSL_SUCCESS, gsl_integration_qags(&compiled, 0, 1, 0, 1e-10, 1000,
                                                    workspace.get(), &value, &error));
        // fabs is needed because x^3 - 2*x integrates to 1/4 - 1 = -0.75, and a negative tolerance
        // could not be met.
        EXPECT_NEAR(expected, value, 1e-14 * std::fabs(expected));
        // The error estimate is built from small differences between nearly equal sums, so
        // rounding affects it far more than the value; hence the looser relative bound.
        EXPECT_NEAR(expectedError, error, 1e-3 * expectedError);
    }
    // A null Function is a NaN, which GSL's root solver refuses.
    gsl_function none = {&Varnel::Math::Function::Callback, nullptr};
    Solver solver = NewBrentSolver();
    EXPECT_EQ(GSL_EBADFUNC, gsl_root_fsolver_set(solver.get(), &none, 0, 2));
}

} // namespace
