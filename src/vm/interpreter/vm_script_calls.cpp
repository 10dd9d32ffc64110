// What the script runtime needs of the interpreter: running a function
// object's script (with its Locals, scope and arguments object), the scripts
// as function bodies, and capturing the running Locals for a closure.
#include <cstring>
#include <vector>

#include "value/garbage_collector.h"
#include "value/script/array_object.h"
#include "value/script/conversions.h"
#include "value/script/exceptions.h"
#include "value/script/properties.h"
#include "value/script/runtime_state.h"
#include "value/script_object.h"
#include "vm/code_object.h"
#include "vm/interpreter/vm_call.h"
#include "vm/interpreter/vm_context.h"
#include "vm/interpreter/vm_exceptions.h"
#include "vm/interpreter/vm_locals.h"
#include "vm/interpreter/vm_stack_ops.h"
#include "vm/interpreter/vm_variables.h"
#include "vm/script.h"

namespace {

// Runs a function object's script to completion through VM_Exec, on an argument block that this
// function owns. result is left untouched when the script has no runnable code, so the caller must
// have set it beforehand.
void CallScriptFunction(CScriptRef* fn, ZRObjectBase* self, RValue* result, int argc, RValue* args)
{
    CScript* script = fn->m_pScript;
    CCode* code = script != nullptr ? script->GetCode() : nullptr;
    if (code == nullptr || code->m_pVM == nullptr) return;
    const int32_t flags = code->m_argFlags;
    // Counted copies, padded with undefined up to the declared count: the
    // callee may write its arguments without touching the caller's values.
    int32_t count = argc > 0 ? argc : 0;
    const int32_t length = JS_FunctionLength(fn);
    // The larger of the two counts wins: one argument passed to a function of length 3 gives count
    // 3, with block[1] and block[2] undefined, while five arguments stay five.
    if (length > count) count = length;
    RValue small[8];
    std::vector<RValue> large;
    RValue* block = small;
    if (count > 8) {
        large.resize(static_cast<size_t>(count));
        block = large.data();
    }
    for (int i = 0; i < count; ++i) {
        if (i < argc) {
            ValueCopy(&block[i], &args[i]);
            block[i].flags &= ~RVALUE_FLAG_OWNED;
        } else {
            block[i] = JSV_Undefined();
        }
    }
    ZRObjectBase* locals = nullptr;
    // Bit 4 of the flags means the script runs without a Locals object. Otherwise the new Locals
    // chain to the scope captured by the function object, which is how a closure reaches the
    // variables of its enclosing call.
    if ((flags & 4) == 0) {
        locals = VM_CreateLocalsForCall(code);
        if (JSV_IsObject(fn->m_capturedScope)) locals->m_pScope = fn->m_capturedScope.pObj;
        // Rooted for the whole run, and paired with the pop under the same null test after
        // VM_Exec.
        GCRoots_Push(locals);
    }
    ZRObjectBase* argumentsObject = nullptr;
    if ((flags & 1) != 0) {
        RValue made = JSV_Undefined();
        JS_MakeArgumentsObject(&made, fn, count, block, false);
        argumentsObject = made.pObj;
    }
    VM_Exec(code, reinterpret_cast<CInstance*>(self), reinterpret_cast<CInstance*>(self), result, locals, count,
            block, argumentsObject);
    if (locals != nullptr) {
        GCRoots_Pop();
        const bool captured = (locals->m_flags & OBJECT_FLAG_CAPTURED) != 0;
        // The Locals are freed at once only if nothing can still refer to them: bit 2 is clear, no
        // arguments object was made, and CaptureLocals did not set the captured flag during the
        // run. Dropping one of these tests could leave a closure with a dangling scope.
        if ((flags & 2) == 0 && argumentsObject == nullptr && !captured) FreeObject(locals);
    }
    for (int i = 0; i < count; ++i) JSV_Release(&block[i]);
}

const char* ScriptName(CScript* script) { return script != nullptr ? script->m_pName : nullptr; }

int32_t ScriptArgumentCount(CScript* script)
{
    CCode* code = script != nullptr ? script->GetCode() : nullptr;
    return code != nullptr ? code->m_argCount : 0;
}

CScript* ScriptByIndex(int32_t index) { return index >= 0 && index < Script_Number() ? Script_Data(index) : nullptr; }

// Marks the running Locals as outliving their call and returns them, or null when no script is
// running or no Locals can be made. The captured flag set here is what stops CallScriptFunction
// from freeing the object after the run.
ZRObjectBase* CaptureLocals()
{
    VMExecContext* ctx = g_pCurrentExecContext;
    if (ctx == nullptr || VM_MaterialiseLocals(ctx) == nullptr) return nullptr;
    ++ctx->localsKeep;
    ctx->locals->m_flags = static_cast<uint8_t>(ctx->locals->m_flags | OBJECT_FLAG_CAPTURED);
    VM_KeepLocals(ctx->locals);
    return ctx->locals;
}

bool ScriptWantsArguments(CScript* script)
{
    CCode* code = script != nullptr ? script->GetCode() : nullptr;
    return code != nullptr && (code->m_argFlags & 1) != 0;
}

}  // namespace

