// Property hooks, lookups, descriptors and accessor calls.
#include "value/script/properties.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "value/abi/runtime_error.h"
#include "value/abi/variable_names.h"
#include "value/garbage_collector.h"
#include "value/script/array_object.h"
#include "value/script/conversions.h"
#include "value/script/exceptions.h"
#include "value/script/runtime_state.h"
#include "value/script/value_cells.h"
#include "value/script_object.h"
#include "value/variable_map.h"

namespace {

// The own cell of an id: the dense slot when the object has one there, the
// map's cell otherwise; null when absent.
RValue* FindCell(ZRObjectBase* obj, int32_t id)
{
    // Slot lookups can answer with a negative id for a name that has no slot, so callers pass the
    // id on unchecked and get null here.
    if (id < 0) return nullptr;
    if (RValue* cell = obj->DenseSlot(id)) return cell;
    return obj->m_pVariableMap != nullptr ? obj->m_pVariableMap->Find(id) : nullptr;
}

// Walks from the object itself up the prototype chain and returns the first hook set, so an object
// without its own hook takes the nearest ancestor's. The guard stops after 100000 steps, which
// keeps a cyclic chain from looping forever; the answer is then null, as for a chain with no hook.
GetOwnPropertyHook InheritedGetHook(const ZRObjectBase* obj)
{
    int guard = 0;
    for (const ZRObjectBase* o = obj; o != nullptr && guard < 100000; o = o->m_pPrototype, ++guard) {
        if (o->m_getOwnProperty != nullptr) return o->m_getOwnProperty;
    }
    return nullptr;
}

// Searches as InheritedGetHook does, but for the define hook. The hooks are looked up separately,
// so an object can override one and inherit the others.
DefineOwnPropertyHook InheritedDefineHook(const ZRObjectBase* obj)
{
    int guard = 0;
    for (const ZRObjectBase* o = obj; o != nullptr && guard < 100000; o = o->m_pPrototype, ++guard) {
        if (o->m_defineOwnProperty != nullptr) return o->m_defineOwnProperty;
    }
    return nullptr;
}

DeletePropertyHook InheritedDeleteHook(const ZRObjectBase* obj)
{
    int guard = 0;
    for (const ZRObjectBase* o = obj; o != nullptr && guard < 100000; o = o->m_pPrototype, ++guard) {
        if (o->m_deleteProperty != nullptr) return o->m_deleteProperty;
    }
    return nullptr;
}

// Whether two values are "the same" for a redefinition.
bool SameValue(const RValue& a, const RValue& b)
{
    // Kinds must match before values are compared, so a KIND_REAL 1.0 and a KIND_INT32 1 count as
    // different. Kinds without a case below are reported as different too.
    const uint32_t ka = RValue_Kind(a);
    if (ka != RValue_Kind(b)) return false;
    switch (ka) {
    case KIND_REAL:
        return a.val == b.val;
    case KIND_INT32:
        return a.v32 == b.v32;
    case KIND_INT64:
        return a.v64 == b.v64;
    case KIND_STRING:
        // Strings compare by content, so two separate buffers with equal text are the same value.
        return std::strcmp(JSV_Text(a), JSV_Text(b)) == 0;
    case KIND_OBJECT:
        return a.pObj == b.pObj;
    case KIND_UNDEFINED:
    case KIND_NULL:
        return true;
    default:
        return false;
    }
}

// The getter or setter slot of an accessor pair: its function object, or null.
CScriptRef* PairFunction(const RValue& property, int32_t slot)
{
    // Slot 0 holds the getter and slot 1 the setter. Null covers a value that is no pair, an
    // unfilled slot and a slot holding something other than a function, so callers need just one
    // test.
    if (!JS_IsAccessorPair(property)) return nullptr;
    const RValue* cell = JS_InternalSlot(property.pObj, slot);
    if (cell == nullptr) return nullptr;
    const uint32_t kind = RValue_Kind(*cell);
    // JS_ToPropertyDescriptor stores its functions as KIND_ACCESSOR, so that kind has to be
    // accepted next to KIND_OBJECT.
    if ((kind != KIND_ACCESSOR && kind != KIND_OBJECT) || cell->pObj == nullptr) return nullptr;
    if (cell->pObj->m_kind != OBJECT_KIND_FUNCTION) return nullptr;
    return static_cast<CScriptRef*>(cell->pObj);
}

bool SameAccessorSlot(const RValue& a, const RValue& b, int32_t slot)
{
    // Two empty slots compare equal because both give null; an empty slot and a filled one differ.
    return PairFunction(a, slot) == PairFunction(b, slot);
}

// Raises no exception itself. Since 2 is also nonzero, a caller must compare with 1 to learn
// whether a definition was accepted.
int Reject(bool throwFlag) { return throwFlag ? 2 : 0; }

// Calls a getter or setter function object with self as this.
int CallAccessor(CScriptRef* fn, ZRObjectBase* self, RValue* result, int argc, RValue* args, bool setter)
{
    // Tries three kinds of function in turn: a script body, a native routine, then an engine
    // variable reached through a pointer stored on the function object. If none applies, nothing
    // is called and result keeps what the caller put there. Pushes and pops must stay paired, so
    // do not add a return before the pop.
    GCRoots_Push(self);
    if (fn->m_pScript != nullptr) {
        if (g_JSLinks.callScriptFunction != nullptr) g_JSLinks.callScriptFunction(fn, self, result, argc, args);
    } else if (fn->m_pNative != nullptr) {
        // The native routine receives self for both of its instance arguments.
        fn->m_pNative(*result, JS_AsInstance(self), JS_AsInstance(self), argc, args);
    } else {
        const RValue* engine = FindVariableByName(fn, "[[Call_Cpp_Builtin]]");
        if (engine != nullptr && RValue_Kind(*engine) == KIND_PTR && engine->ptr != nullptr) {
            if (setter) {
                // The setter reads args[0], so a call without arguments is skipped.
                if (g_JSLinks.callVariableSetter != nullptr && argc > 0)
                    g_JSLinks.callVariableSetter(engine->ptr, self, &args[0]);
            } else if (g_JSLinks.callVariableGetter != nullptr) {
                g_JSLinks.callVariableGetter(engine->ptr, self, result);
            }
        }
    }
    GCRoots_Pop();
    // The callees' own return values are not used; whether an exception is in flight is read from
    // the global unwinding flag after the call.
    return g_JSUnwinding ? JS_THROWN : JS_OK;
}

}  // namespace

