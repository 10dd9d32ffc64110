// The Object constructor, its functions and Object.prototype.
#include <cstring>
#include <string>
#include <vector>

#include "foundation/console.h"
#include "value/abi/runtime_error.h"
#include "value/garbage_collector.h"
#include "value/script/array_object.h"
#include "value/script/builtin_objects.h"
#include "value/script/conversions.h"
#include "value/script/exceptions.h"
#include "value/script/for_in_iterator.h"
#include "value/script/properties.h"
#include "value/script/runtime_state.h"
#include "value/script_object.h"

namespace {

// Argument 0 as an object; a TypeError when it is not one.
ZRObjectBase* ObjectArgument(int argc, RValue* args)
{
    // The returned pointer is borrowed from the argument. Callers take null to mean that the
    // exception is raised, and return without touching result.
    const RValue o = JSV_Arg(argc, args, 0);
    if (!JSV_IsObject(o)) {
        JS_ThrowTypeError("NoMessage");
        return nullptr;
    }
    return o.pObj;
}

// The own names of an object, in the enumerator's order, without internal
// names.
std::vector<std::string> OwnNames(ZRObjectBase* obj, int32_t filter)
{
    // Returns a snapshot of copied names, so callers can redefine properties or run script getters
    // while they walk the list. Filter 0 serves getOwnPropertyNames, seal and freeze; filter 1
    // serves Object.keys.
    std::vector<std::string> names;
    JSIterator it;
    JS_InitIterator(&it, obj, filter);
    RValue name;
    while (JS_IteratorNext(&it, &name)) {
        names.emplace_back(JSV_Text(name));
        // The text has been copied into the vector, so the iterator's string can go before the
        // next step.
        JSV_Release(&name);
    }
    JS_IteratorRelease(&it);
    return names;
}

// Builds a script array of strings with the names in their given order. The array is made at its
// final size, so the slots are filled directly and need no growth.
RValue NamesArray(const std::vector<std::string>& names)
{
    ZRObjectBase* array = JS_NewArray(static_cast<uint32_t>(names.size()));
    ZRObjectBase* store = JS_ElementStore(array);
    // Creating the strings allocates, and until the return this function alone holds the array.
    GCRoots_Push(array);
    for (size_t i = 0; i < names.size() && store->m_slots != nullptr; ++i) {
        store->m_slots[i] = JSV_String(names[i].c_str());
        // Marks the element writable, enumerable and configurable, like an element that script
        // assigned.
        store->m_slots[i].flags = JS_ATTR_ALL;
    }
    store->m_slotCount = static_cast<uint32_t>(names.size());
    GCRoots_Pop();
    return JSV_Object(array);
}

// Converts argument i to a property name and copies it into out. The failure text is used when the
// conversion fails without an exception of its own; after false the caller returns at once.
bool NameArgument(int argc, RValue* args, int i, std::string* out, const char* failure)
{
    RValue text = JSV_Undefined();
    const int status = JS_ToString(&text, JSV_Arg(argc, args, i));
    if (status == JS_THROWN) return false;
    if (status != JS_OK) {
        JS_ThrowTypeError(failure);
        return false;
    }
    *out = JSV_Text(text);
    JSV_Release(&text);
    return true;
}

void ObjectCall(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const uint32_t kind = argc > 0 ? args[0].kind : KIND_UNDEFINED;
    // Object(), Object(undefined) and Object(null) give a new empty object instead of a conversion
    // error.
    if (argc == 0 || kind == KIND_UNDEFINED || kind == KIND_NULL) {
        JSV_SetResult(result, JSV_Object(JS_NewPlainObject()));
        return;
    }
    RValue made = JSV_Undefined();
    const int status = JS_ToObjectForConstructor(&made, args[0]);
    if (status == JS_THROWN) return;
    if (status != JS_OK) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    JSV_SetResult(result, made);
}

void ObjectConstruct(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const uint32_t kind = argc > 0 ? RValue_Kind(args[0]) : KIND_UNDEFINED;
    // new Object(5) wraps the primitive in an object through F_JS_ToObject.
    if (kind == KIND_REAL || kind == KIND_STRING || kind == KIND_INT32 || kind == KIND_INT64 || kind == KIND_BOOL) {
        RValue made = JSV_Undefined();
        const int status = F_JS_ToObject(&made, args[0]);
        if (status == JS_THROWN) return;
        if (status != JS_OK) {
            JS_ThrowTypeError("Could not convert argument to new Object");
            return;
        }
        JSV_SetResult(result, made);
    } else if (kind == KIND_OBJECT && args[0].pObj != nullptr) {
        // An object argument is handed back itself, not copied, so new Object(o) === o.
        JSV_SetResult(result, JSV_Object(args[0].pObj));
    } else {
        // Undefined, null and an object value with a null pointer all end here, with a new empty
        // object.
        JSV_SetResult(result, JSV_Object(JS_NewPlainObject()));
    }
}

void GetPrototypeOf(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ZRObjectBase* o = ObjectArgument(argc, args);
    if (o == nullptr) return;
    // The end of a prototype chain is shown to script as null, for example for Object.prototype
    // itself.
    JSV_SetResult(result, o->m_pPrototype != nullptr ? JSV_Object(o->m_pPrototype) : JSV_Null());
}

void GetOwnPropertyDescriptor(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ZRObjectBase* o = ObjectArgument(argc, args);
    if (o == nullptr) return;
    std::string name;
    if (!NameArgument(argc, args, 1, &name, "Could not convert property name to a string")) return;
    // Starts unset so that a missing property can be told from one whose value is undefined.
    RValue d = JSV_Unset();
    JS_GetOwnProperty(o, &d, name.c_str());
    RValue made = JSV_Undefined();
    JS_FromPropertyDescriptor(&made, d);
    JSV_Release(&d);
    JSV_SetResult(result, made);
}

void GetOwnPropertyNames(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ZRObjectBase* o = ObjectArgument(argc, args);
    if (o == nullptr) return;
    JSV_SetResult(result, NamesArray(OwnNames(o, 0)));
}

void Keys(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ZRObjectBase* o = ObjectArgument(argc, args);
    if (o == nullptr) return;
    JSV_SetResult(result, NamesArray(OwnNames(o, 1)));
}

// defineProperties' two phases; false when it threw.
bool DefineProperties(ZRObjectBase* target, const RValue& properties)
{
    // An object alone gets past this switch; primitives, null and undefined end in a TypeError,
    // and an unknown kind in a runtime error.
    switch (RValue_Kind(properties)) {
    case KIND_REAL:
    case KIND_INT32:
    case KIND_INT64:
        DebugConsole->Output("should be converting this to a Boolean or Number but they don't exist yet");
        JS_ThrowTypeError("NoMessage");
        return false;
    case KIND_STRING:
        DebugConsole->Output("should be converting this to a String but they don't exist yet");
        JS_ThrowTypeError("NoMessage");
        return false;
    case KIND_UNDEFINED:
    case KIND_NULL:
        JS_ThrowTypeError("NoMessage");
        return false;
    case KIND_OBJECT:
        if (properties.pObj == nullptr) {
            JS_ThrowTypeError("NoMessage");
            return false;
        }
        break;
    default:
        RuntimeError("unhandled type for F_JS_ToObject");
        return false;
    }
    ZRObjectBase* source = properties.pObj;
    // The descriptors are read and converted in full before the target is touched, so one bad
    // descriptor leaves the target unchanged. Pending has no destructor that releases its value,
    // which is why each exit after this point calls releaseAll.
    struct Pending {
        std::string name;
        RValue descriptor;
    };
    std::vector<Pending> pending;
    auto releaseAll = [&pending]() {
        for (Pending& p : pending) JSV_Release(&p.descriptor);
    };
    for (const std::string& name : OwnNames(source, 1)) {
        RValue value = JSV_Unset();
        // Reading a property can run a getter, which may throw. The descriptors gathered so far
        // are then released and the target has not changed.
        if (JS_Get(source, &value, name.c_str()) != JS_OK) {
            releaseAll();
            return false;
        }
        if (RValue_Kind(value) == KIND_UNSET) continue;
        RValue d = JSV_Undefined();
        const int failed = JS_ToPropertyDescriptor(&d, value);
        JSV_Release(&value);
        if (failed != 0) {
            releaseAll();
            JS_ThrowTypeError("NoMessage");
            return false;
        }
        // The vector takes over the reference in d, so d is not released here.
        pending.push_back({name, d});
    }
    GCRoots_Push(target);
    bool ok = true;
    for (Pending& p : pending) {
        // A result of 2 means the definition was refused. Properties defined before it stay on the
        // target, as this second phase is not undone.
        if (JS_DefineOwnPropertyByName(target, p.name.c_str(), &p.descriptor, true) == 2) {
            ok = false;
            break;
        }
    }
    GCRoots_Pop();
    releaseAll();
    // Raised after the cleanup, when the root is popped and the descriptors are released.
    if (!ok) JS_ThrowTypeError("NoMessage");
    return ok;
}

void Create(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const RValue o = JSV_Arg(argc, args, 0);
    // Null is allowed as the prototype and makes an object that inherits nothing; other values
    // that are not objects are refused.
    if (argc < 1 || (!JSV_IsObject(o) && RValue_Kind(o) != KIND_NULL)) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    ZRObjectBase* made = JS_NewPlainObject();
    // Replaces the prototype that JS_NewPlainObject set.
    made->m_pPrototype = JSV_IsObject(o) ? o.pObj : nullptr;
    // Nothing but this local refers to the new object while DefineProperties runs getters and
    // allocates.
    GCRoots_Push(made);
    const bool ok = argc < 2 || DefineProperties(made, args[1]);
    GCRoots_Pop();
    // After a failure the half-built object is dropped and result stays as it was.
    if (ok) JSV_SetResult(result, JSV_Object(made));
}

void DefineProperty(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ZRObjectBase* o = ObjectArgument(argc, args);
    if (o == nullptr) return;
    std::string name;
    if (!NameArgument(argc, args, 1, &name, "NoMessage")) return;
    RValue d = JSV_Undefined();
    // The descriptor is converted before the object is touched, so a malformed one changes
    // nothing.
    if (JS_ToPropertyDescriptor(&d, JSV_Arg(argc, args, 2)) != 0) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    const int defined = JS_DefineOwnPropertyByName(o, name.c_str(), &d, true);
    // Released before the outcome is examined, so both the error and the success path are covered.
    JSV_Release(&d);
    if (defined == 2) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    JSV_SetResult(result, JSV_Object(o));
}

void DefinePropertiesRoutine(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ZRObjectBase* o = ObjectArgument(argc, args);
    if (o == nullptr) return;
    // A false result means the exception is already raised, so there is nothing to add here.
    if (DefineProperties(o, JSV_Arg(argc, args, 1))) JSV_SetResult(result, JSV_Object(o));
}

// Does the work of seal and freeze, which differ in the bits they clear: configurable for seal,
// configurable and writable for freeze. Each own property is read, stripped of those bits and
// defined again.
template <uint32_t Cleared>
void Restrict(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ZRObjectBase* o = ObjectArgument(argc, args);
    if (o == nullptr) return;
    for (const std::string& name : OwnNames(o, 0)) {
        RValue d = JSV_Unset();
        JS_GetOwnProperty(o, &d, name.c_str());
        // The other bits survive: a property with all three set keeps enumerable and writable
        // after seal, and enumerable alone after freeze.
        d.flags &= ~Cleared;
        const int defined = JS_DefineOwnPropertyDefault(o, name.c_str(), &d, true);
        JSV_Release(&d);
        if (defined == 2) {
            JS_ThrowTypeError("NoMessage");
            return;
        }
    }
    // Comes last, so a refused redefinition returns with the object still extensible and the
    // earlier properties already restricted.
    o->m_flags = static_cast<uint8_t>(o->m_flags & ~OBJECT_FLAG_EXTENSIBLE);
    JSV_SetResult(result, JSV_Object(o));
}

void PreventExtensions(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ZRObjectBase* o = ObjectArgument(argc, args);
    if (o == nullptr) return;
    // Existing properties keep their attributes, so they can still be changed or deleted; what
    // ends is the adding of new ones.
    o->m_flags = static_cast<uint8_t>(o->m_flags & ~OBJECT_FLAG_EXTENSIBLE);
    JSV_SetResult(result, JSV_Object(o));
}

template <bool Frozen>
void IsRestricted(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ZRObjectBase* o = ObjectArgument(argc, args);
    if (o == nullptr) return;
    // Starts as true and is disproved by the first property that is too free, so a non-extensible
    // object without properties counts as sealed and as frozen.
    bool answer = true;
    for (const std::string& name : OwnNames(o, 1)) {
        RValue d = JSV_Unset();
        JS_GetOwnProperty(o, &d, name.c_str());
        if ((d.flags & JS_CONFIGURABLE) != 0) answer = false;
        // The writable bit means nothing for a getter and setter pair, so it does not stop an
        // object from being frozen.
        if (Frozen && (d.flags & JS_WRITABLE) != 0 && !JS_IsAccessorPair(d)) answer = false;
        JSV_Release(&d);
        if (!answer) break;
    }
    // An extensible object is neither sealed nor frozen, however strict its properties are.
    if (answer && o->IsExtensible()) answer = false;
    JSV_SetResult(result, JSV_Bool(answer));
}

void IsExtensibleRoutine(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ZRObjectBase* o = ObjectArgument(argc, args);
    if (o == nullptr) return;
    JSV_SetResult(result, JSV_Bool(o->IsExtensible()));
}

void ObjectToString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    const ZRObjectBase* obj = JS_Self(self);
    // Without a class name the text falls back to [object Object].
    const char* cls = obj != nullptr && obj->m_pClassName != nullptr ? obj->m_pClassName : "Object";
    const std::string text = std::string("[object ") + cls + "]";
    JSV_SetResult(result, JSV_String(text.c_str()));
}

