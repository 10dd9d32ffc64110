// Function.prototype (toString, apply, call, bind) and the Function
// constructor.
#include <cstdio>
#include <vector>

#include "value/garbage_collector.h"
#include "value/script/array_object.h"
#include "value/script/builtin_objects.h"
#include "value/script/conversions.h"
#include "value/script/exceptions.h"
#include "value/script/properties.h"
#include "value/script/runtime_state.h"
#include "value/script/value_cells.h"
#include "value/script_object.h"
#include "value/variable_map.h"

namespace {

// The this of apply, call and bind from argument 0.
ZRObjectBase* ResolveThis(int argc, RValue* args)
{
    // Always yields an object: an object is used as it is, a primitive is wrapped, and undefined,
    // null, a missing argument or a failed wrapping gives the global object. A wrapper is new and
    // held by nobody yet, so apply and call root the result before they go on.
    const RValue t = JSV_Arg(argc, args, 0);
    switch (RValue_Kind(t)) {
    case KIND_OBJECT:
        return t.pObj != nullptr ? t.pObj : g_pGlobalObject;
    case KIND_REAL:
    case KIND_STRING:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_BOOL: {
        RValue wrapped = JSV_Undefined();
        if (F_JS_ToObject(&wrapped, t) == JS_OK && JSV_IsObject(wrapped)) return wrapped.pObj;
        return g_pGlobalObject;
    }
    default:
        return g_pGlobalObject;
    }
}

void Nothing(RValue& result, CInstance*, CInstance*, int, RValue*) { (void)result; }

void FunctionPrototypeCall(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result.kind = KIND_UNDEFINED;
}

// Serves as both getter and setter of the "caller" and "arguments" properties that bind puts on
// its result, so reading or writing them raises a TypeError.
void ThrowNoMessage(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    (void)result;
    JS_ThrowTypeError("NoMessage");
}

// Gives a one-line form with an empty body, not the source text: the script's name for a script
// function, the routine's address for a native one.
void FunctionToString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    ZRObjectBase* obj = JS_Self(self);
    // The kind is tested besides the class name because the cast below is only valid for a
    // function object.
    if (!JS_HasClass(obj, "Function") || obj->m_kind != OBJECT_KIND_FUNCTION) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    auto* fn = static_cast<CScriptRef*>(obj);
    char text[1024];
    if (fn->m_pScript != nullptr) {
        const char* name = g_JSLinks.scriptName != nullptr ? g_JSLinks.scriptName(fn->m_pScript) : nullptr;
        std::snprintf(text, sizeof text, "function %s() {}", name != nullptr ? name : "");
    } else {
        std::snprintf(text, sizeof text, "function %p() {}", reinterpret_cast<void*>(fn->m_pNative));
    }
    JSV_Release(&result);
    result = JSV_String(text);
}

// Copies the elements of any array-like object into a block and calls the function with it. Length
// and elements are read through JS_Get, so each read can fail, and then the function is not
// called.
void FunctionApply(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    CScriptRef* fn = JS_IsFunctionObject(JS_Self(self)) ? static_cast<CScriptRef*>(JS_Self(self)) : nullptr;
    if (fn == nullptr) {
        JS_ThrowTypeError("Using Function.prototype.apply on a non-callable object");
        return;
    }
    const RValue list = JSV_Arg(argc, args, 1);
    const uint32_t kind = RValue_Kind(list);
    // Undefined and null are let through here and lead to a call without arguments below.
    if (kind != KIND_UNDEFINED && kind != KIND_NULL && !JSV_IsObject(list)) {
        JS_ThrowTypeError("Second argument to Function.prototype.apply is not an object");
        return;
    }
    ZRObjectBase* thisObj = ResolveThis(argc, args);
    GCRoots_Push(thisObj);
    if (!JSV_IsObject(list)) {
        JS_CallFunction(thisObj, &result, fn, 0, nullptr);
        GCRoots_Pop();
        return;
    }
    RValue length = JSV_Unset();
    if (JS_Get(list.pObj, &length, "length") != JS_OK) {
        GCRoots_Pop();
        return;
    }
    double n = 0;
    // Only a numeric length is converted; one of another kind, such as the string "3", counts as
    // 0.
    if (RValue_Kind(length) == KIND_REAL || RValue_Kind(length) == KIND_INT32 || RValue_Kind(length) == KIND_INT64) {
        RValue number = JSV_Real(0);
        JS_ToNumber(&number, length);
        n = number.val;
    }
    JSV_Release(&length);
    // Written as a negation so that NaN becomes 0 too; a test for n < 0 would let NaN through to
    // the cast below.
    if (!(n >= 0)) n = 0;
    // Checked before the cast and the allocation, so that a huge length neither overflows int32_t
    // nor reserves memory. A length equal to the limit still passes.
    if (n > JS_MAX_ARRAY_ELEMENTS) {
        GCRoots_Pop();
        JS_ThrowRangeError("NoMessage");
        return;
    }
    const auto count = static_cast<int32_t>(n);
    // Counted copies: the callee may change the array-like meanwhile.
    std::vector<RValue> block(static_cast<size_t>(count), JSV_Unset());
    char name[24];
    int status = JS_OK;
    // The loop ends at the first failed read. The remaining entries stay unset, which lets the
    // release loop below run over the whole block in either case.
    for (int32_t i = 0; i < count && status == JS_OK; ++i) status = JS_Get(list.pObj, &block[i], JS_IndexName(name, i));
    if (status == JS_OK) JS_CallFunction(thisObj, &result, fn, count, block.data());
    for (RValue& v : block) JSV_Release(&v);
    GCRoots_Pop();
}

