/*
 * Supplies the functions that scripts reach through names such as "@@new@@" and "$PRINT", and
 * builds the function objects that stand for compiled scripts. RegisterRuntimeHooks adds the table
 * of names; a hook then reads its operands from args and puts its answer into result, while a
 * JavaScript error is raised as a pending exception and the hook returns early. "@@script_ref@@"
 * goes through JS_NewScriptFunction, which stores JS_ScriptConstruct in the new function, and
 * "@@new@@" later calls it from there. A for-in loop needs its three hooks in order: make the
 * iterator, step it, delete it. Objects being filled are kept on the collector's root stack, and
 * each push needs its pop.
 */
#include "value/script/runtime_hooks.h"

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "value/abi/function_registry.h"
#include "value/abi/runtime_error.h"
#include "value/abi/variable_names.h"
#include "value/garbage_collector.h"
#include "value/rvalue_array.h"
#include "value/rvalue_convert.h"
#include "value/script/array_object.h"
#include "value/script/conversions.h"
#include "value/script/exceptions.h"
#include "value/script/for_in_iterator.h"
#include "value/script/properties.h"
#include "value/script/runtime_state.h"
#include "value/script/value_cells.h"
#include "value/script_object.h"

namespace {

// The text of an argument that names a property.
const char* NameText(RValue* args, int i)
{
    // A string is used as it stands; other kinds are printed first, and a value without a printed
    // form becomes the empty name.
    if (RValue_Kind(args[i]) == KIND_STRING) return JSV_Text(args[i]);
    const char* printed = ZRGetString(args, i);
    return printed != nullptr ? printed : "";
}

void This(RValue& result, CInstance* self, CInstance*, int, RValue*) { JSV_SetResult(result, JSV_Object(JS_Self(self))); }

void Other(RValue& result, CInstance*, CInstance* other, int, RValue*) { JSV_SetResult(result, JSV_Object(JS_Self(other))); }

void Null(RValue& result, CInstance*, CInstance*, int, RValue*) { JSV_SetResult(result, JSV_Null()); }

void GlobalScope(RValue& result, CInstance*, CInstance*, int, RValue*) { JSV_SetResult(result, JSV_Object(g_pGlobalScope)); }

void NewObject(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ZRObjectBase* obj = JS_NewPlainObject();
    GCRoots_Push(obj);
    // Arguments alternate between name and value. With 5 of them the loop stores the pairs (0, 1)
    // and (2, 3), and argument 4 is left for the odd case below. A repeated name finds its
    // existing cell, so the last value wins.
    for (int i = 0; i + 1 < argc; i += 2) {
        RValue* cell = FindOrAddVariableByName(obj, NameText(args, i));
        if (cell != nullptr) JS_StoreCell(cell, args[i + 1], JS_ATTR_ALL);
    }
    // A last name without a value gets undefined.
    if (argc % 2 == 1) {
        RValue* cell = FindOrAddVariableByName(obj, NameText(args, argc - 1));
        if (cell != nullptr) JS_StoreCell(cell, JSV_Undefined(), JS_ATTR_ALL);
    }
    GCRoots_Pop();
    JSV_SetResult(result, JSV_Object(obj));
}

void NewProperty(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ZRObjectBase* pair = JS_NewAccessorPair();
    // Only a function object fills a slot; anything else leaves it unset.
    const RValue getter = JSV_Arg(argc, args, 1);
    // The setter comes first in the arguments but goes into slot 1, the slot JS_CanPut looks at;
    // the getter comes second and goes into slot 0.
    const RValue setter = JSV_Arg(argc, args, 0);
    // Only the kind changes: v64 carries the function pointer over as raw bits.
    if (JS_FunctionOf(getter) != nullptr) *JS_InternalSlotForWrite(pair, 0) = JSV_Make(KIND_ACCESSOR, getter.v64);
    if (JS_FunctionOf(setter) != nullptr) *JS_InternalSlotForWrite(pair, 1) = JSV_Make(KIND_ACCESSOR, setter.v64);
    JSV_SetResult(result, JSV_Object(pair));
}

// args[0] is the constructor and the rest are its arguments. A missing or unset constructor is a
// ReferenceError, anything else that cannot construct is a TypeError.
void New(RValue& result, CInstance*, CInstance* other, int argc, RValue* args)
{
    const RValue f = JSV_Arg(argc, args, 0);
    if (argc == 0 || RValue_Kind(f) != KIND_OBJECT || f.pObj == nullptr) {
        if (argc == 0 || RValue_Kind(f) == KIND_UNSET) {
            JS_ThrowReferenceError("Trying to find a constructor which does not exist");
        } else {
            JS_ThrowTypeError("Trying to construct something which isn't an object");
        }
        return;
    }
    if (f.pObj->m_kind != OBJECT_KIND_FUNCTION) {
        JS_ThrowTypeError("Trying to construct something that isn't a function");
        return;
    }
    auto* fn = static_cast<CScriptRef*>(f.pObj);
    if (fn->m_pConstruct == nullptr) {
        JS_ThrowTypeError("Trying to construct something that does not have a constructor");
        return;
    }
    GCRoots_Push(fn);
    // The function itself is passed as self, because JS_ScriptConstruct takes the prototype and
    // the script from there. For new F(1, 2) argc is 3 here, and the constructor gets 2 arguments
    // starting at args + 1.
    fn->m_pConstruct(result, JS_AsInstance(fn), other, argc - 1, args + 1);
    GCRoots_Pop();
}

void Delete(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc > 0) JSV_Release(&args[0]);
    JSV_SetResult(result, JSV_Undefined());
}

