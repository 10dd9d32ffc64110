// Which debugger expressions are run at all. The interpreter trusts its
// bytecode to keep its stack straight (every pop finds the type its
// instruction declares); an expression from the network is run only when a
// walk over its instructions shows that it does: the plain forms of push,
// conversion, arithmetic, comparison, forward branches, calls of known
// functions and returns, with every entry's type followed. Anything else
// is refused and the watch reads "Unable to evaluate".
#pragma once
#include <cstdint>

bool Debug_ExpressionIsSafe(const uint8_t* code, int32_t length, uint32_t stringCount);
