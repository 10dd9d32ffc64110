/*
 * Holds the chain's anchor, null until something sets it.
 */
#include "code/call_stack.h"

CallStackFrame** g_ppCallStackAnchor = nullptr;