// ------------------------------------------------------------- names

bool JS_IsDigitName(const char* name, int64_t* index)
{
    if (name == nullptr || name[0] == '\0') return false;
    int64_t value = 0;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        // The limit leaves room for one more digit of up to 9, so the multiplication cannot
        // overflow. Once value is INT64_MAX it fails this test for every later digit and stays
        // there, while the loop still checks that the rest are digits. Leading zeros are accepted:
        // "007" gives 7.
        if (value <= (INT64_MAX - 9) / 10) {
            value = value * 10 + (*p - '0');
        } else {
            value = INT64_MAX;
        }
    }
    if (index != nullptr) *index = value;
    return true;
}

const char* JS_IndexName(char* buffer, int64_t index)
{
    // The longest text, "-9223372036854775808", takes 20 characters plus the terminator, which
    // fits in 24 bytes.
    std::snprintf(buffer, 24, "%lld", static_cast<long long>(index));
    return buffer;
}

// ------------------------------------------------------------- defaults

void JS_SetDefaultHooks(ZRObjectBase* obj)
{
    obj->m_getOwnProperty = JS_GetOwnPropertyDefault;
    obj->m_deleteProperty = JS_DeletePropertyDefault;
    obj->m_defineOwnProperty = JS_DefineOwnPropertyDefault;
}

