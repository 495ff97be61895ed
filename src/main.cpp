// varnel-calc: evaluates its first argument and prints the value with up to 20
// significant digits and no line break.
//
// Exit status 0 after printing the value (or "Add arguments" when no argument is
// given); 1 when the text does not compile, faults while it runs, or the process runs
// out of memory, with one line on standard error and nothing on standard output.
#include "Expression.h"

#include <exception>
#include <iostream>
#include <string>

namespace {

int Fail(const std::string& reason) {
    std::cerr << "varnel-calc: " << reason << '\n';
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    Varnel::Math::Expression expression;
    if (argc <= 1) {
        std::cout << "Add arguments" << std::flush;
        return 0;
    }
    try {
        double result = 0.0;
        if (!expression.Compute(argv[1], &result))
            return Fail(expression.Diagnose(argv[1]));
        std::cout.precision(20);
        std::cout << result << std::flush;
        if (!std::cout)
            return Fail("cannot write the result to standard output");
        return 0;
    } catch (const std::bad_alloc&) {
        return Fail("out of memory");
    } catch (const std::exception& e) {
        return Fail(e.what());
    } catch (...) {
        return Fail("unexpected error");
    }
}