void TypeOf(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const RValue v = JSV_Arg(argc, args, 0);
    const char* text;
    switch (RValue_Kind(v)) {
    case KIND_REAL:
    case KIND_INT32:
    case KIND_INT64:
        text = "number";
        break;
    case KIND_STRING:
        text = "string";
        break;
    // Unset answers like undefined, so typeof on something that does not exist gives a text
    // instead of throwing.
    case KIND_UNDEFINED:
    case KIND_UNSET:
        text = "undefined";
        break;
    case KIND_OBJECT:
        text = v.pObj != nullptr && v.pObj->m_kind == OBJECT_KIND_FUNCTION ? "function" : "object";
        break;
    // JavaScript defines typeof null as "object".
    case KIND_NULL:
        text = "object";
        break;
    case KIND_BOOL:
        text = "boolean";
        break;
    default:
        text = "[[unknown]]";
        break;
    }
    JSV_SetResult(result, JSV_String(text));
}

// The operands arrive reversed: args[0] is the right-hand function and args[1] the left-hand
// value. The left one is checked first, so its error wins when both are missing.
void InstanceOf(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const RValue f = JSV_Arg(argc, args, 0);
    RValue v = argc > 1 ? args[1] : JSV_Unset();
    if (RValue_Kind(v) == KIND_UNSET) {
        JS_ThrowReferenceError("lhs of instanceof does not exist");
        return;
    }
    if (argc < 1 || RValue_Kind(f) == KIND_UNSET) {
        JS_ThrowReferenceError("rhs of instanceof does not exist");
        return;
    }
    if (RValue_Kind(f) != KIND_OBJECT) {
        JS_ThrowTypeError("Trying to look for instances of something which isn't an object");
        return;
    }
    if (f.pObj == nullptr) {
        JSV_SetResult(result, JSV_Bool(false));
        return;
    }
    if (f.pObj->m_kind != OBJECT_KIND_FUNCTION) {
        JS_ThrowTypeError("Trying to find instances of something which isn't a function (2)");
        return;
    }
    auto* fn = static_cast<CScriptRef*>(f.pObj);
    if (fn->m_pHasInstance == nullptr) {
        JS_ThrowTypeError("Trying to find instances of something which isn't a function (1)");
        return;
    }
    // The function's own hook decides: 1 is yes, 2 means that the left side is not an object, and
    // other answers count as no.
    const int answer = fn->m_pHasInstance(fn, &v);
    if (answer == 2) {
        JS_ThrowTypeError("Left-hand side of instanceof is not an object");
        return;
    }
    JSV_SetResult(result, JSV_Bool(answer == 1));
}

// Valid only for a value that has passed CheckIterator, since the pointer is cast unchecked.
JSIterator* IteratorOf(const RValue& v) { return static_cast<JSIterator*>(v.ptr); }