void FunctionCall(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ZRObjectBase* obj = JS_Self(self);
    if (!JS_IsFunctionObject(obj)) {
        JS_ThrowTypeError("Using Function.prototype.call on a non-callable object");
        return;
    }
    ZRObjectBase* thisObj = ResolveThis(argc, args);
    GCRoots_Push(thisObj);
    // The first argument is the this, so the rest moves down by one: f.call(o, 1, 2) arrives with
    // argc 3 and calls f with two arguments starting at args + 1.
    JS_CallFunction(thisObj, &result, static_cast<CScriptRef*>(obj), argc > 1 ? argc - 1 : 0,
                    argc > 1 ? args + 1 : nullptr);
    GCRoots_Pop();
}

// Makes a new function object that shares the target's script, native routine, constructor and
// captured scope, then gives it a this, a length and a list of arguments of its own. The target is
// only read.
void FunctionBind(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ZRObjectBase* obj = JS_Self(self);
    if (!JS_IsFunctionObject(obj)) {
        JS_ThrowTypeError("Using Function.prototype.bind on a non-callable object");
        return;
    }
    auto* target = static_cast<CScriptRef*>(obj);
    RValue made = JSV_Undefined();
    NewStandardFunctionObject(&made);
    auto* bound = static_cast<CScriptRef*>(made.pObj);
    // Rooted until the argument list is filled, since the steps between create further objects
    // while nothing else refers to this one.
    GCRoots_Push(bound);
    bound->m_pScript = target->m_pScript;
    bound->m_pNative = target->m_pNative;
    bound->m_pConstruct = target->m_pConstruct;
    ValueAssign(&bound->m_capturedScope, &target->m_capturedScope);
    // The copy comes before the properties below, so that "caller", "arguments", "length" and
    // "[[BoundArgs]]" are set for the new function on top of what the target had.
    CopyVariableMap(bound, target);
    ZRObjectBase* poison = MakeAccessorPair(ThrowNoMessage, ThrowNoMessage);
    AddObjectProperty(bound, "caller", poison, 0);
    AddObjectProperty(bound, "arguments", poison, 0);
    const int32_t bindCount = argc > 1 ? argc - 1 : 0;
    // Each argument bound here fills one parameter. For a target of length 3, bind(o, 1) has argc
    // 2 and bindCount 1, giving length 2; binding five arguments would give -2 and is held at 0.
    int32_t length = JS_FunctionLength(target) - bindCount;
    if (length < 0) length = 0;
    RValue* lengthCell = FindOrAddVariableByName(bound, "length");
    if (lengthCell != nullptr) {
        JSV_Release(lengthCell);
        *lengthCell = JSV_Real(length);
    }
    // Binding again keeps the earlier binding's this.
    if (RValue_Kind(target->m_boundSelf) == KIND_OBJECT && target->m_boundSelf.pObj != nullptr) {
        bound->m_boundSelf = target->m_boundSelf;
    } else {
        bound->m_boundSelf = JSV_Object(ResolveThis(argc, args));
    }
    // Arguments bound earlier come first.
    ZRObjectBase* earlier = nullptr;
    // Read from the target, whose list is left as it is: its elements are pushed into a new array.
    // If a function bound with 1 is bound again with 2, the new list is 1, 2 and the first
    // function keeps its list of 1.
    const RValue* previous = FindVariableByName(target, "[[BoundArgs]]");
    if (previous != nullptr && JSV_IsObject(*previous)) earlier = previous->pObj;
    const uint32_t earlierCount = earlier != nullptr ? JS_ArrayLength(earlier) : 0;
    ZRObjectBase* boundArgs = JS_NewArray(earlierCount + static_cast<uint32_t>(bindCount));
    AddObjectProperty(bound, "[[BoundArgs]]", boundArgs, 0);
    if (earlier != nullptr) {
        ZRObjectBase* store = JS_ElementStore(earlier);
        for (uint32_t i = 0; i < earlierCount; ++i) JS_ArrayPush(boundArgs, store->m_slots[i]);
    }
    for (int32_t i = 0; i < bindCount; ++i) JS_ArrayPush(boundArgs, args[1 + i]);
    GCRoots_Pop();
    JSV_Release(&result);
    result = made;
}

}  // namespace

// Function.prototype is itself a function object, callable and returning undefined. It is built
// first because the constructor refers to it and it refers back through "constructor".
void JS_InstallFunction()
{
    RValue made = JSV_Undefined();
    NewStandardFunctionObject(&made);
    auto* f0 = static_cast<CScriptRef*>(made.pObj);
    // The old prototype must be read before f0 takes its place in g_JS.functionPrototype; in the
    // other order f0 would become its own prototype and a walk up the chain would not end.
    f0->m_pPrototype = g_JS.functionPrototype;
    g_JS.functionPrototype = f0;
    f0->m_pClassName = "[[Function]]";
    JS_AddMethod(f0, "toString", FunctionToString, 0, JS_ATTR_METHOD);
    JS_AddMethod(f0, "apply", FunctionApply, 1, JS_ATTR_METHOD);
    JS_AddMethod(f0, "call", FunctionCall, 1, JS_ATTR_METHOD);
    JS_AddMethod(f0, "bind", FunctionBind, 1, JS_ATTR_METHOD);
    f0->m_pNative = FunctionPrototypeCall;
    AddRealProperty(f0, "length", 0, 0);
    // Both calling Function and constructing with it run Nothing, which leaves the result as it
    // was; no function is compiled from text.
    CScriptRef* ctor = MakeNativeFunction(Nothing, 0, false);
    ctor->m_pConstruct = Nothing;
    AddObjectProperty(f0, "constructor", ctor, 0);
    *JS_InternalSlotForWrite(ctor, 0) = JSV_Object(f0, JS_ATTR_METHOD);
    AddObjectProperty(g_pGlobalObject, "Function", ctor, 0);
}