void ToLocaleString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    ZRObjectBase* obj = JS_Self(self);
    RValue method = JSV_Unset();
    // Finds the nearest toString along the prototype chain, so an object's own override is used
    // before the inherited one.
    for (ZRObjectBase* x = obj; x != nullptr; x = x->m_pPrototype) {
        JS_GetOwnProperty(x, &method, "toString");
        if (JSV_IsPresent(method)) break;
    }
    const uint32_t kind = RValue_Kind(method);
    if (kind == KIND_UNSET) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    // A toString that exists but is not a function ends in a TypeError; the kind test inside adds
    // a runtime error for kinds this list does not know.
    CScriptRef* fn = JS_FunctionOf(method);
    if (fn == nullptr) {
        if (kind != KIND_OBJECT && kind != KIND_REAL && kind != KIND_STRING && kind != KIND_UNDEFINED &&
            kind != KIND_INT32 && kind != KIND_INT64 && kind != KIND_NULL && kind != KIND_BOOL) {
            RuntimeError("unhandled type for JS_IsCallable %d", static_cast<int>(kind));
        }
        JSV_Release(&method);
        JS_ThrowTypeError("NoMessage");
        return;
    }
    JSV_Release(&method);
    RValue called = JSV_Undefined();
    // Called with the original object as this, not with the prototype on which the method was
    // found.
    if (JS_CallFunction(obj, &called, fn, 0, nullptr) == JS_THROWN) {
        JSV_Release(&called);
        return;
    }
    JSV_SetResult(result, called);
}

