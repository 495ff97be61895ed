// SPDX-License-Identifier: MIT
// The declarations the exports check reads for its fixture library (Library.cpp).
#include <stdexcept>

namespace Varnel {
namespace Math {

class VARNEL_API Widget {
public:
    int Get() const;
};

// Marked, but the library defines nothing of it.
class VARNEL_API Absent {
public:
    int Get() const;
};

// An exception type whose typeinfo the library keeps hidden.
class VARNEL_API Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    int Code() const;
};

VARNEL_API void Throw();

} // namespace Math
} // namespace Varnel

VARNEL_API int Entry(int value);
