/*
 * Creates the objects the script runtime is made of and holds the global state they share. Plain
 * objects, function objects and accessor pairs each have a maker here, and the function makers
 * feed the pair makers, which store getter and setter in internal slots 0 and 1. The makers take
 * their prototypes from g_JS, so the set-up code must have filled it first. They return objects
 * that are not rooted, and a caller that allocates again before storing one has to root it.
 * JS_Reset clears the well-known objects but leaves the installed links in place.
 */
#include "value/script/runtime_state.h"

#include <cstring>

#include "foundation/memory_manager.h"
#include "value/garbage_collector.h"
#include "value/script/conversions.h"
#include "value/script/properties.h"
#include "value/script/script_values.h"
#include "value/script_object.h"
#include "value/variable_map.h"

JSWellKnownObjects g_JS = {};
bool g_JSInitialised = false;
JSRuntimeLinks g_JSLinks = {};

// An object keeps its variables either in a dense array or in a map. When the array exists the map
// is not consulted, even for a slot beyond the array's end.
RValue* JS_InternalSlot(ZRObjectBase* obj, int32_t slot)
{
    if (obj == nullptr) return nullptr;
    // The unsigned cast rejects negative slots with the same test: -1 becomes 4294967295, which is
    // not below the count.
    if (obj->m_slots != nullptr) return static_cast<uint32_t>(slot) < obj->m_slotCount ? &obj->m_slots[slot] : nullptr;
    return obj->m_pVariableMap != nullptr ? obj->m_pVariableMap->Find(slot) : nullptr;
}

// Unlike JS_InternalSlot this creates a missing variable, so null is certain only for a null
// object.
RValue* JS_InternalSlotForWrite(ZRObjectBase* obj, int32_t slot)
{
    if (obj == nullptr) return nullptr;
    if (RValue* cell = obj->DenseSlot(slot)) return cell;
    return obj->FindOrCreateVar(slot);
}

RValue JSV_StringN(const char* text, int32_t n)
{
    // A negative length is taken as 0, and with 0 bytes text is not read, so it may then be null.
    if (n < 0) n = 0;
    auto* rec = static_cast<RefString*>(MM_ALLOC(sizeof(RefString)));
    // One byte more than n holds the closing zero: 3 bytes of text take a block of 4.
    rec->text = static_cast<char*>(MM_ALLOC(static_cast<uint64_t>(n) + 1));
    if (n > 0) std::memcpy(rec->text, text, static_cast<size_t>(n));
    rec->text[n] = '\0';
    // The returned value holds this single reference, so the caller must release it or move it
    // into a result.
    rec->refCount = 1;
    rec->length = n;
    rec->capacity = 0;
    rec->positions = StringPositions{};
    RValue v = JSV_Undefined();
    v.kind = KIND_STRING;
    v.pRefString = rec;
    return v;
}

bool JS_HasClass(const ZRObjectBase* obj, const char* className)
{
    return obj != nullptr && obj->m_pClassName != nullptr && std::strcmp(obj->m_pClassName, className) == 0;
}

// The class name pointer is stored, not copied, so it must outlive the object. The callers here
// pass string literals.
ZRObjectBase* JS_NewObject(ZRObjectBase* prototype, const char* className)
{
    ZRObjectBase* obj = AllocateObject(static_cast<uint32_t>(g_GameInstanceVariableCount), KIND_UNSET, false);
    obj->m_pPrototype = prototype;
    obj->m_pClassName = className;
    obj->m_flags = static_cast<uint8_t>(obj->m_flags | OBJECT_FLAG_EXTENSIBLE);
    JS_SetDefaultHooks(obj);
    return obj;
}

ZRObjectBase* JS_NewPlainObject() { return JS_NewObject(g_JS.objectPrototype, "Object"); }

ZRObjectBase* JS_NewAccessorPair()
{
    // Two slots are enough: 0 holds the getter and 1 the setter. Both start unset, which marks an
    // accessor that is absent.
    ZRObjectBase* pair = AllocateObject(2, KIND_UNSET, false);
    pair->m_kind = OBJECT_KIND_ACCESSOR;
    pair->m_pPrototype = nullptr;
    return pair;
}

void NewPlainObjectConstruct(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    JSV_Release(&result);
    result = JSV_Object(JS_NewPlainObject());
}