void ValueOf(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    JSV_SetResult(result, JSV_Object(JS_Self(self)));
}

void HasOwnProperty(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    std::string name;
    if (!NameArgument(argc, args, 0, &name, "NoMessage")) return;
    RValue v = JSV_Unset();
    JS_GetOwnProperty(JS_Self(self), &v, name.c_str());
    // Looks at the object itself and not at its prototypes, so an inherited name gives false.
    const bool has = JSV_IsPresent(v);
    JSV_Release(&v);
    JSV_SetResult(result, JSV_Bool(has));
}

void IsPrototypeOf(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    const RValue v = JSV_Arg(argc, args, 0);
    if (v.kind != KIND_OBJECT || v.pObj == nullptr) {
        JSV_SetResult(result, JSV_Real(0));
        return;
    }
    bool found = false;
    // Starts at the argument's prototype, not at the argument, so an object is not reported as its
    // own prototype. The walk ends at the null above Object.prototype.
    for (ZRObjectBase* o = v.pObj->m_pPrototype; o != nullptr; o = o->m_pPrototype) {
        if (o == JS_Self(self)) {
            found = true;
            break;
        }
    }
    JSV_SetResult(result, JSV_Bool(found));
}

void PropertyIsEnumerable(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    std::string name;
    if (!NameArgument(argc, args, 0, &name, "NoMessage")) return;
    RValue v = JSV_Unset();
    // An own lookup, so an inherited property is not counted, even if it is enumerable.
    JS_GetOwnProperty(JS_Self(self), &v, name.c_str());
    const bool enumerable =
        JSV_IsPresent(v) && RValue_Kind(v) != KIND_UNDEFINED && (v.flags & JS_ENUMERABLE) != 0;
    JSV_Release(&v);
    JSV_SetResult(result, JSV_Real(enumerable ? 1 : 0));
}

}  // namespace

