// The object that holds the local variables of one call.
#pragma once

class ZRObjectBase;

// A new "Locals" script object for that many variables, all unset, with no
// slots allocated up front and no prototype.
ZRObjectBase* VM_CreateLocals(int variableCount);