// The functions have internal linkage, so this table is the way the script runtime reaches them.
void VM_LinkScriptRuntime(JSRuntimeLinks& links)
{
    links.callScriptFunction = CallScriptFunction;
    links.scriptName = ScriptName;
    links.scriptArgumentCount = ScriptArgumentCount;
    links.scriptByIndex = ScriptByIndex;
    links.captureLocals = CaptureLocals;
    links.scriptWantsArguments = ScriptWantsArguments;
}

// ------------------------------------------------------------- callv

namespace {

// Bytes from p up to the end of the stack block. The stack grows downward, so this is what lies at
// and above p: with a stackSize of 1024 and p at offset 960 it gives 64.
int64_t BytesAbove(const VMExecContext* ctx, const uint8_t* p)
{
    return static_cast<int64_t>(reinterpret_cast<uintptr_t>(ctx->stackBlock + ctx->stackSize) -
                                reinterpret_cast<uintptr_t>(p));
}

// A call's argument list: a few on the stack of this function, more on the
// heap.
class ArgumentList {
public:
    void push_back(const RValue& v)
    {
        if (count_ < kSmall) {
            small_[count_] = v;
        } else {
            // The 17th value moves the first 16 into the vector, so that data() can go on
            // returning one contiguous array. A pointer taken from data() is therefore stale after
            // a further push_back.
            if (count_ == kSmall) large_.assign(small_, small_ + kSmall);
            large_.push_back(v);
        }
        ++count_;
    }
    // The list never releases its values itself; whoever fills it must release them or hand them
    // on.
    size_t size() const { return static_cast<size_t>(count_); }
    RValue* data() { return count_ <= kSmall ? small_ : large_.data(); }
    RValue* begin() { return data(); }
    RValue* end() { return data() + count_; }

private:
    static constexpr int32_t kSmall = 16;
    RValue small_[kSmall];
    std::vector<RValue> large_;
    int32_t count_ = 0;
};

// The this object of a call: the function's bound this, else the stack's
// value (an object, or a primitive wrapped by ToObject). Null when the value
// cannot be an object.
ZRObjectBase* ThisOfCall(CScriptRef* fn, const RValue& thisValue)
{
    if (RValue_Kind(fn->m_boundSelf) == KIND_OBJECT && fn->m_boundSelf.pObj != nullptr) return fn->m_boundSelf.pObj;
    const uint32_t kind = RValue_Kind(thisValue);
    if (kind == KIND_OBJECT || kind == KIND_PTR) return static_cast<ZRObjectBase*>(thisValue.ptr);
    RValue wrapped = JSV_Undefined();
    if (F_JS_ToObject(&wrapped, thisValue) != JS_OK || !JSV_IsObject(wrapped)) return nullptr;
    return wrapped.pObj;
}

}  // namespace