void JS_GetOwnPropertyDefault(ZRObjectBase* obj, RValue* out, const char* name)
{
    *out = JSV_Unset();
    // With neither a map nor dense slots there is nothing to find, so the name is not resolved to
    // an id at all.
    if (obj->m_pVariableMap == nullptr && obj->m_slots == nullptr) return;
    const int32_t id = Code_Variable_FindOrAddSlot(obj, name);
    const RValue* cell = FindCell(obj, id);
    if (cell != nullptr) JS_CopyOut(out, cell);
}

int JS_DeletePropertyDefault(ZRObjectBase* obj, RValue* outBool, const char* name, bool strict)
{
    *outBool = JSV_Bool(true);
    int64_t index;
    // On arrays and arguments objects a digit name addresses the element store, so "3" means
    // m_slots[3]. Other names, and digit names on other classes, go through the variable slots
    // further down.
    if (JS_IsDigitName(name, &index) && (JS_HasClass(obj, "Array") || JS_HasClass(obj, "Arguments"))) {
        ZRObjectBase* store = JS_ElementStore(obj);
        // The comparison is made in 64 bits, so a very long digit name, saturated to INT64_MAX, is
        // caught here before it can index the slots.
        if (store == nullptr || index >= static_cast<int64_t>(store->m_slotCount)) {
            *outBool = JSV_Bool(false);
            return 1;
        }
        RValue* slot = &store->m_slots[index];
        JSV_Release(slot);
        return 1;
    }
    // A name with no present cell falls through to the final return and counts as a successful
    // delete, with outBool still true.
    RValue* cell = FindCell(obj, Code_Variable_FindSlot(obj, name));
    if (cell != nullptr && JSV_IsPresent(*cell)) {
        if ((cell->flags & JS_CONFIGURABLE) == 0) {
            *outBool = JSV_Bool(false);
            if (strict) JS_ThrowTypeError("Trying to delete a non-configurable variable in a strict mode script.");
            return 0;
        }
        JSV_Release(cell);
        // The cell stays in its container and is only marked unset, which lookups treat as absent.
        // JS_GetProperty then goes on to the prototype for this name.
        cell->kind = KIND_UNSET;
    }
    return 1;
}

