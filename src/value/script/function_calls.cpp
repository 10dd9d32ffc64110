// Calling function objects from the runtime's own routines, and the
// arguments object of a call.
#include <cmath>
#include <cstring>

#include "value/abi/variable_names.h"

#include "value/garbage_collector.h"
#include "value/script/array_object.h"
#include "value/script/exceptions.h"
#include "value/script/properties.h"
#include "value/script/runtime_state.h"
#include "value/script_object.h"

bool JS_IsFunctionObject(const ZRObjectBase* obj) { return obj != nullptr && obj->m_kind == OBJECT_KIND_FUNCTION; }

CScriptRef* JS_FunctionOf(const RValue& v)
{
    if (!JSV_IsObject(v) || v.pObj->m_kind != OBJECT_KIND_FUNCTION) return nullptr;
    return static_cast<CScriptRef*>(v.pObj);
}

// The cached slot is checked against the name table on each call, by comparing the name found
// there with "length". The first call starts from -1 and so does the lookup; later calls cost one
// string comparison.
int32_t JS_LengthSlot()
{
    // Looked up once and kept while the name table keeps the name there.
    static int32_t s_slot = -1;
    const char* name = Code_Variable_InstanceName(s_slot);
    if (name == nullptr || std::strcmp(name, "length") != 0) s_slot = Code_Variable_FindOrAddSlot(nullptr, "length");
    return s_slot;
}

// Reads the function's "length" cell and clamps it to 0..65535, dropping fractions: 2.9 gives 2,
// -3 gives 0 and 70000 gives 65535. A missing cell or a value of another kind counts as 0.
int32_t JS_FunctionLength(ZRObjectBase* function)
{
    const RValue* length = JS_InternalSlot(function, JS_LengthSlot());
    if (length == nullptr) return 0;
    switch (RValue_Kind(*length)) {
    case KIND_REAL:
        // NaN and large values are dealt with before the cast, because converting a double that
        // does not fit int32_t is undefined behaviour.
        if (std::isnan(length->val) || length->val <= 0) return 0;
        return length->val >= 65535 ? 65535 : static_cast<int32_t>(length->val);
    case KIND_INT32:
        return length->v32 < 0 ? 0 : (length->v32 > 65535 ? 65535 : length->v32);
    case KIND_INT64:
        return length->v64 < 0 ? 0 : (length->v64 > 65535 ? 65535 : static_cast<int32_t>(length->v64));
    default:
        return 0;
    }
}

// A null function counts as a call that did nothing: JS_OK, with *result untouched. A this bound
// to the function wins over the one passed in. The returned status comes from the g_JSUnwinding
// flag, so callers learn of a throw from it and not from the value in *result.
int JS_CallFunction(ZRObjectBase* self, RValue* result, CScriptRef* function, int argc, RValue* args)
{
    if (function == nullptr) return JS_OK;
    if (RValue_Kind(function->m_boundSelf) == KIND_OBJECT && function->m_boundSelf.pObj != nullptr)
        self = function->m_boundSelf.pObj;
    // A call made without a this runs with the global object as this.
    if (self == nullptr) self = g_pGlobalObject;
    if (argc < 0) argc = 0;
    GCRoots_Push(function);
    // The script is looked at first; the native routine runs only for a function without one.
    if (function->m_pScript == nullptr) {
        if (function->m_pNative != nullptr) {
            GCRoots_Push(self);
            function->m_pNative(*result, JS_AsInstance(self), JS_AsInstance(self), argc, args);
            GCRoots_Pop();
        }
    } else if (g_JSLinks.callScriptFunction != nullptr) {
        g_JSLinks.callScriptFunction(function, self, result, argc, args);
    }
    GCRoots_Pop();
    return g_JSUnwinding ? JS_THROWN : JS_OK;
}

// JS_FAILED means the value is no function and nothing was thrown, so the caller can raise its own
// error. JS_THROWN means an error is already pending.
int JS_CallMethod(ZRObjectBase* self, RValue* result, const RValue& value, int argc, RValue* args)
{
    CScriptRef* fn = JS_FunctionOf(value);
    if (fn == nullptr) return JS_FAILED;
    return JS_CallFunction(self, result, fn, argc, args);
}

void JS_MakeArgumentsObject(RValue* result, CScriptRef* function, int argc, RValue* args, bool strict)
{
    ZRObjectBase* obj = JS_NewPlainObject();
    obj->m_getOwnProperty = JS_Arguments_GetOwnProperty;
    obj->m_pClassName = "Arguments";
    GCRoots_Push(obj);
    AddRealProperty(obj, "length", argc, JS_ATTR_METHOD);
    // The store covers the declared parameters as well as the arguments passed, while the "length"
    // property keeps argc. A function of three parameters called with one argument gets length 1
    // and three slots, the last two left undefined.
    int32_t length = function != nullptr ? JS_FunctionLength(function) : 0;
    if (length < argc) length = argc;
    if (length < 0) length = 0;
    ZRObjectBase* store = AllocateObject(static_cast<uint32_t>(length), KIND_UNDEFINED, length > 0);
    store->m_pPrototype = nullptr;
    store->m_slotCapacity = store->m_slots != nullptr ? static_cast<uint32_t>(length) : 0;
    store->m_slotCount = store->m_slotCapacity;
    *JS_InternalSlotForWrite(obj, 1) = JSV_Object(store);
    for (int i = argc - 1; i >= 0; --i) {
        RValue* slot = &store->m_slots[i];
        ValueCopy(slot, &args[i]);
        // The flags are set after the copy, so that each element has the full attributes whatever
        // flags the argument carried.
        slot->flags = JS_ATTR_ALL;
    }
    if (!strict && function != nullptr) {
        RValue callee = JSV_Object(function, JS_ATTR_METHOD);
        JS_DefineOwnPropertyByName(obj, "callee", &callee, false);
    }
    GCRoots_Pop();
    *result = JSV_Object(obj);
}
