// The object that holds the local variables of one call.
#pragma once

#include <cstdint>

#include "value/script_object.h"

// A new "Locals" script object for that many variables, all unset, with no
// slots allocated up front and no prototype.
ZRObjectBase* VM_CreateLocals(int variableCount);

// The interpreter's pool of Locals its calls have left, linked through
// m_pNextFree. Every slot of a pooled object's array (its whole capacity)
// is unset, so a call takes one without clearing anything.
extern ZRObjectBase* g_VMLocalsPool;
extern int g_VMLocalsPoolCount;

// VM_TakeLocals where the pool cannot serve the call at once.
ZRObjectBase* VM_TakeLocalsSlow(int variableCount);

// The Locals of the interpreter's own calls: the same object, its variables
// in a slot array (all unset) so that a call reaches them by index, taken
// from the interpreter's pool of them. Freed with VM_FreeLocals.
inline ZRObjectBase* VM_TakeLocals(int variableCount) {
    ZRObjectBase* const locals = g_VMLocalsPool;
    if (locals != nullptr && variableCount > 0 && locals->m_slotCapacity >= static_cast<uint32_t>(variableCount))
        [[likely]] {
        g_VMLocalsPool = locals->m_pNextFree;
        --g_VMLocalsPoolCount;
        locals->m_pNextFree = nullptr;
        locals->m_slotCount = static_cast<uint32_t>(variableCount);
        return locals;
    }
    return VM_TakeLocalsSlow(variableCount);
}
// A Locals object (from the pool) holding the `count` values at `slots`:
// moved (the slots left unset), or copied where the slots are a frame's
// arguments and keep their values.
ZRObjectBase* VM_LocalsFromSlots(RValue* slots, int32_t count, bool copied);
// Frees a Locals object the running code no longer keeps: one of the pool's
// goes back to it, any other is freed as any object.
void VM_FreeLocals(ZRObjectBase* locals);
// A Locals that something keeps as an object beyond its call (a function
// value's scope) enters the object table, where the collector frees it once
// nothing reaches it; the pool's Locals are outside the table until then.
void VM_KeepLocals(ZRObjectBase* locals);
// The pool's objects, for tests.
int VM_LocalsPoolCount();
// Frees the pool (the game's end: the next game starts without it).
void VM_ReleaseLocalsPool();
