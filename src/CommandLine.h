// SPDX-License-Identifier: MIT
// varnel-calc's command line: which of its few option words come before the expression,
// and the texts that --help and --version print. It knows nothing of the engine.
//
// Only exact words are options, and each of them fails to compile as an expression, so
// every text that evaluates keeps its meaning ("-1", "--1", "-x" and "-(2)" are
// expressions). Options are read up to the first argument that is not one; that argument
// and any after it, joined by single spaces, are the expression. "-" and "-i" read their
// expressions from lines, so only options may follow them.
#ifndef VARNEL_MATH_COMMAND_LINE_H
#define VARNEL_MATH_COMMAND_LINE_H

#include <cstddef>
#include <string>

namespace Varnel {
namespace Math {
namespace cli {

enum class Action {
    AskForArguments, // no expression given
    EvaluateOne,     // evaluate `expression` and print it without a line break
    EvaluateLines,   // "-": evaluate every line of standard input
    Interact,        // "-i" or "--interactive": a prompt on the terminal
    ShowHelp,        // "--help" or "-h"
    ShowVersion,     // "--version"
    Refuse,          // an option with a value it cannot take; `error` says why
};

struct Invocation {
    Action action = Action::AskForArguments;
    std::string expression;          // set for EvaluateOne: the arguments joined
    const char* firstWord = nullptr; // the first of them
    int digits = 0;                  // "--digits=N" (1 to 20); 0 when not given
    bool shortest = false;           // "--shortest" (after any --digits)
    int base = 10;                   // "--base=2|8|16"
    bool degrees = false;            // "--degrees": angles in degrees
    int precision = 0;               // "--precision=DIGITS" (1 to 1000); 0 when not given
    double timeoutSeconds = 0;       // "--timeout=SECONDS"; 0 when not given
    std::size_t maxVectorSize = 0;   // "--max-vector-size=N"; 0 when not given
    std::size_t maxStringLength = 0; // "--max-string-length=N"; 0 when not given
    std::string error;               // set for Refuse
};

// Reads argv[1] onwards. "--" ends the options: the argument after it is the expression
// even when it is an option word ("-" still means standard input). "--timeout=SECONDS"
// (a number above 0), "--max-vector-size=N" and "--max-string-length=N" (whole numbers
// above 0) may come before the expression or "-"; like the other option words, no text
// that begins with one of them compiles as an expression.
Invocation ParseArguments(int argc, char** argv);

// True for an argument that ParseArguments takes as an option or as "-" when it comes
// first, so that a caller who means it as an expression can put "--" before it.
bool IsOptionWord(const char* argument);

// True when a text that failed as an expression was most likely meant as an option: it
// starts with "--" and a letter, or is "-v" or "-V".
bool LooksLikeOption(const char* argument);

// The value as the options ask: digits significant digits ("%.*g"), or the shortest text
// that reads back to the same double when shortest is set, or "%.20g" when neither is; a
// finite integral value, of any size, exactly in the base (with 0b, 0o or 0x, and a minus
// sign for a negative value or -0) when it is not 10.
std::string FormatValue(double value, int digits, bool shortest, int base);

// The whole program: reads the arguments, evaluates and prints; returns the exit status.
// main() calls it, and so do the tests and the fuzz target.
int Run(int argc, char** argv);

// What --help and --version print, each ending in a line break.
const char* UsageText();
const char* VersionText();

} // namespace cli
} // namespace Math
} // namespace Varnel

#endif