void ForInIterator(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const RValue v = JSV_Arg(argc, args, 0);
    const uint32_t kind = RValue_Kind(v);
    // Looping over undefined or null is not an error in JavaScript. The result is then undefined
    // instead of an iterator, which ForInIteratorDelete accepts but ForInIteratorGetNext does not.
    if (kind == KIND_UNDEFINED || kind == KIND_NULL || kind == KIND_UNSET) {
        JSV_SetResult(result, JSV_Undefined());
        return;
    }
    RValue object = JSV_Undefined();
    const int status = F_JS_ToObject(&object, v);
    if (status == JS_THROWN) return;
    if (status != JS_OK || !JSV_IsObject(object)) {
        JS_ThrowTypeError("Cannot convert argument of for-in loop to an object");
        return;
    }
    // Raw memory without a constructor call, so JS_InitIterator has to run before anything else
    // uses it. The block lives until ForInIteratorDelete frees it; leaving the loop early must
    // still reach that hook.
    auto* it = static_cast<JSIterator*>(MM_ALLOC(sizeof(JSIterator)));
    JS_InitIterator(it, object.pObj, 1);
    it->walkPrototypes = true;
    RValue made = JSV_Make(KIND_ITERATOR);
    made.ptr = it;
    JSV_SetResult(result, made);
}

// A wrong value here means that the script's stack is out of step, so it is reported as a runtime
// error and not as a JavaScript exception that a script could catch.
bool CheckIterator(const RValue& v)
{
    if (RValue_Kind(v) == KIND_ITERATOR && v.ptr != nullptr) return true;
    RuntimeError("For-in loop stack inbalance - expecting the iterator to be on top of the stack at this point");
    return false;
}

void ForInIteratorGetNext(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const RValue v = JSV_Arg(argc, args, 0);
    if (!CheckIterator(v)) return;
    // Starts as undefined, which is what the loop gets if the iterator writes no name.
    RValue name = JSV_Undefined();
    JS_IteratorNext(IteratorOf(v), &name);
    JSV_SetResult(result, name);
}

void ForInIteratorDelete(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    (void)result;
    const RValue v = JSV_Arg(argc, args, 0);
    // The loop was over undefined or null, so there is nothing to free.
    if (RValue_Kind(v) == KIND_UNDEFINED) return;
    if (!CheckIterator(v)) return;
    JSIterator* it = IteratorOf(v);
    // What the iterator holds is released first, while its block is still valid.
    JS_IteratorRelease(it);
    MM_FREE(it);
    // Clears the caller's slot, so a second delete of the same slot stops at the undefined test
    // and does not free the block twice.
    args[0] = JSV_Undefined();
}

void ScriptRef(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) return;
    // Script references are offset by 100000: argument 100003 means script index 3. An index
    // without a script leaves result unchanged.
    const int32_t index = ZRGetInt32(args, 0) - 100000;
    CScriptRef* fn = JS_NewScriptFunction(index, nullptr);
    if (fn != nullptr) JSV_SetResult(result, JSV_Object(fn));
}

void Print(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    (void)result;
    const char* text = argc > 0 ? ZRGetString(args, 0) : "";
    // The text is passed as an argument and not as the format, so a % in it prints as it is.
    DebugConsole->Output("%s", text != nullptr ? text : "");
}

void Fail(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    (void)result;
    const char* text = argc > 0 ? ZRGetString(args, 0) : "";
    RuntimeError("%s", text != nullptr ? text : "");
}

void NewArray(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const uint32_t count = argc > 0 ? static_cast<uint32_t>(argc) : 0;
    // At least 8 slots are reserved, so 3 arguments give capacity 8 and count 3, and a small array
    // has room to grow.
    ZRObjectBase* array = JS_NewArray(count > 8 ? count : 8);
    GCRoots_Push(array);
    ZRObjectBase* store = JS_ElementStore(array);
    for (uint32_t i = 0; i < count && i < store->m_slotCapacity; ++i) {
        JS_StoreCell(&store->m_slots[i], args[i], JS_ATTR_ALL);
        // Raised only after the slot is stored, so the count never covers a slot that is still
        // empty.
        store->m_slotCount = i + 1;
    }
    GCRoots_Pop();
    JSV_SetResult(result, JSV_Object(array));
}

// Makes an engine array directly in result, not a JavaScript Array object; the old value is
// released before its fields are overwritten.
void NewEngineArray(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    JSV_Release(&result);
    result.kind = KIND_ARRAY;
    result.flags = 0;
    result.pArray = Array_Create(&result);
    GCRoots_Push(nullptr);
    for (int i = 0; i < argc; ++i) Array_SetElement(&result, &args[i], i);
    GCRoots_Pop();
}