// Calls the function value on top of the stack. The entry at sp is the callee, sp + 16 the this
// value, and the argc arguments follow from sp + 32, the first at the lowest address. A native
// function runs here and its result is pushed; a script is only entered through VM_CallScript.
uint8_t* VM_CallFunctionValue(int32_t argc, uint8_t* sp, VMExecContext* ctx)
{
    // Checked before anything is read: two arguments need 32 + 32 = 64 bytes between sp and the
    // end of the block.
    if (32 + 16 * int64_t(argc) > BytesAbove(ctx, sp)) {
        VM_Error(ctx, "DoCall :: Execution Engine - more arguments than the stack holds");
        return sp;
    }
    RValue callee = VMS_Read<RValue>(sp);
    if (RValue_Kind(callee) == KIND_UNSET) {
        JS_ThrowReferenceError("Invalid callv target");
        return sp + 16;
    }
    CScriptRef* fn = JS_FunctionOf(callee);
    if (fn == nullptr) {
        if (!g_VMBadRefsIgnore) JS_ThrowTypeError("Invalid callv target #2");
        VMS_ReleaseValueAt(sp);
        return sp + 16;
    }
    if (fn->m_pScript == nullptr && fn->m_pNative == nullptr) {
        JS_ThrowTypeError("Invalid callv target #1");
        return sp + 16;
    }
    const RValue thisValue = VMS_Read<RValue>(sp + 16);
    ZRObjectBase* self = ThisOfCall(fn, thisValue);
    if (self == nullptr || g_JSUnwinding) {
        // While unwinding, an exception is already on its way, so no second error is raised.
        if (!g_JSUnwinding) {
            VM_Error(ctx, "could not convert rvalue of kind=%d to object", static_cast<int>(RValue_Kind(thisValue)));
        }
        return sp;
    }
    // The object may be a wrapper just made from a primitive, which the stack does not hold, so it
    // is rooted before anything else is allocated.
    GCRoots_Push(self);
    // The arguments: those bound earlier, the call's own, and for a script
    // undefined up to its declared count. The list owns what it holds.
    ArgumentList list;
    // Bound arguments come first: a function bound with 1 and 2 and called with 3 receives 1, 2,
    // 3. Absent elements in the store are passed as undefined.
    if (RValue_Kind(fn->m_boundSelf) == KIND_OBJECT) {
        const RValue* bound = FindVariableByName(fn, "[[BoundArgs]]");
        ZRObjectBase* store = bound != nullptr && JSV_IsObject(*bound) ? JS_ElementStore(bound->pObj) : nullptr;
        for (uint32_t i = 0; store != nullptr && i < store->m_slotCount; ++i) {
            RValue v;
            ValueCopy(&v, &store->m_slots[i]);
            if (!JSV_IsPresent(v)) v = JSV_Undefined();
            v.flags = 0;
            list.push_back(v);
        }
    }
    uint8_t* args = sp + 32;
    // Moved bit by bit without a new reference, so the stack entries must not be released as well.
    for (int32_t i = 0; i < argc; ++i) list.push_back(VMS_Read<RValue>(args + 16 * i));
    uint8_t* end = args + 16 * int64_t(argc);
    VMS_ReleaseValueAt(sp);
    VMS_ReleaseValueAt(sp + 16);

    if (fn->m_pScript == nullptr) {
        RValue result = JSV_Undefined();
        // The flag is read once, so push and pop stay paired even if the native function changes
        // it.
        const bool rooted = g_GCEnabled;
        if (rooted) GCRoots_Push(nullptr);
        fn->m_pNative(result, reinterpret_cast<CInstance*>(self), ctx->other, static_cast<int>(list.size()),
                      list.data());
        if (rooted) GCRoots_Pop();
        GCRoots_Pop();
        g_pCurrentExecContext = ctx;
        for (RValue& v : list) JSV_Release(&v);
        if (g_JSUnwinding) {
            JSV_Release(&result);
            return sp;
        }
        // The result takes the last 16 bytes below end. With two arguments end is sp + 64 and the
        // result lies at sp + 48; with none it replaces the this value.
        uint8_t* top = end - 16;
        VMS_Write(top, result);
        return top;
    }

    CScript* script = fn->m_pScript;
    CCode* code = script->GetCode();
    const int32_t flags = code != nullptr ? code->m_argFlags : 0;
    const int32_t length = JS_FunctionLength(fn);
    while (static_cast<int32_t>(list.size()) < length) list.push_back(JSV_Undefined());
    const int64_t total = static_cast<int64_t>(list.size());
    // Positions from the stack end survive the stack's growth.
    const int64_t endFromTop = BytesAbove(ctx, end);
    // Growing the stack may move the block, which makes args and end stale; end is rebuilt from
    // its distance to the top.
    sp = VM_EnsureStack(ctx, sp, 16 * total);
    if (ctx->stopped) {
        GCRoots_Pop();
        for (RValue& v : list) JSV_Release(&v);
        return sp;
    }
    end = ctx->stackBlock + ctx->stackSize - endFromTop;
    // The arguments are laid out to finish at the old end, so padding extends downward over the
    // callee and this entries and, if need be, below them.
    uint8_t* start = end - 16 * total;
    // From here the stack owns the values, so the list is not released on this path, unlike the
    // stopped path above.
    if (total > 0) std::memcpy(start, list.data(), 16 * static_cast<size_t>(total));
    ZRObjectBase* locals = nullptr;
    if ((flags & 4) == 0) {
        locals = VM_CreateLocalsForCall(code);
        if (JSV_IsObject(fn->m_capturedScope)) locals->m_pScope = fn->m_capturedScope.pObj;
    }
    ZRObjectBase* argumentsObject = nullptr;
    if ((flags & 1) != 0) {
        RValue made = JSV_Undefined();
        JS_MakeArgumentsObject(&made, fn, static_cast<int>(total), list.data(), false);
        argumentsObject = made.pObj;
    }
    GCRoots_Pop();
    uint8_t* top = VM_CallScript(script, static_cast<int>(total), start, ctx, locals, argumentsObject);
    if (ctx->stopped) return top;
    // Locals made here go with the call's return unless the code keeps them
    // for closures.
    if (locals != nullptr && (flags & 2) == 0) ctx->localsKeep = 0;
    // Set only after the call was entered without stopping, so a failed call does not change self
    // here.
    ctx->self = reinterpret_cast<CInstance*>(self);
    return top;
}