namespace {

CScriptRef* NewFunctionObject()
{
    auto* fn = new CScriptRef(static_cast<uint32_t>(g_GameInstanceVariableCount), KIND_UNSET);
    fn->m_pPrototype = g_JS.functionPrototype;
    fn->m_pClassName = "Function";
    fn->m_flags = static_cast<uint8_t>(fn->m_flags | OBJECT_FLAG_EXTENSIBLE);
    JS_SetDefaultHooks(fn);
    // Set after the default hooks, so that this test is the one that stays.
    fn->m_pHasInstance = JS_StandardHasInstance;
    return fn;
}

// A function object whose body is an engine routine kept in
// "[[Call_Cpp_Builtin]]"; no prototype or class is set.
CScriptRef* EngineRoutineFunction(void* routine, int32_t length)
{
    auto* fn = new CScriptRef(static_cast<uint32_t>(g_GameInstanceVariableCount), KIND_UNSET);
    JS_SetDefaultHooks(fn);
    fn->m_pHasInstance = JS_StandardHasInstance;
    fn->m_pConstruct = NewPlainObjectConstruct;
    // Rooted because adding the two properties may allocate while nothing else refers to the
    // function.
    GCRoots_Push(fn);
    AddPointerProperty(fn, "[[Call_Cpp_Builtin]]", routine, 0);
    AddRealProperty(fn, "length", length, 0);
    GCRoots_Pop();
    return fn;
}

// Writes the cell without releasing what it held, so it suits the unset slots of a new pair.
void StoreAccessorSlot(ZRObjectBase* pair, int32_t slot, ZRObjectBase* fn)
{
    RValue* cell = JS_InternalSlotForWrite(pair, slot);
    cell->pObj = fn;
    cell->flags = 0;
    cell->kind = KIND_ACCESSOR;
}

}  // namespace

void NewStandardFunctionObject(RValue* result)
{
    CScriptRef* fn = NewFunctionObject();
    *result = JSV_Object(fn);
}

CScriptRef* MakeNativeFunction(BuiltinRoutine routine, int32_t length, bool constructible)
{
    CScriptRef* fn = NewFunctionObject();
    fn->m_pNative = routine;
    if (constructible) fn->m_pConstruct = NewPlainObjectConstruct;
    GCRoots_Push(fn);
    AddRealProperty(fn, "length", length, 0);
    GCRoots_Pop();
    return fn;
}

CScriptRef* JS_AddMethod(ZRObjectBase* holder, const char* name, BuiltinRoutine routine, int32_t length,
                         uint32_t flags)
{
    CScriptRef* fn = MakeNativeFunction(routine, length, false);
    AddObjectProperty(holder, name, fn, flags);
    return fn;
}

CScriptRef* MakeCppBuiltinFunction(BuiltinRoutine routine, int32_t length)
{
    return EngineRoutineFunction(reinterpret_cast<void*>(routine), length);
}

ZRObjectBase* MakeAccessorPair(BuiltinRoutine getter, BuiltinRoutine setter)
{
    ZRObjectBase* pair = JS_NewAccessorPair();
    // Keeps the pair alive while its functions are made. Once stored, the getter is reachable
    // through the pair during the making of the setter.
    GCRoots_Push(pair);
    StoreAccessorSlot(pair, 0, MakeNativeFunction(getter, 0, false));
    StoreAccessorSlot(pair, 1, MakeNativeFunction(setter, 0, false));
    GCRoots_Pop();
    return pair;
}

ZRObjectBase* MakeBuiltinVariableAccessor(void* getter, void* setter)
{
    ZRObjectBase* pair = JS_NewAccessorPair();
    GCRoots_Push(pair);
    // A null routine leaves its slot unset. The "length" is 0 for a getter and 1 for a setter,
    // which takes the new value.
    if (getter != nullptr) StoreAccessorSlot(pair, 0, EngineRoutineFunction(getter, 0));
    if (setter != nullptr) StoreAccessorSlot(pair, 1, EngineRoutineFunction(setter, 1));
    GCRoots_Pop();
    return pair;
}

void JS_AddInstanceAccessors(ZRObjectBase* instance)
{
    if (!g_JSInitialised || g_JSLinks.builtinVariableCount == nullptr) return;
    const int32_t count = g_JSLinks.builtinVariableCount();
    for (int32_t i = 0; i < count; ++i) {
        const char* name = g_JSLinks.builtinVariableName(i);
        if (name == nullptr || IsGlobalBuiltinVariable(name)) continue;
        ZRObjectBase* pair =
            MakeBuiltinVariableAccessor(g_JSLinks.builtinVariableGetter(i), g_JSLinks.builtinVariableSetter(i));
        AddObjectProperty(instance, name, pair, JS_ENUMERABLE);
    }
}

// Frees nothing. Afterwards JS_AddInstanceAccessors and JS_BuildResourceObject return at once
// until JS_Init runs again.
void JS_Reset()
{
    g_JS = JSWellKnownObjects{};
    g_JSInitialised = false;
}
