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

#endif
