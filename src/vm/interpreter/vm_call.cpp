// Calls: built-in functions, scripts, script_execute, extension functions and
// function values from bytecode, and built-in calls from compiled code.
#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/profile_sections.h"
#include "value/abi/call_stack.h"
#include "value/abi/function_registry.h"
#include "value/abi/runtime_error.h"
#include "vm/script.h"
#include "vm/variable_access.h"
#include "vm/interpreter/vm_call.h"
#include "vm/interpreter/vm_handlers.h"
#include "vm/interpreter/vm_stack_ops.h"
#include "vm/interpreter/vm_variables.h"
#include "vm/interpreter/vm_locals.h"
#include "vm/code_object.h"
#include "value/abi/builtin.h"
#include "value/rvalue_convert.h"
#include "foundation/memory_manager.h"
#include "value/garbage_collector.h"
#include "value/script/exceptions.h"
#include "value/script_object.h"

VMExtensionCall g_VMExtensionCall = nullptr;

namespace {

// The argument count of a Call word: its short field, unsigned.
int32_t CallArgCount(uint32_t word) { return static_cast<int32_t>(word & 0xFFFF); }

// Bytes between sp and the end of the stack: a call never takes more
// arguments than lie there.
int64_t StackAbove(const VMExecContext* ctx, const uint8_t* sp) {
    return static_cast<int64_t>(reinterpret_cast<uintptr_t>(ctx->stackBlock + ctx->stackSize) -
                                reinterpret_cast<uintptr_t>(sp));
}


// The arguments a built-in reads as an aligned array, when the stack does
// not give one in place (stack entries are only 4-byte aligned, or the call
// pushed fewer than the built-in declares): copied into `local` (or a block
// of the heap past its size), the ones the call left out undefined, so a
// routine never reads past what was pushed. The copy is what the routine
// works on and what the call releases.
constexpr int32_t kLocalArgs = 16;
RValue* CopyArguments(const uint8_t* sp, int32_t argc, int32_t declared, RValue* local) {
    const int32_t n = declared > argc ? declared : argc;
    RValue* args = n <= kLocalArgs ? local : static_cast<RValue*>(MM_ALLOC(sizeof(RValue) * static_cast<uint64_t>(n)));
    // (one entry at a time: a few moves, where a copy of the whole block
    // would be a library call)
    for (int32_t i = 0; i < argc; ++i) std::memcpy(static_cast<void*>(&args[i]), sp + 16 * i, 16);
    for (int32_t i = argc; i < n; ++i) args[i] = VMS_MakeUndefined();
    return args;
}

// Releases and pops the arguments, then pushes the result.
uint8_t* FinishCall(uint8_t* sp, int32_t argc, const RValue& result) {
    for (int32_t i = 0; i < argc; ++i) VMS_ReleaseValueAt(sp + 16 * i);
    return VMS_Push(sp + 16 * int64_t(argc), result);
}

}  // namespace

uint8_t* VM_CallBuiltinAt(int32_t id, int32_t argc, uint8_t* sp, VMExecContext* ctx) {
    if (static_cast<uint32_t>(id) < static_cast<uint32_t>(the_numb) && !VM_ArgumentsFit(ctx, sp, 16 * int64_t(argc)))
        [[unlikely]] return sp;
    return VM_CallBuiltinFitting(id, argc, sp, ctx);
}

