// Calls from bytecode and compiled code: the extension link and the entry
// compiled code calls built-ins through.
#pragma once
#include <cstdint>

#include "foundation/profile_sections.h"
#include "value/abi/function_registry.h"

class CCode;
class CInstance;
class ZRObjectBase;
struct RValue;

// Extension functions (ids from 500000) are called through this link, which
// the extension module installs: (index, argument count, arguments, result).
// Without it such a call is an interpreter error.
using VMExtensionCall = void (*)(int32_t index, int32_t argc, RValue* args, RValue* result);
extern VMExtensionCall g_VMExtensionCall;

// Compiled code's built-in call: the result is released and made undefined,
// the routine called with bitwise copies of the arguments (which stay owned
// by the caller). An index outside the registry calls nothing.
RValue* CallBuiltinByIndex(CInstance* self, CInstance* other, RValue* result, int argc, int index, RValue** args);

// A new Locals object sized for the code's own locals.
ZRObjectBase* VM_CreateLocalsForCall(CCode* code);

struct VMExecContext;
// Call of a function value ("callv"): the callee on top of the stack, the
// this value below it, then the arguments.
uint8_t* VM_CallFunctionValue(int32_t argc, uint8_t* sp, VMExecContext* ctx);
// The script call of a Call instruction: the script of that index with argc
// arguments at sp (VM_CallScriptById without the instruction word).
uint8_t* VM_CallScriptIndex(int32_t index, int32_t argc, uint8_t* sp, VMExecContext* ctx);
// The built-in call of a Call instruction: built-in `id` with argc arguments
// at sp; returns the stack pointer with the result pushed in their place.
uint8_t* VM_CallBuiltinAt(int32_t id, int32_t argc, uint8_t* sp, VMExecContext* ctx);
// The same, for a caller that has seen the stack hold the arguments. A
// built-in's short form, where it has one, is tried first.
uint8_t* VM_CallBuiltinFitting(int32_t id, int32_t argc, uint8_t* sp, VMExecContext* ctx);
// The same without the short form: the routine's call (for a caller that
// has tried the short form itself).
uint8_t* VM_CallBuiltinRoutine(int32_t id, int32_t argc, uint8_t* sp, VMExecContext* ctx);
// The short form of built-in `id` for a call with argc arguments, profiled
// or not (as the table holds it while g_FunctionsSerial stands).
inline BuiltinDirect VM_ShortFormOfEntry(int32_t id, int32_t argc) {
    if (static_cast<uint32_t>(id) >= static_cast<uint32_t>(the_numb) || argc <= 0) return nullptr;
    const SFunctionEntry& entry = the_functions[id];
    return entry.argc < 0 || argc == entry.argc ? entry.direct : nullptr;
}
// The short form a call of built-in `id` with argc arguments takes, or
// null: a built-in that has one, called with at least one argument and
// exactly the arguments it declares (more are the routine's to ignore and
// the call's to release), and not in a profiled run (which counts every
// call, as the routine's call does).
inline BuiltinDirect VM_ShortFormOf(int32_t id, int32_t argc) {
    return g_ProfilingActive ? nullptr : VM_ShortFormOfEntry(id, argc);
}
// False, with the error raised, when a call's arguments (bytes at sp) reach
// past the end of the stack.
bool VM_ArgumentsFit(VMExecContext* ctx, const uint8_t* sp, int64_t bytes);
