// SPDX-License-Identifier: MIT
// The engine on doubles, its first half: the engine's symbol table, expression, parser and
// function compositor instantiated for double (Engine.h), and with them every node of a
// compiled tree and its evaluation. The other half is src/Expression.cpp, which compiles
// what the library does with the engine (Expression, Function with its fast path, the
// calculator) and declares these classes instead of instantiating them. The two compile in
// parallel; no other unit of the library instantiates the engine on doubles.
#include "Engine.h"

VARNEL_ENGINE_CLASSES(, double);
template class exprtk::symbol_table<double>;
template class exprtk::function_compositor<double>;