// Reads the current property through the hooks, then adds, ignores, refuses or overwrites. cur is
// a counted copy, so every exit has to release it exactly once.
int JS_DefineOwnPropertyDefault(ZRObjectBase* obj, const char* name, RValue* d, bool throwFlag)
{
    RValue cur = JSV_Unset();
    JS_GetOwnProperty(obj, &cur, name);
    const uint32_t curKind = RValue_Kind(cur);
    if (curKind == KIND_UNSET || curKind == KIND_UNDEFINED) {
        JSV_Release(&cur);
        // Only adding a property needs an extensible object; changing an existing one is still
        // possible below.
        if (!obj->IsExtensible()) return Reject(throwFlag);
        const int32_t id = Code_Variable_FindOrAddSlot(obj, name);
        if (id < 0) return 1;
        GCRoots_Push(obj);
        RValue* cell = JS_InternalSlotForWrite(obj, id);
        JS_StoreCell(cell, *d, d->flags & JS_ATTR_MASK);
        GCRoots_Pop();
        return 1;
    }
    // A descriptor that carries no value leaves the existing property as it is and is accepted.
    if (RValue_Kind(*d) == KIND_UNSET) {
        JSV_Release(&cur);
        return 1;
    }
    const uint32_t curFlags = cur.flags;
    // This test comes before the configurable checks so that repeating an identical definition
    // succeeds even on a fixed property.
    if (SameValue(*d, cur) && (d->flags & JS_ATTR_MASK) == (curFlags & JS_ATTR_MASK)) {
        JSV_Release(&cur);
        return 1;
    }
    const bool curConfigurable = (curFlags & JS_CONFIGURABLE) != 0;
    if (!curConfigurable) {
        // A fixed property cannot become configurable again, nor turn enumerable on. With
        // enumerable as 1 and writable as 4, current flags 4 and requested flags 5 are refused.
        if ((d->flags & JS_CONFIGURABLE) != 0 ||
            ((d->flags & JS_ENUMERABLE) != 0 && (curFlags & JS_ENUMERABLE) == 0)) {
            JSV_Release(&cur);
            return Reject(throwFlag);
        }
    }
    uint32_t f = d->flags & JS_ATTR_MASK;
    const bool curAccessor = JS_IsAccessorPair(cur);
    const bool dAccessor = JS_IsAccessorPair(*d);
    if (curAccessor != dAccessor) {
        // Changing between a data property and an accessor is allowed only while the property is
        // configurable.
        if (!curConfigurable) {
            JSV_Release(&cur);
            return Reject(throwFlag);
        }
        // The two low bits, enumerable and configurable, survive only if both the old property and
        // the descriptor have them; higher bits come from the descriptor. For example, old flags 2
        // and requested flags 7 give 7 & (2 | ~3) = 6.
        f = d->flags & (curFlags | ~3u) & JS_ATTR_MASK;
    } else if (curAccessor) {
        // A fixed accessor keeps its getter and setter.
        if (!curConfigurable && (!SameAccessorSlot(cur, *d, 0) || !SameAccessorSlot(cur, *d, 1))) {
            JSV_Release(&cur);
            return Reject(throwFlag);
        }
    } else if (!curConfigurable && (curFlags & JS_WRITABLE) == 0) {
        // A fixed, read-only data property can neither become writable again nor take another
        // value or kind.
        if ((d->flags & JS_WRITABLE) != 0 || RValue_Kind(*d) != curKind || !SameValue(*d, cur)) {
            JSV_Release(&cur);
            return Reject(throwFlag);
        }
    }
    JSV_Release(&cur);
    const int32_t id = Code_Variable_FindSlot(obj, name);
    GCRoots_Push(obj);
    // The current value came from a hook, which may report a property that has no variable slot.
    // Such a property is added by name instead of being stored into a cell.
    if (id < 0) {
        RValue copy = *d;
        // The reference still belongs to the descriptor, so the local copy must not claim to own
        // it.
        copy.flags &= ~RVALUE_FLAG_OWNED;
        AddValueProperty(obj, name, &copy, f);
    } else {
        JS_StoreCell(JS_InternalSlotForWrite(obj, id), *d, f);
    }
    GCRoots_Pop();
    return 1;
}

// ------------------------------------------------------------- lookups

void JS_GetOwnProperty(ZRObjectBase* obj, RValue* out, const char* name)
{
    *out = JSV_Unset();
    if (obj == nullptr) return;
    // Unlike define and delete, a read has no fallback: if no hook exists on the chain, the result
    // stays unset.
    GetOwnPropertyHook hook = InheritedGetHook(obj);
    if (hook != nullptr) hook(obj, out, name);
}

int JS_DefineOwnPropertyByName(ZRObjectBase* obj, const char* name, RValue* descriptor, bool throwFlag)
{
    // The hook may come from a prototype, yet it is handed obj, so the definition lands on the
    // object itself. obj must not be null.
    DefineOwnPropertyHook hook = InheritedDefineHook(obj);
    if (hook == nullptr) hook = JS_DefineOwnPropertyDefault;
    return hook(obj, name, descriptor, throwFlag);
}

int JS_DeleteProperty(ZRObjectBase* obj, RValue* outBool, const char* name, bool strict)
{
    DeletePropertyHook hook = InheritedDeleteHook(obj);
    if (hook == nullptr) hook = JS_DeletePropertyDefault;
    return hook(obj, outBool, name, strict);
}

void JS_GetProperty(ZRObjectBase* obj, RValue* out, const char* name)
{
    *out = JSV_Unset();
    int guard = 0;
    for (ZRObjectBase* o = obj; o != nullptr && guard < 100000; o = o->m_pPrototype, ++guard) {
        // Each object on the chain is asked through its own inherited hook, so an ancestor with
        // special lookup rules still applies them to its own properties.
        GetOwnPropertyHook hook = InheritedGetHook(o);
        if (hook == nullptr) continue;
        hook(o, out, name);
        if (JSV_IsPresent(*out)) return;
    }
}

