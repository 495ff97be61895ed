// SPDX-License-Identifier: MIT
// The engine on Jets, its first half: the engine's symbol table, expression, parser and
// function compositor instantiated for Jet (JetEngine.h), and with them every node of a
// compiled tree and its evaluation on Jets. The other half is src/ExactDerivatives.cpp
// (ExactText and the exact derivatives), which declares these classes instead of
// instantiating them. The two compile in parallel; no other unit of the library
// instantiates the engine on Jets.
#include "JetEngine.h"

VARNEL_ENGINE_CLASSES(, Varnel::Math::Jet);
