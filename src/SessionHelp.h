// SPDX-License-Identifier: MIT
// The help of varnel-calc's lines ("-" and "-i"): the line help prints a summary of the
// language's operators, functions and constants, the calculator's functions and the
// session's commands, in fewer than 24 lines; help NAME prints one entry of one or two
// lines. It knows nothing of the engine.
#ifndef VARNEL_MATH_SESSION_HELP_H
#define VARNEL_MATH_SESSION_HELP_H

#include <string>

namespace Varnel {
namespace Math {
namespace cli {

// The summary, ending in a line break.
const char* HelpSummary();

// The entry for name (an operator such as "^" or "<=", or a function, constant or command,
// letter case ignored), ending in a line break; false where there is none.
bool HelpEntry(const std::string& name, std::string* entry);

} // namespace cli
} // namespace Math
} // namespace Varnel

#endif
