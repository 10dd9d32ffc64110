/*
 * Sets up the script error types and builds their instances. JS_InstallErrors makes the base Error
 * first and then the others, whose prototypes inherit from its prototype. kNames, kRoutines and
 * g_JS.errorPrototypes are all indexed by JSErrorType, so a new type needs a matching entry in
 * both tables. A script call goes through ErrorRoutine to CreateErrorObject, which links the new
 * object to the stored prototype, where ErrorToString is found.
 */
#include "value/script/error_objects.h"

#include <string>

#include "value/abi/call_stack.h"
#include "value/garbage_collector.h"
#include "value/rvalue_convert.h"
#include "value/script/conversions.h"
#include "value/script/exceptions.h"
#include "value/script/properties.h"
#include "value/script/script_values.h"
#include "value/script_object.h"

namespace {

const char* const kNames[JS_ERROR_TYPE_COUNT] = {"Error",          "EvalError",   "RangeError", "ReferenceError",
                                                 "SyntaxError",    "TypeError",   "URIError"};

// A routine's signature has no room for the error type, so each type gets its own instantiation.
template <JSErrorType Type>
void ErrorRoutine(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue made = JSV_Undefined();
    CreateErrorObject(Type, &made, argc, args);
    JSV_Release(&result);
    result = made;
}

const BuiltinRoutine kRoutines[JS_ERROR_TYPE_COUNT] = {
    ErrorRoutine<JS_ERROR>,        ErrorRoutine<JS_EVAL_ERROR>, ErrorRoutine<JS_RANGE_ERROR>,
    ErrorRoutine<JS_REFERENCE_ERROR>, ErrorRoutine<JS_SYNTAX_ERROR>, ErrorRoutine<JS_TYPE_ERROR>,
    ErrorRoutine<JS_URI_ERROR>};

// The text of [[Get]] of a property through ToString; empty when missing.
std::string PropertyText(ZRObjectBase* obj, const char* name, int* status)
{
    RValue v = JSV_Unset();
    *status = JS_Get(obj, &v, name);
    if (*status != JS_OK) return std::string();
    RValue text = JSV_Undefined();
    *status = JS_ToString(&text, RValue_Kind(v) == KIND_UNSET ? JSV_Undefined() : v);
    JSV_Release(&v);
    // The text is copied out before the value holding it is released.
    std::string out = *status == JS_OK ? JSV_Text(text) : "";
    JSV_Release(&text);
    return out;
}

void ErrorToString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    ZRObjectBase* obj = JS_Self(self);
    if (!JS_HasClass(obj, "Error")) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    int status;
    const std::string name = PropertyText(obj, "name", &status);
    // Reading a property or converting it can throw; the routine then ends at once and leaves
    // result as it was.
    if (status == JS_THROWN) return;
    const std::string message = PropertyText(obj, "message", &status);
    if (status == JS_THROWN) return;
    std::string text;
    // The colon appears only between two non-empty parts: "TypeError" and "bad" give "TypeError:
    // bad", while an empty message gives just "TypeError".
    if (!name.empty() && !message.empty()) {
        text = name + ": " + message;
    } else if (!name.empty()) {
        text = name;
    } else {
        text = message;
    }
    JSV_Release(&result);
    result = JSV_String(text.c_str());
}

}  // namespace

const char* JS_ErrorTypeName(JSErrorType type) { return kNames[type]; }

ZRObjectBase* MakeErrorConstructor(JSErrorType type, ZRObjectBase* parentPrototype)
{
    ZRObjectBase* prototype = JS_NewObject(parentPrototype, "[[Error]]");
    GCRoots_Push(prototype);
    g_JS.errorPrototypes[type] = prototype;
    AddStringProperty(prototype, "name", kNames[type], JS_ATTR_METHOD);
    AddStringProperty(prototype, "message", "", JS_ATTR_METHOD);
    JS_AddMethod(prototype, "toString", ErrorToString, 0, JS_ATTR_METHOD);
    CScriptRef* ctor = MakeNativeFunction(kRoutines[type], 0, false);
    // The same routine serves calls with and without new, so both return a new error object.
    ctor->m_pConstruct = kRoutines[type];
    *JS_InternalSlotForWrite(ctor, 0) = JSV_Object(prototype, JS_ATTR_METHOD);
    AddObjectProperty(prototype, "constructor", ctor, 0);
    GCRoots_Pop();
    return ctor;
}

// Overwrites result without releasing it, so pass a value that holds nothing, as ErrorRoutine does
// with undefined.
void CreateErrorObject(JSErrorType type, RValue* result, int argc, RValue* args)
{
    const char* message = argc > 0 ? ZRGetString(args, 0) : "";
    std::string text = message != nullptr ? message : "";
    ZRObjectBase* obj = JS_NewObject(g_JS.errorPrototypes[type], "Error");
    GCRoots_Push(obj);
    AddStringProperty(obj, "message", text.c_str(), 0);
    // The name is also stored on the object itself, so the report of an uncaught exception can
    // print it even when the prototype's toString is not usable.
    AddStringProperty(obj, "name", kNames[type], 0);
    // The call stack is taken at creation, not at the throw, so throwing the same object again
    // keeps the first one.
    AddStringProperty(obj, "callstack", CallStack_ToString(), 0);
    ZRObjectBase* holder = JS_NewPlainObject();
    AddObjectProperty(holder, "constructor", obj, JS_ATTR_METHOD);
    *JS_InternalSlotForWrite(obj, 0) = JSV_Object(holder, JS_ATTR_METHOD);
    GCRoots_Pop();
    *result = JSV_Object(obj);
}

void JS_InstallErrors()
{
    ZRObjectBase* ctors[JS_ERROR_TYPE_COUNT];
    ctors[JS_ERROR] = MakeErrorConstructor(JS_ERROR, g_JS.objectPrototype);
    AddObjectProperty(g_pGlobalObject, kNames[JS_ERROR], ctors[JS_ERROR], 0);
    for (int t = JS_EVAL_ERROR; t < JS_ERROR_TYPE_COUNT; ++t) {
        ctors[t] = MakeErrorConstructor(static_cast<JSErrorType>(t), g_JS.errorPrototypes[JS_ERROR]);
        AddObjectProperty(g_pGlobalObject, kNames[t], ctors[t], 0);
    }
}