namespace {

// A built-in the system refuses memory to (a standard container's copy of a
// game-sized text, say) reports it and leaves its result as it stands, as a
// data structure that cannot grow does: the game goes on, where the
// exception would have ended it. An exception that left a run of game code
// the built-in started (`running` no longer the innermost run, or one inside
// it not ended) has skipped that run's own clean-up: it goes on as before,
// rather than the game going on over records it left behind.
[[gnu::cold, gnu::noinline]] void ReportRefusedMemory(const char* name, const VMExecContext* running) {
    if (g_pCurrentExecContext != running || (running != nullptr && running->inner != nullptr)) throw;
    char message[192];
    std::snprintf(message, sizeof message, "Out of memory: %s could not get the memory it needed.",
                  name != nullptr ? name : "a built-in function");
    Error_Show_Action(message, false);
}

[[gnu::always_inline]] inline void RunRoutine(BuiltinRoutine routine, RValue& result, CInstance* self,
                                              CInstance* other, int32_t argc, RValue* args, const char* name,
                                              const VMExecContext* running) {
    try {
        routine(result, self, other, argc, args);
    } catch (const std::bad_alloc&) {
        ReportRefusedMemory(name, running);
    }
}

// The call through the routine, with the record, name and roots that its
// reports, raises and nested runs need.
[[gnu::always_inline]] inline uint8_t* CallBuiltinRoutine(const SFunctionEntry& entry, int32_t id, int32_t argc,
                                                           uint8_t* sp, VMExecContext* ctx) {
    RValue local[kLocalArgs];
    RValue* args = reinterpret_cast<RValue*>(sp);
    if (entry.argc > argc || (reinterpret_cast<uintptr_t>(sp) & (alignof(RValue) - 1)) != 0) [[unlikely]]
        args = CopyArguments(sp, argc, entry.argc, local);
    RValue result = VMS_MakeReal(0);

    const char* previousName = CurrentBuiltinName;
    CurrentBuiltinName = entry.name;
    CallStackFrame frame{nullptr, entry.name, -1};
    CallStackFrame** const anchor = g_ppCallStackAnchor;
    if (anchor != nullptr) {
        frame.previous = *anchor;
        *anchor = &frame;
    }
    const bool rooted = g_GCEnabled;
    if (rooted) [[unlikely]] GCRoots_Push(nullptr);
    uint8_t* const end = sp + 16 * int64_t(argc);
    ctx->builtinReturnSp = end;
    const BuiltinRoutine routine = entry.routine;
    if (!g_ProfilingActive) [[likely]] {
        if (routine != nullptr) [[likely]]
            RunRoutine(routine, result, ctx->self, ctx->other, argc, args, entry.name, ctx);
    } else {
        const ProfileScope section(kProfileFunction, id);
        if (routine != nullptr) RunRoutine(routine, result, ctx->self, ctx->other, argc, args, entry.name, ctx);
    }
    ctx->builtinReturnSp = nullptr;
    if (rooted) [[unlikely]] GCRoots_Pop();
    CurrentBuiltinName = previousName;
    g_pCurrentExecContext = ctx;

    // The arguments released where the routine had them (a copy is not
    // written back: the slots below the result are dead).
    for (int32_t i = 0; i < argc; ++i) {
        if (RValue_NeedsFree(args[i])) [[unlikely]] {
            RValue v = args[i];
            RValue_Free(&v);
        }
    }
    if (args != reinterpret_cast<RValue*>(sp) && args != local) [[unlikely]] MM_FREE(args);
    if (g_JSUnwinding) [[unlikely]] {
        // A thrown exception: nothing is pushed, and the slots hold nothing
        // the unwinding would release again; the loop takes it from here.
        for (int32_t i = 0; i < argc; ++i) VMS_Write(sp + 16 * i, VMS_MakeUndefined());
        VMS_ReleaseValue(&result);
    } else {
        sp = VMS_Push(end, result);
    }
    if (g_ppCallStackAnchor != nullptr) *g_ppCallStackAnchor = frame.previous;
    return sp;
}

}  // namespace

uint8_t* VM_CallBuiltinRoutine(int32_t id, int32_t argc, uint8_t* sp, VMExecContext* ctx) {
    if (static_cast<uint32_t>(id) >= static_cast<uint32_t>(the_numb)) [[unlikely]] {
        VM_Error(ctx, "DoCall :: Execution Engine - no built-in function has the id %d", id);
        return sp;
    }
    return CallBuiltinRoutine(the_functions[id], id, argc, sp, ctx);
}

uint8_t* VM_CallBuiltinFitting(int32_t id, int32_t argc, uint8_t* sp, VMExecContext* ctx) {
    if (const BuiltinDirect direct = VM_ShortFormOf(id, argc); direct != nullptr && direct(sp, argc))
        return sp + 16 * int64_t(argc - 1);
    return VM_CallBuiltinRoutine(id, argc, sp, ctx);
}

