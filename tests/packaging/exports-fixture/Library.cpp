// SPDX-License-Identifier: MIT
// A shared library that exports what Marks.h marks, and beside it what nothing marks: a
// class of the namespace, a global function. Compiled with default visibility, as the
// library would be if its hidden visibility were lost.
#include <stdexcept>

namespace Varnel {
namespace Math {

class Widget {
public:
    int Get() const;
};
int Widget::Get() const {
    return 1;
}

class Internal {
public:
    static int Get();
};
int Internal::Get() {
    return 2;
}

// Its member is exported, its typeinfo (the class's visibility) is not.
class __attribute__((visibility("hidden"))) Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    __attribute__((visibility("default"))) int Code() const;
};
int Failure::Code() const {
    return 3;
}
void Throw() {
    throw Failure("failed");
}

} // namespace Math
} // namespace Varnel

int Entry(int value) {
    return value;
}
int Stray(int value) {
    return value + 1;
}
