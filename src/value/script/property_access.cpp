// The generic property get and put ([[Get]], [[CanPut]], [[Put]]) and the
// index paths of Array and Arguments objects.
#include <cstring>

#include "value/garbage_collector.h"
#include "value/script/array_object.h"
#include "value/script/exceptions.h"
#include "value/script/properties.h"
#include "value/script/runtime_state.h"
#include "value/script/value_cells.h"
#include "value/script_object.h"

namespace {

// The hook of the first object from obj upward that has one, applied to obj.
void OwnThroughHook(ZRObjectBase* obj, RValue* out, const char* name) { JS_GetOwnProperty(obj, out, name); }

// The first present value along the chain from obj, through each object's
// inherited hook.
void FirstOnChain(ZRObjectBase* obj, RValue* out, const char* name) { JS_GetProperty(obj, out, name); }

int DefineOrDefault(ZRObjectBase* obj, const char* name, RValue* d, bool throwFlag)
{
    return JS_DefineOwnPropertyByName(obj, name, d, throwFlag);
}

}  // namespace

// Leaves result unset when no object on the chain has the property, so callers can tell "missing"
// from a stored undefined. An accessor is run with obj itself, not the prototype that holds the
// pair, so an inherited getter sees the object being read.
int JS_Get(ZRObjectBase* obj, RValue* result, const char* name)
{
    RValue found = JSV_Unset();
    FirstOnChain(obj, &found, name);
    const uint32_t kind = RValue_Kind(found);
    if (kind == KIND_UNSET || kind == KIND_UNDEFINED) {
        *result = found;
        return JS_OK;
    }
    if (JS_IsAccessorPair(found)) {
        *result = JSV_Undefined();
        const int status = JS_AccessorGet(obj, result, found);
        JSV_Release(&found);
        // A getter that produced nothing must not look like a missing property, so unset becomes
        // undefined here.
        if (RValue_Kind(*result) == KIND_UNSET) *result = JSV_Undefined();
        return status;
    }
    *result = found;
    return JS_OK;
}

// The own property decides first: an accessor by its setter, a data value by its writable bit.
// Only when that gives no answer are the prototypes and the extensible state consulted.
bool JS_CanPut(ZRObjectBase* obj, const char* name)
{
    RValue own = JSV_Unset();
    OwnThroughHook(obj, &own, name);
    const uint32_t kind = RValue_Kind(own);
    if (kind != KIND_UNSET && kind != KIND_UNDEFINED) {
        bool answer;
        if (JS_IsAccessorPair(own)) {
            // Slot 1 of an accessor pair holds the setter and slot 0 the getter. A pair made with
            // a getter alone has slot 1 unset, and the put is refused.
            const RValue* setter = JS_InternalSlot(own.pObj, 1);
            answer = setter != nullptr && RValue_Kind(*setter) != KIND_UNSET && RValue_Kind(*setter) != KIND_UNDEFINED;
        } else {
            answer = (own.flags & JS_WRITABLE) != 0;
        }
        JSV_Release(&own);
        return answer;
    }
    JSV_Release(&own);
    if (obj->m_pPrototype == nullptr) return obj->IsExtensible();
    RValue found = JSV_Unset();
    FirstOnChain(obj, &found, name);
    bool answer;
    if (!JSV_IsPresent(found) || RValue_Kind(found) == KIND_UNDEFINED || JS_IsAccessorPair(found)) {
        answer = obj->IsExtensible();
    } else {
        answer = (found.flags & JS_WRITABLE) != 0;
    }
    JSV_Release(&found);
    return answer;
}

// A refused put is silent and returns JS_OK unless throwFlag is set, so JS_OK does not prove that
// the value was stored.
int JS_Put(ZRObjectBase* obj, const RValue& value, const char* name, bool throwFlag)
{
    if (!JS_CanPut(obj, name)) {
        if (throwFlag) {
            JS_ThrowTypeError("NoMessage");
            return JS_THROWN;
        }
        return JS_OK;
    }
    RValue own = JSV_Unset();
    OwnThroughHook(obj, &own, name);
    int status = JS_OK;
    if (!JSV_IsPresent(own) || JS_IsAccessorPair(own)) {
        JSV_Release(&own);
        RValue found = JSV_Unset();
        FirstOnChain(obj, &found, name);
        if (JS_IsAccessorPair(found)) {
            // The setter can run script and so trigger a collection; obj stays rooted until it
            // returns.
            GCRoots_Push(obj);
            status = JS_AccessorSet(obj, value, found);
            GCRoots_Pop();
            JSV_Release(&found);
            return status;
        }
        JSV_Release(&found);
        RValue d = value;
        // A property created by plain assignment gets all the attributes.
        d.flags = JS_ATTR_ALL;
        if (DefineOrDefault(obj, name, &d, throwFlag) == 2) JS_ThrowTypeError("NoMessage");
        return g_JSUnwinding ? JS_THROWN : JS_OK;
    }
    RValue d = value;
    // Overwriting keeps the attributes the property already had, whatever flags the incoming value
    // carries.
    d.flags = own.flags & JS_ATTR_MASK;
    JSV_Release(&own);
    if (JS_HasClass(obj, "Array")) {
        ArrayPutByName(obj, d, name);
    } else if (JS_HasClass(obj, "Arguments")) {
        ArgumentsPutByName(obj, d, name);
    } else if (DefineOrDefault(obj, name, &d, throwFlag) == 2) {
        JS_ThrowTypeError("NoMessage");
    }
    // The two index paths return nothing, so a throw inside them shows only in g_JSUnwinding.
    return g_JSUnwinding ? JS_THROWN : JS_OK;
}

// Digit names up to INT32_MAX go to the element store: "5" sets element 5, while "2147483648" or
// "foo" becomes a named property.
void ArrayPutByName(ZRObjectBase* obj, const RValue& descriptor, const char* name)
{
    int64_t index;
    RValue d = descriptor;
    if (!JS_IsDigitName(name, &index) || index > INT32_MAX) {
        DefineOrDefault(obj, name, &d, false);
        return;
    }
    ZRObjectBase* store = JS_ElementStore(obj);
    if (store == nullptr) {
        DefineOrDefault(obj, name, &d, false);
        return;
    }
    JS_Array_SetElement(store, static_cast<uint32_t>(index), descriptor);
}

void ArgumentsPutByName(ZRObjectBase* obj, const RValue& descriptor, const char* name)
{
    int64_t index;
    RValue d = descriptor;
    // The test below relies on its order: index has a meaning only after JS_IsDigitName succeeded,
    // and store is read only once known not to be null. With two slots, "1" writes slot 1 and "2"
    // defines a property.
    ZRObjectBase* store = JS_ElementStore(obj);
    // Only the slots the call was given exist; other names are properties.
    if (!JS_IsDigitName(name, &index) || store == nullptr || index >= static_cast<int64_t>(store->m_slotCount)) {
        DefineOrDefault(obj, name, &d, false);
        return;
    }
    GCRoots_Push(store);
    JS_StoreCell(&store->m_slots[index], descriptor, descriptor.flags);
    GCRoots_Pop();
}