namespace {

uint8_t* CallBuiltin(int32_t id, int32_t argc, uint8_t* sp, VMExecContext* ctx) {
    return VM_CallBuiltinAt(id, argc, sp, ctx);
}

uint8_t* CallScriptIndex(int32_t index, int32_t argc, uint8_t* sp, VMExecContext* ctx) {
    return VM_CallScriptIndex(index, argc, sp, ctx);
}

uint8_t* CallScriptExecute(int32_t argc, uint8_t* sp, VMExecContext* ctx) {
    if (argc < 1) {
        VM_Error(ctx, "call to non-existent script\n");
        return sp;
    }
    if (!VM_ArgumentsFit(ctx, sp, 16 * int64_t(argc))) return sp;
    RValue first = VMS_Read<RValue>(sp);
    const int32_t index = RValue_ToInt32(&first);
    // The index is consumed here: the callee's frame is written over it.
    VMS_ReleaseValueAt(sp);
    return VM_CallScript(Script_Data(index), argc - 1, sp + 16, ctx, nullptr, nullptr);
}

uint8_t* CallExtension(int32_t id, int32_t argc, uint8_t* sp, VMExecContext* ctx) {
    if (!VM_ArgumentsFit(ctx, sp, 16 * int64_t(argc))) return sp;
    if (g_VMExtensionCall == nullptr) {
        VM_Error(ctx, "DoCall :: Execution Engine - no extension function has the id %d", id);
        return sp;
    }
    RValue result = VMS_MakeReal(0);
    RValue local[16];
    RValue* args = argc <= 16 ? local : static_cast<RValue*>(MM_ALLOC(sizeof(RValue) * static_cast<uint64_t>(argc)));
    std::memcpy(static_cast<void*>(args), sp, sizeof(RValue) * static_cast<size_t>(argc));
    g_VMExtensionCall(id - FUNCTION_ID_EXTENSION_BASE, argc, args, &result);
    if (args != local) MM_FREE(args);
    g_pCurrentExecContext = ctx;
    return FinishCall(sp, argc, result);
}

}  // namespace

bool VM_ArgumentsFit(VMExecContext* ctx, const uint8_t* sp, int64_t bytes) {
    if (bytes <= StackAbove(ctx, sp)) return true;
    VM_Error(ctx, "DoCall :: Execution Engine - more arguments than the stack holds");
    return false;
}


ZRObjectBase* VM_CreateLocalsForCall(CCode* code) {
    return VM_CreateLocals(code != nullptr && code->m_pVM != nullptr ? code->m_pVM->m_numLocals : 0);
}

VM_HANDLER(DoCall) {
    const int32_t argc = CallArgCount(word);
    const uint32_t type = VMWord_Type1(word);
    if (type == VMT_VARIABLE) return VM_CallFunctionValue(argc, sp, ctx);
    if (type != VMT_INT || !VMWord_HasOperand(word)) {
        VM_Error(ctx, "DoCall :: Execution Engine type error");
        return sp;
    }
    const int32_t id = VMS_Read<int32_t>(operand);
    if (id <= 99999) return CallBuiltin(id, argc, sp, ctx);
    if (id == FUNCTION_ID_SCRIPT_EXECUTE) return CallScriptExecute(argc, sp, ctx);
    if (id < FUNCTION_ID_EXTENSION_BASE) return CallScriptIndex(id - FUNCTION_ID_SCRIPT_BASE, argc, sp, ctx);
    return CallExtension(id, argc, sp, ctx);
}

VM_HANDLER(VM_CallBuiltin) {
    return CallBuiltin(VMS_Read<int32_t>(operand), CallArgCount(word), sp, ctx);
}

VM_HANDLER(VM_CallScriptById) {
    return CallScriptIndex(VMS_Read<int32_t>(operand) - FUNCTION_ID_SCRIPT_BASE, CallArgCount(word), sp, ctx);
}

RValue* CallBuiltinByIndex(CInstance* self, CInstance* other, RValue* result, int argc, int index, RValue** args) {
    if (result == nullptr) return result;
    if (RValue_NeedsFree(*result)) RValue_Free(result);
    RValue_SetUndefined(result);
    if (index < 0 || index >= the_numb || argc < 0) return result;
    // (arguments the built-in declares past those given read as undefined)
    const int declared = the_functions[index].argc;
    const int n = declared > argc ? declared : argc;
    RValue local[kLocalArgs];
    RValue* block = n <= kLocalArgs ? local : static_cast<RValue*>(MM_ALLOC(sizeof(RValue) * static_cast<uint64_t>(n)));
    for (int i = 0; i < n; ++i) {
        if (i < argc && args != nullptr && args[i] != nullptr) {
            std::memcpy(static_cast<void*>(&block[i]), static_cast<const void*>(args[i]), sizeof(RValue));
        } else {
            block[i] = VMS_MakeUndefined();
        }
    }
    const char* previousName = CurrentBuiltinName;
    CurrentBuiltinName = the_functions[index].name;
    if (the_functions[index].routine != nullptr) {
        const ProfileScope section(kProfileFunction, index);
        RunRoutine(the_functions[index].routine, *result, self, other, argc, block, the_functions[index].name,
                   g_pCurrentExecContext);
    }
    CurrentBuiltinName = previousName;
    if (block != local) MM_FREE(block);
    return result;
}