void JS_InstallObject()
{
    // Built by hand with AllocateObject because the other objects take this one as their
    // prototype. The class name, extensible flag and hooks are therefore set one by one.
    ZRObjectBase* p = AllocateObject(static_cast<uint32_t>(g_GameInstanceVariableCount), KIND_UNSET, false);
    // Null ends the prototype walks of toLocaleString and isPrototypeOf.
    p->m_pPrototype = nullptr;
    p->m_pClassName = "[[Object]]";
    p->m_flags = static_cast<uint8_t>(p->m_flags | OBJECT_FLAG_EXTENSIBLE);
    JS_SetDefaultHooks(p);
    // Rooted until the end of the set-up, since the functions and properties added below allocate.
    GCRoots_Push(p);
    CScriptRef* oc = MakeNativeFunction(ObjectCall, 0, false);
    // A plain call runs ObjectCall, while new runs ObjectConstruct.
    oc->m_pConstruct = ObjectConstruct;
    AddObjectProperty(p, "constructor", oc, JS_ATTR_METHOD);
    JS_AddMethod(p, "toString", ObjectToString, 0, JS_ATTR_METHOD);
    JS_AddMethod(p, "toLocaleString", ToLocaleString, 0, JS_ATTR_METHOD);
    JS_AddMethod(p, "valueOf", ValueOf, 0, JS_ATTR_METHOD);
    JS_AddMethod(p, "hasOwnProperty", HasOwnProperty, 0, JS_ATTR_METHOD);
    JS_AddMethod(p, "isPrototypeOf", IsPrototypeOf, 0, JS_ATTR_METHOD);
    JS_AddMethod(p, "propertyIsEnumerable", PropertyIsEnumerable, 0, JS_ATTR_METHOD);
    // Published for the other installers: Math, Number and Boolean read g_JS.objectPrototype, so
    // they must run after this point.
    g_JS.objectPrototype = p;
    g_JS.objectConstructor = oc;
    // A function prototype made earlier could not be linked then, so it joins the chain now and
    // functions inherit Object.prototype's methods.
    if (g_JS.functionPrototype != nullptr) g_JS.functionPrototype->m_pPrototype = p;
    // The constructor reports a length of 1, for its one optional argument.
    RValue* length = FindOrAddVariableByName(oc, "length");
    if (length != nullptr) *length = JSV_Real(1);
    JS_AddMethod(oc, "getPrototypeOf", GetPrototypeOf, 1, JS_ATTR_METHOD);
    JS_AddMethod(oc, "getOwnPropertyDescriptor", GetOwnPropertyDescriptor, 2, JS_ATTR_METHOD);
    JS_AddMethod(oc, "getOwnPropertyNames", GetOwnPropertyNames, 1, JS_ATTR_METHOD);
    JS_AddMethod(oc, "create", Create, 2, JS_ATTR_METHOD);
    JS_AddMethod(oc, "defineProperty", DefineProperty, 3, JS_ATTR_METHOD);
    JS_AddMethod(oc, "defineProperties", DefinePropertiesRoutine, 2, JS_ATTR_METHOD);
    // seal and freeze share one template, as do isSealed and isFrozen below; the template argument
    // is the whole difference.
    JS_AddMethod(oc, "seal", Restrict<JS_CONFIGURABLE>, 1, JS_ATTR_METHOD);
    JS_AddMethod(oc, "freeze", Restrict<JS_CONFIGURABLE | JS_WRITABLE>, 1, JS_ATTR_METHOD);
    JS_AddMethod(oc, "preventExtensions", PreventExtensions, 1, JS_ATTR_METHOD);
    JS_AddMethod(oc, "isSealed", IsRestricted<false>, 1, JS_ATTR_METHOD);
    JS_AddMethod(oc, "isFrozen", IsRestricted<true>, 1, JS_ATTR_METHOD);
    JS_AddMethod(oc, "isExtensible", IsExtensibleRoutine, 1, JS_ATTR_METHOD);
    JS_AddMethod(oc, "keys", Keys, 1, JS_ATTR_METHOD);
    *JS_InternalSlotForWrite(oc, 0) = JSV_Object(p, JS_ATTR_METHOD);
    AddObjectProperty(g_pGlobalObject, "Object", oc, 0);
    GCRoots_Pop();
}
