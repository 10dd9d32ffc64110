/*
 * Gives the game's units their way to variables, array elements and built-in functions by turning
 * table entries and slots into the runtime's own calls. Reads fill a value the caller owns, while
 * the slot functions hand out the variable's storage itself. Calls to built-ins pass through
 * CallFn, which the forwarding helper wraps with a temporary for the answer.
 */
#include "game/unit_form.h"

#include "value/abi/runtime_error.h"
#include "value/ds/value_compare.h"
#include "value/script_object.h"
#include "vm/compiled_code_record.h"
#include "vm/interpreter/vm_call.h"
#include "vm/variable_access.h"

int32_t UnitCompare(RValue* a, RValue* b) { return RValue_Compare(a, b, g_MathEpsilon); }

RValue* GlobalSlot(int32_t slot) { return Variable_SlotRef(g_pGlobalObject, slot); }
// The pointer leads to the variable itself, not to a copy, so units also pass it as the
// destination of a call, as open_savefile does with its file handle.
RValue* InstanceSlot(CInstance* holder, int32_t slot) { return Variable_SlotRef(AsObject(holder), slot); }

void GetBuiltin(CInstance* self, GameVariable var, RValue* out, int32_t index) {
    Variable_GetValue_Direct(self, GameVariableId(var), index, out);
}

void SetBuiltin(CInstance* self, GameVariable var, RValue* value, int32_t index) {
    Variable_SetValue_Direct(self, GameVariableId(var), index, value);
}

void SetBuiltinReal(CInstance* self, GameVariable var, double d, int32_t index) {
    // A plain RValue is enough here: a real owns nothing, so there is nothing to release
    // afterwards.
    RValue v = RValue_Real(d);
    Variable_SetValue_Direct(self, GameVariableId(var), index, &v);
}

void IncBuiltin(CInstance* self, GameVariable var) {
    UValue v;
    GetBuiltin(self, var, &v);
    switch (v.kind & KIND_MASK) {
    case KIND_REAL:
    case KIND_BOOL:
        // Only the number changes, not the kind: a bool holding 1.0 is written back as a bool
        // holding 2.0.
        v.val += 1.0;
        break;
    case KIND_INT32:
        // Adding as unsigned makes 2147483647 wrap to -2147483648 instead of being a signed
        // overflow, which is undefined in C++.
        v.v32 = static_cast<int32_t>(static_cast<uint32_t>(v.v32) + 1u);
        break;
    case KIND_INT64:
        v.v64 = static_cast<int64_t>(static_cast<uint64_t>(v.v64) + 1u);
        break;
    case KIND_STRING:
        RuntimeError("unable to add a number to string");
        break;
    default:
        break;
    }
    // The sum was made on a copy, so it must be stored; kinds left unchanged above are written
    // back too.
    SetBuiltin(self, var, &v);
}

bool OsTypeIs(CInstance* self, int32_t n) {
    UValue os;
    GetBuiltin(self, BV_os_type, &os);
    return EqI(&os, n);
}

void GetTargetBuiltin(int32_t target, GameVariable var, RValue* out, int32_t index) {
    Variable_GetValue_Target(target, GameVariableId(var), index, out);
}

void SetTargetBuiltin(int32_t target, GameVariable var, RValue* value, int32_t index) {
    Variable_SetValue_Target(target, GameVariableId(var), index, value);
}

void GetTargetSlot(int32_t target, int32_t slot, RValue* out, int32_t index) {
    Variable_GetSlot_Target(target, slot, index, out);
}

void SetTargetSlot(int32_t target, int32_t slot, RValue* value, int32_t index) {
    Variable_SetSlot_Target(target, slot, index, value);
}

RValue* ElementRead(UValue& tmp, RValue* array, double index) {
    RValue* element = ValueArrayElement(array, SaturateInt32(index));
    // With no element, tmp keeps what it held before, and the second test avoids assigning tmp to
    // itself. The returned pointer is tmp in each case, so it lasts only as long as the caller's
    // tmp.
    if (element != nullptr && element != &tmp) ValueAssign(&tmp, element);
    return &tmp;
}

void ElementWrite(RValue* array, double index, RValue* value) {
    RValue* element = Array_ElementForWrite(array, SaturateInt32(index));
    // Without an element to write to, the value is dropped.
    if (element != nullptr) ValueAssign(element, value);
}

void ElementWriteReal(RValue* array, double index, double d) {
    RValue v = RValue_Real(d);
    ElementWrite(array, index, &v);
}

RValue* CallFn(CInstance* self, CInstance* other, RValue* result, GameFunction fn, int argc, RValue** args) {
    // argc leaves out the closing nullptr that Fn appends to its array.
    return CallBuiltinByIndex(self, other, result, argc, GameFunctionIndex(fn), args);
}

RValue& ForwardToBuiltin(CInstance* self, CInstance* other, RValue& result, GameFunction fn, int argc, RValue** args) {
    // The answer lands in a temporary first, so if the call throws, result is untouched and the
    // temporary is still released.
    UValue answer;
    CallFn(self, other, &answer, fn, argc, args);
    ValueAssign(&result, &answer);
    return result;
}