void JS_CallDispose(ZRObjectBase* obj)
{
    RValue method = JSV_Unset();
    JS_GetProperty(obj, &method, "dispose");
    if (JSV_IsPresent(method) && JS_IsCallable(method)) {
        RValue result = JSV_Unset();
        JS_CallMethod(obj, &result, method, 0, nullptr);
        JSV_Release(&result);
    }
    JSV_Release(&method);
}

bool JS_HasProperty(ZRObjectBase* obj, const char* name)
{
    // Performs a full lookup and drops the copy. An accessor property counts as present without
    // its getter being run.
    RValue v = JSV_Unset();
    JS_GetProperty(obj, &v, name);
    const bool present = JSV_IsPresent(v);
    JSV_Release(&v);
    return present;
}

// ------------------------------------------------------------- descriptors

bool JS_IsAccessorPair(const RValue& v)
{
    const uint32_t kind = RValue_Kind(v);
    return (kind == KIND_OBJECT || kind == KIND_ACCESSOR) && v.pObj != nullptr &&
           v.pObj->m_kind == OBJECT_KIND_ACCESSOR;
}

bool JS_IsDataDescriptor(const RValue& v) { return JSV_IsPresent(v) && !JS_IsAccessorPair(v); }
// Stricter than JS_IsAccessorPair: a pair held under KIND_ACCESSOR is neither an accessor
// descriptor nor a data descriptor.
bool JS_IsAccessorDescriptor(const RValue& v) { return RValue_Kind(v) == KIND_OBJECT && JS_IsAccessorPair(v); }
bool JS_IsGenericDescriptor(const RValue& v) { return RValue_Kind(v) == KIND_UNSET; }

// Builds the internal form from a script object's fields: a data descriptor becomes the value
// itself with attribute bits in its flags, an accessor descriptor becomes a pair object. Fields
// are read along the prototype chain, so inherited ones count.
int JS_ToPropertyDescriptor(RValue* out, const RValue& value)
{
    *out = JSV_Undefined();
    if (!JSV_IsObject(value)) return 1;
    ZRObjectBase* obj = value.pObj;
    bool hasData = false;
    uint32_t flags = 0;
    RValue v = JSV_Unset();
    if (JS_HasProperty(obj, "value")) {
        JS_GetProperty(obj, &v, "value");
        *out = v;
        out->flags = 0;
        hasData = true;
    }
    const char* boolNames[3] = {"enumerable", "configurable", "writable"};
    for (int i = 0; i < 3; ++i) {
        RValue b = JSV_Unset();
        JS_GetProperty(obj, &b, boolNames[i]);
        if (JSV_IsPresent(b)) {
            // Bit i belongs to name i: enumerable 1, configurable 2, writable 4. An object with
            // value, enumerable true and writable true gives 1 | 4 = 5; a missing field leaves its
            // bit clear.
            if (JS_ToBoolean(b)) flags |= 1u << i;
            // The mere presence of writable, even when false, makes this a data descriptor and
            // rules out get and set.
            if (i == 2) hasData = true;
        }
        JSV_Release(&b);
    }
    ZRObjectBase* pair = nullptr;
    const char* accessorNames[2] = {"get", "set"};
    for (int i = 0; i < 2; ++i) {
        RValue g = JSV_Unset();
        JS_GetProperty(obj, &g, accessorNames[i]);
        if (!JSV_IsPresent(g)) continue;
        const bool callable = JS_IsCallable(g);
        // Fails when an accessor field meets value or writable, or when it is neither callable nor
        // undefined. Anything built so far is released and out is reset to undefined.
        if (hasData || (!callable && RValue_Kind(g) != KIND_UNDEFINED)) {
            JSV_Release(&g);
            JSV_Release(out);
            *out = JSV_Undefined();
            return 1;
        }
        // One pair serves both fields and is created by whichever comes first. A field given as
        // undefined still creates it, so the result is an accessor with an empty slot.
        if (pair == nullptr) {
            pair = JS_NewAccessorPair();
            JSV_Release(out);
            *out = JSV_Object(pair);
        }
        // Only a function object fills the slot; an undefined one stays unset.
        if (callable) {
            RValue* cell = JS_InternalSlotForWrite(pair, i);
            cell->pObj = g.pObj;
            cell->flags = 0;
            cell->kind = KIND_ACCESSOR;
        }
        JSV_Release(&g);
    }
    // Flags are set last because out may have been replaced by the pair in the loop above.
    out->flags = flags;
    return 0;
}

