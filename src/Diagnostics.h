// SPDX-License-Identifier: MIT
// The one line that tells a user why a text did not compile. The engine's own messages
// are kept, with the position appended, except for a few common mistakes where they
// mislead ("7 mod 3" is reported as "instead got: '*'", though the text holds no '*');
// those become a sentence saying what to write instead, with the engine's code (such as
// ERR234) kept at the end so that it can still be searched for.
//
// This unit does not include the engine: it works on the engine's diagnostic text, the
// position of the offending token and the expression text.
#ifndef VARNEL_MATH_DIAGNOSTICS_H
#define VARNEL_MATH_DIAGNOSTICS_H

#include <cstddef>
#include <string>

namespace Varnel {
namespace Math {
namespace detail {

// engineDiagnostic is the engine's message ("ERR234 - Undefined symbol: 'e'"); position
// is the 0-based offset of the token it concerns in expressionText, or npos (or any
// offset past the text) when there is none. Returns one line: control characters that
// the engine echoes from the text, a line break in a string say, are written as escapes
// such as \n. Positions in the line count from 1.
std::string DescribeCompileError(const std::string& expressionText,
                                 const std::string& engineDiagnostic, std::size_t position);

// Text from a user made fit for a one-line message: control characters and bytes that are
// not part of a whole UTF-8 character become escapes a reader can see.
std::string EscapeForMessage(const std::string& text);

} // namespace detail
} // namespace Math
} // namespace Varnel

#endif
