// Script exceptions in the interpreter: the handler records that try hooks
// push on frames, the search for the handler of a thrown value through the
// frames of every running context, and what a run does when it sees an
// exception travelling.
#pragma once
#include <cstdint>

#include "vm/interpreter/vm_context.h"

// Gives the script runtime the try hooks and the handler search.
struct JSExceptionLinks;
void VM_LinkExceptions(JSExceptionLinks& links);
// Called by the loops after a handler while an exception travels: in the
// context that catches it, pops the frames above the handler's, resets the
// stack to the try's depth, restores self and other, pushes the exception and
// continues at the handler (true, *sp moved). Any other context pops all its
// frames and ends its run (false).
bool VM_TakeException(VMExecContext* ctx, uint8_t** sp);
// Forgets a catch recorded for a context that ends.
void VM_ForgetCatchOf(const VMExecContext* ctx);
// Gives the script runtime the interpreter's calls of function objects'
// scripts, script names and argument counts, and closures' locals.
struct JSRuntimeLinks;
void VM_LinkScriptRuntime(JSRuntimeLinks& links);