void JS_FromPropertyDescriptor(RValue* result, const RValue& d)
{
    const uint32_t kind = RValue_Kind(d);
    if (kind == KIND_UNSET || kind == KIND_UNDEFINED) {
        *result = JSV_Undefined();
        return;
    }
    ZRObjectBase* obj = JS_NewPlainObject();
    // Until it is returned, the new object is referenced only from this function, so it is rooted
    // while its properties are being defined.
    GCRoots_Push(obj);
    auto define = [&](const char* name, RValue v) {
        JS_DefineOwnPropertyByName(obj, name, &v, false);
    };
    if (JS_IsAccessorPair(d)) {
        for (int i = 0; i < 2; ++i) {
            CScriptRef* fn = PairFunction(d, i);
            // Both fields are always written; a missing function shows up as undefined rather than
            // as an absent field.
            define(i == 0 ? "get" : "set", fn != nullptr ? JSV_Object(fn, JS_ATTR_ALL) : JSV_Make(KIND_UNDEFINED, 0, 7));
        }
    } else {
        RValue v = d;
        // These flags describe the "value" field of the new object, not the property being
        // described, so all attributes are on. The owned bit is dropped because d keeps its
        // reference.
        v.flags = (d.flags | JS_ATTR_ALL) & ~RVALUE_FLAG_OWNED;
        define("value", v);
        RValue w = JSV_Bool((d.flags & JS_WRITABLE) != 0);
        w.flags = JS_ATTR_ALL;
        define("writable", w);
    }
    RValue e = JSV_Bool((d.flags & JS_ENUMERABLE) != 0);
    e.flags = JS_ATTR_ALL;
    define("enumerable", e);
    RValue c = JSV_Bool((d.flags & JS_CONFIGURABLE) != 0);
    c.flags = JS_ATTR_ALL;
    define("configurable", c);
    GCRoots_Pop();
    *result = JSV_Object(obj);
}

// ------------------------------------------------------------- accessors

int JS_AccessorGet(ZRObjectBase* self, RValue* result, const RValue& property)
{
    // For a value that is no accessor pair the call succeeds and leaves result untouched, so the
    // caller must have set it beforehand.
    if (!JS_IsAccessorPair(property)) return JS_OK;
    CScriptRef* getter = PairFunction(property, 0);
    if (getter == nullptr) {
        *result = JSV_Undefined();
        return JS_OK;
    }
    // The pair may be replaced while the getter runs.
    GCRoots_Push(property.pObj);
    const int status = CallAccessor(getter, self, result, 0, nullptr, false);
    GCRoots_Pop();
    return status;
}

int JS_AccessorSet(ZRObjectBase* self, const RValue& value, const RValue& property)
{
    if (!JS_IsAccessorPair(property)) return JS_OK;
    CScriptRef* setter = PairFunction(property, 1);
    // Without a setter the write is dropped and still reports JS_OK. A caller that wants to refuse
    // such a write has to check before coming here.
    if (setter == nullptr) return JS_OK;
    RValue scratch = JSV_Undefined();
    RValue arg;
    // The setter gets its own copy of the value, so whatever it does to its argument cannot change
    // the caller's const value.
    ValueCopy(&arg, &value);
    GCRoots_Push(property.pObj);
    const int status = CallAccessor(setter, self, &scratch, 1, &arg, true);
    GCRoots_Pop();
    JSV_Release(&arg);
    // Whatever the setter returned is discarded; only the status reaches the caller.
    JSV_Release(&scratch);
    return status;
}
