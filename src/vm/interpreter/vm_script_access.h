// The object targets of push and pop: a script object's property (-9), a
// computed member (-10), the global scope chain (-11), the Locals' scope
// chain (-12) and arguments of enclosing calls (-13). Errors of the object
// world are thrown as script exceptions.
#pragma once
#include <cstdint>

#include "vm/interpreter/vm_context.h"
#include "vm/interpreter/vm_variables.h"

struct RValue;

// -9. The result is a counted value (undefined when the property is absent).
void VM_ObjectPropertyRead(VMExecContext* ctx, const RValue& container, const VMVarRef& ref, RValue* result);
// False when the store failed. In delete mode the bool result is pushed.
bool VM_ObjectPropertyWrite(VMExecContext* ctx, const RValue& container, const VMVarRef& ref, RValue* value,
                            bool deleteMode, uint8_t** sp);
// -10.
void VM_MemberRead(VMExecContext* ctx, const RValue& container, const RValue& key, const VMVarRef& ref,
                   RValue* result);
bool VM_MemberWrite(VMExecContext* ctx, RValue* container, const RValue& key, const VMVarRef& ref, RValue* value,
                    bool deleteMode, uint8_t** sp);

// -11: the chain from the global scope through each enclosing scope.
bool Variable_Scope_GetValue(int32_t id, int32_t arrayIndex, RValue* result);
void Variable_Scope_SetValue(int32_t id, int32_t arrayIndex, RValue* value);
bool Variable_Scope_Delete(int32_t id, int32_t arrayIndex);

// -12: the Locals, then each enclosing scope.
bool VM_LocalScopeRead(VMExecContext* ctx, int32_t id, int32_t arrayIndex, RValue* result);
bool VM_LocalScopeWrite(VMExecContext* ctx, int32_t id, int32_t arrayIndex, RValue* value);
bool VM_LocalScopeDelete(VMExecContext* ctx, int32_t id);

// -13: id bits 0-7 the argument, bits 8-15 the scope depth.
bool VM_ArgumentRead(VMExecContext* ctx, int32_t id, RValue* result);
bool VM_ArgumentWrite(VMExecContext* ctx, int32_t id, RValue* value);