// The four failure names share one function, so a script may use whichever it knows.
const BuiltinEntry kHooks[] = {
    {"$PRINT", Print, 1, 1},
    {"$FAIL", Fail, 1, 1},
    {"$ERROR", Fail, 1, 1},
    {"ERROR", Fail, 1, 1},
    {"testFailed", Fail, 1, 1},
    {"@@typeof@@", TypeOf, 1, 1},
    {"@@new@@", New, 1, 1},
    {"@@delete@@", Delete, 1, 1},
    {"@@try_hook@@", F_JS_TryHook, 2, 1},
    {"@@try_unhook@@", F_JS_TryUnhook, 0, 1},
    {"@@throw@@", F_JS_Throw, 1, 1},
    {"@@finish_catch@@", F_JS_FinishCatch, 0, 1},
    {"@@finish_finally@@", F_JS_FinishFinally, 0, 1},
    {"@@script_ref@@", ScriptRef, 0, 1},
    {"@@instanceof@@", InstanceOf, 2, 1},
    {"@@This@@", This, 0, 1},
    {"@@Null@@", Null, 0, 1},
    {"@@Other@@", Other, 0, 1},
    {"@@GlobalScope@@", GlobalScope, 0, 1},
    {"@@NewQNLArray@@", NewEngineArray, 0, 1},
    {"@@NewArray@@", NewArray, 0, 1},
    {"@@NewObject@@", NewObject, 0, 1},
    {"@@NewProperty@@", NewProperty, 0, 1},
    {"@@ForInIterator@@", ForInIterator, 0, 1},
    {"@@ForInIteratorGetNext@@", ForInIteratorGetNext, 0, 1},
    {"@@ForInIteratorDelete@@", ForInIteratorDelete, 0, 1},
};

}  // namespace

void RegisterRuntimeHooks() { Function_AddTable(kHooks); }

// Returns null when the index leads to no script. Without a given scope, the locals captured at
// this moment become the function's scope, so the time of the call decides what the function can
// see.
CScriptRef* JS_NewScriptFunction(int32_t scriptIndex, ZRObjectBase* scope)
{
    CScript* script = g_JSLinks.scriptByIndex != nullptr ? g_JSLinks.scriptByIndex(scriptIndex) : nullptr;
    if (script == nullptr) return nullptr;
    RValue made = JSV_Undefined();
    NewStandardFunctionObject(&made);
    auto* fn = static_cast<CScriptRef*>(made.pObj);
    // Later steps allocate, so fn stays rooted until its prototype is attached.
    GCRoots_Push(fn);
    fn->m_pScript = script;
    if (scope == nullptr && g_JSLinks.captureLocals != nullptr) scope = g_JSLinks.captureLocals();
    if (scope != nullptr) fn->m_capturedScope = JSV_Object(scope);
    const int32_t length = g_JSLinks.scriptArgumentCount != nullptr ? g_JSLinks.scriptArgumentCount(script) : 0;
    AddRealProperty(fn, "length", length, 0);
    // Makes the function usable with "@@new@@", which refuses one without a construct hook.
    fn->m_pConstruct = JS_ScriptConstruct;
    ZRObjectBase* prototype = JS_NewObject(g_JS.objectPrototype, "FunctionPrototype");
    // prototype.constructor leads back to the function, while slot 0 of the function holds the
    // prototype that JS_ScriptConstruct gives to new objects.
    AddObjectProperty(prototype, "constructor", fn, JS_ATTR_METHOD);
    *JS_InternalSlotForWrite(fn, 0) = JSV_Object(prototype, JS_ATTR_METHOD);
    GCRoots_Pop();
    return fn;
}

// self is the function being constructed, not the new object; the script body then runs with the
// new object as its this.
void JS_ScriptConstruct(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ZRObjectBase* made = JS_NewPlainObject();
    ZRObjectBase* f = JS_Self(self);
    GCRoots_Push(made);
    if (JS_IsFunctionObject(f)) {
        const RValue* slot = JS_InternalSlot(f, 0);
        // Read at each construction, so a prototype replaced later affects only objects made
        // afterwards. If the slot holds no object, the new one has no prototype at all.
        made->m_pPrototype = slot != nullptr && JSV_IsObject(*slot) ? slot->pObj : nullptr;
        auto* fn = static_cast<CScriptRef*>(f);
        if (fn->m_pScript != nullptr) {
            RValue scratch = JSV_Undefined();
            JS_CallFunction(made, &scratch, fn, argc, args);
            JSV_Release(&scratch);
        }
    }
    GCRoots_Pop();
    // The constructor threw, so result is left alone and the exception goes on to the caller.
    if (g_JSUnwinding) return;
    JSV_SetResult(result, JSV_Object(made));
}
