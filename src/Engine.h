// SPDX-License-Identifier: MIT
// The engine: the one file of the library that includes exprtk.hpp. Every unit that runs
// the engine, and every header that uses it, reads it through here; a unit reaches it
// through CompiledText.h for doubles and JetEngine.h for numbers that carry derivatives
// (which declares what the engine must see first, so it comes first).
//
// The engine is the build tree's copy of exprtk.hpp with the patch series of
// cmake/exprtk-patches applied: the faults that let a text write outside a vector, free a
// node twice or read a null pointer are mended there, where they are. String ranges with
// a computed start or end are checked when they are evaluated instead of reading or
// writing past the string.
#ifndef VARNEL_MATH_ENGINE_H
#define VARNEL_MATH_ENGINE_H

#define exprtk_enable_range_runtime_checks
#include <exprtk.hpp>

// The engine's classes on a number type T: its expression and its parser (for doubles its
// symbol table and function compositor too, whose every member compiles for doubles only).
// Where a type's engine is split in two units, they are instantiated once, in the unit
// that instantiates them (VARNEL_ENGINE_CLASSES(, T)), src/ExpressionEngine.cpp for
// doubles, and every other unit declares them (VARNEL_ENGINE_CLASSES(extern, T)) and so
// compiles only what it inlines of them: the compile of a text, and the nodes of its tree,
// are built in the classes' own unit, which compiles in parallel with the units that use
// them. Doubles are declared here; a number type of our own would be declared at the end of
// its adaptor header, once its functions are (the engine on Jets is one unit and declares
// nothing). A unit that wants its own copy of the engine (the benchmarks' bare engine)
// defines VARNEL_ENGINE_OWN_COPY first.
#define VARNEL_ENGINE_CLASSES(KEYWORD, T)                                                          \
    KEYWORD template class exprtk::expression<T>;                                                  \
    KEYWORD template class exprtk::parser<T>

#ifndef VARNEL_ENGINE_OWN_COPY
VARNEL_ENGINE_CLASSES(extern, double);
extern template class exprtk::symbol_table<double>;
extern template class exprtk::function_compositor<double>;
#endif

#endif
