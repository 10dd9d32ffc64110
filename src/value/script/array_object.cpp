/*
 * Implements script arrays as an ordinary object whose internal slot 1 holds a second object, the
 * element store. In the store, m_slotCount is the script-visible length and m_slotCapacity the
 * number of allocated slots, and spare slots are kept unset. Writes go through
 * JS_Array_SetElement, which grows the store, or through the length setter, which resizes it;
 * reads come in through the property hooks or ArrayElementRead. JS_InstallArray puts the shared
 * prototype and length accessor into g_JS, where JS_NewArray picks them up.
 */
#include "value/script/array_object.h"

#include <cmath>
#include <cstring>

#include "foundation/memory_manager.h"
#include "value/garbage_collector.h"
#include "value/rvalue_convert.h"
#include "value/script/conversions.h"
#include "value/script/exceptions.h"
#include "value/script/properties.h"
#include "value/script/runtime_state.h"
#include "value/script/value_cells.h"
#include "value/script_object.h"

namespace {

// Fills the half-open range from..to without releasing anything, so it is only for slots whose old
// content is raw memory or already given up.
void SetUnset(RValue* slots, uint32_t from, uint32_t to)
{
    for (uint32_t i = from; i < to; ++i) slots[i] = JSV_Unset();
}

void LengthGetter(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    ZRObjectBase* obj = JS_Self(self);
    JSV_Release(&result);
    // An object of another class that reaches this accessor, for instance through its prototype
    // chain, reads 0.
    result = JSV_Real(JS_HasClass(obj, "Array") ? static_cast<double>(JS_ArrayLength(obj)) : 0.0);
}

void LengthSetter(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    (void)result;
    ZRObjectBase* obj = JS_Self(self);
    if (argc < 1 || !JS_HasClass(obj, "Array")) return;
    ZRObjectBase* store = JS_ElementStore(obj);
    if (store == nullptr) return;
    // The argument is truncated to 32 bits before the limit is tested, so 2.7 sets a length of 2.
    const uint32_t n = ZRGetUint32(args, 0);
    if (n > JS_MAX_ARRAY_ELEMENTS) {
        JS_ThrowRangeError("NoMessage");
        return;
    }
    // The comparison is with the capacity, not the length. With 2 elements in 6 slots, a length of
    // 4 cuts the block to 4 slots, leaves slots 2 and 3 as they are and only then sets the count
    // to 4.
    const uint32_t c = store->m_slotCapacity;
    if (n < c && store->m_slots != nullptr) {
        for (uint32_t i = n; i < c; ++i) {
            JSV_Release(&store->m_slots[i]);
            // A released slot is overwritten at once so that the block, still owned by the store,
            // holds no reference that has been given up.
            store->m_slots[i] = JSV_Unset();
        }
    }
    if (n != c) {
        GCRoots_Push(store);
        if (n > c) {
            store->m_slots =
                static_cast<RValue*>(MM_REALLOC(store->m_slots, sizeof(RValue) * static_cast<uint64_t>(n)));
            // The slots gained are raw memory after the reallocation, so they are filled before
            // m_slotCapacity is raised to cover them.
            for (uint32_t i = c; i < n; ++i) store->m_slots[i] = JSV_Undefined();
        }
        store->m_slotCapacity = n;
        GCRoots_Pop();
    }
    store->m_slotCount = n;
}

// The store starts with length 0 whatever its capacity, and the capacity is recorded only if a
// slot block exists. It gets no prototype, so property lookup on it ends at the store.
ZRObjectBase* NewElementStore(uint32_t capacity)
{
    ZRObjectBase* store = AllocateObject(capacity, KIND_UNSET, capacity > 0);
    store->m_slotCount = 0;
    store->m_slotCapacity = store->m_slots != nullptr ? capacity : 0;
    store->m_pPrototype = nullptr;
    return store;
}

// Sorts a key into an index (returns true) or a property name (returns false with isName set). The
// index can be negative or past the end; the caller checks the range.
bool KeyIndex(const RValue& key, int64_t* index, bool* isName)
{
    *isName = false;
    switch (RValue_Kind(key)) {
    // Fractions are cut, so 1.9 reads element 1, and true counts as 1. NaN is turned into -1
    // because RealToInt64 would give 0 and wrongly select the first element.
    case KIND_REAL:
    case KIND_BOOL:
        *index = std::isnan(key.val) ? -1 : RealToInt64(key.val);
        return true;
    case KIND_INT32:
        *index = key.v32;
        return true;
    case KIND_INT64:
        *index = key.v64;
        return true;
    case KIND_STRING:
        if (JS_IsDigitName(JSV_Text(key), index)) return true;
        *isName = true;
        return false;
    default:
        *isName = true;
        return false;
    }
}

}  // namespace

// Null means that slot 1 is missing or holds no object, and callers test for it before touching
// elements.
ZRObjectBase* JS_ElementStore(ZRObjectBase* obj)
{
    const RValue* slot = JS_InternalSlot(obj, 1);
    return slot != nullptr && JSV_IsObject(*slot) ? slot->pObj : nullptr;
}

uint32_t JS_ArrayLength(ZRObjectBase* obj)
{
    ZRObjectBase* store = JS_ElementStore(obj);
    return store != nullptr ? store->m_slotCount : 0;
}

ZRObjectBase* JS_NewArray(uint32_t capacity)
{
    // A request over the limit is not an error here: the array starts without slots and grows on
    // its first write. Callers that want a range error test the size beforehand.
    if (capacity > JS_MAX_ARRAY_ELEMENTS) capacity = 0;
    ZRObjectBase* array = JS_NewPlainObject();
    array->m_pPrototype = g_JS.arrayPrototype;
    array->m_pClassName = "Array";
    array->m_getOwnProperty = JS_Array_GetOwnProperty;
    array->m_defineOwnProperty = JS_Array_DefineOwnProperty;
    // Until it is returned, the new array is known only to this function, so it stays rooted while
    // the accessor pair and the element store are allocated.
    GCRoots_Push(array);
    if (g_JS.arrayLengthAccessor == nullptr) g_JS.arrayLengthAccessor = MakeAccessorPair(LengthGetter, LengthSetter);
    *JS_InternalSlotForWrite(array, JS_LengthSlot()) = JSV_Object(g_JS.arrayLengthAccessor, JS_ATTR_METHOD);
    *JS_InternalSlotForWrite(array, 1) = JSV_Object(NewElementStore(capacity));
    GCRoots_Pop();
    return array;
}

// Overwrites result without releasing it, so the caller has to release an old value first, as
// JS_Array_Construct does.
void CreateArray(RValue* result, uint32_t capacity) { *result = JSV_Object(JS_NewArray(capacity)); }

bool JS_ElementStoreReserve(ZRObjectBase* store, uint32_t capacity)
{
    // A capacity figure alone is not enough: without a slot block the request goes on to allocate,
    // unless nothing was asked for. Both false returns below leave the store unchanged.
    if (capacity <= store->m_slotCapacity && (store->m_slots != nullptr || capacity == 0)) return true;
    if (capacity > JS_MAX_ARRAY_ELEMENTS) return false;
    const uint32_t old = store->m_slots != nullptr ? store->m_slotCapacity : 0;
    // A new block filled once: the old slots moved, the new ones unset.
    auto* slots = static_cast<RValue*>(MM_ALLOC(sizeof(RValue) * static_cast<uint64_t>(capacity)));
    if (slots == nullptr) return false;
    // The values change blocks byte for byte and ownership goes with them, so the old block is
    // freed without releasing its slots. Copying them properly here would leave the old references
    // unreleased.
    if (old > 0) std::memcpy(static_cast<void*>(slots), store->m_slots, sizeof(RValue) * static_cast<size_t>(old));
    SetUnset(slots, old, capacity);
    MM_FREE(store->m_slots);
    store->m_slots = slots;
    store->m_slotCapacity = capacity;
    return true;
}

bool JS_Array_SetElement(ZRObjectBase* store, uint32_t index, const RValue& value)
{
    if (index >= JS_MAX_ARRAY_ELEMENTS) {
        JS_ThrowRangeError("NoMessage");
        return false;
    }
    // The value may live in the store, which can move.
    RValue copy;
    ValueCopy(&copy, &value);
    GCRoots_Push(store);
    if (index >= store->m_slotCapacity || store->m_slots == nullptr) {
        // Grows by half, or to just fit the index if that is more: capacity 8 and index 8 give 12,
        // capacity 1 and index 1 give 2, and capacity 4 and index 100 give 101. The 64-bit
        // arithmetic keeps the product from wrapping, and the clamp still covers the index because
        // it was tested against the same limit.
        const uint64_t grown = static_cast<uint64_t>(store->m_slotCapacity) * 3 / 2;
        uint64_t capacity = grown > index ? grown : static_cast<uint64_t>(index) + 1;
        if (capacity > JS_MAX_ARRAY_ELEMENTS) capacity = JS_MAX_ARRAY_ELEMENTS;
        JS_ElementStoreReserve(store, static_cast<uint32_t>(capacity));
    }
    if (index >= store->m_slotCount) {
        for (uint32_t i = store->m_slotCount; i + 1 < index; ++i) {
            if (RValue_Kind(store->m_slots[i]) == KIND_UNSET) store->m_slots[i] = JSV_Undefined();
        }
        // A write at or past the end extends the length, so writing index 5 gives length 6; a
        // write below it leaves the length alone.
        store->m_slotCount = index + 1;
    }
    // The slot address is taken only after the possible growth, since a new block would leave an
    // earlier pointer dangling.
    RValue* slot = &store->m_slots[index];
    JSV_Release(slot);
    *slot = copy;
    // Elements are enumerable, like those of array literals: for-in, keys
    // and JSON see pushed and assigned elements too.
    slot->flags = JS_ATTR_ALL;
    GCRoots_Pop();
    return true;
}

bool JS_ArrayPush(ZRObjectBase* array, const RValue& value)
{
    // Appends at the current length. False means the object has no element store or the array is
    // at its size limit.
    ZRObjectBase* store = JS_ElementStore(array);
    return store != nullptr && JS_Array_SetElement(store, store->m_slotCount, value);
}

// ------------------------------------------------------------- hooks

int JS_Array_DefineOwnProperty(ZRObjectBase* obj, const char* name, RValue* descriptor, bool throwFlag)
{
    int64_t index;
    const bool digits = name != nullptr && (name[0] == '\0' || JS_IsDigitName(name, &index));
    // The empty name skips the digit test, so index has not been written yet; it is set here and
    // the name stands for element 0.
    if (digits && name[0] == '\0') index = 0;
    if (digits && JS_HasClass(obj, "Array") && index <= INT32_MAX) {
        ZRObjectBase* store = JS_ElementStore(obj);
        if (store != nullptr) {
            // For an index name *descriptor itself is stored as the element value, and throwFlag
            // plays no part; it matters only on the default path below.
            JS_Array_SetElement(store, static_cast<uint32_t>(index), *descriptor);
            return 1;
        }
    }
    return JS_DefineOwnPropertyDefault(obj, name, descriptor, throwFlag);
}

// Unset in out means "no such property" and is given only for a missing name. An index past the
// end gives undefined instead, and a null or empty name reads element 0. The old content of out is
// overwritten without a release.
void JS_Array_GetOwnProperty(ZRObjectBase* obj, RValue* out, const char* name)
{
    *out = JSV_Unset();
    int64_t index = 0;
    if (name != nullptr && name[0] != '\0' && !JS_IsDigitName(name, &index)) {
        const RValue* cell = FindVariableByName(obj, name);
        if (cell != nullptr) JS_CopyOut(out, cell);
        return;
    }
    ZRObjectBase* store = JS_ElementStore(obj);
    if (store != nullptr && index < static_cast<int64_t>(store->m_slotCount)) {
        JS_CopyOut(out, &store->m_slots[index]);
    } else {
        *out = JSV_Undefined();
    }
}

void JS_Arguments_GetOwnProperty(ZRObjectBase* obj, RValue* out, const char* name)
{
    *out = JSV_Unset();
    int64_t index;
    ZRObjectBase* store = JS_ElementStore(obj);
    // The digit test has to come first, as index holds a value only after it succeeds. Unlike the
    // Array hook, an index past the end falls through to the lookup by name and can stay unset.
    if (JS_IsDigitName(name, &index) && store != nullptr && index < static_cast<int64_t>(store->m_slotCount)) {
        JS_CopyOut(out, &store->m_slots[index]);
        return;
    }
    const RValue* cell = FindVariableByName(obj, name);
    if (cell != nullptr) JS_CopyOut(out, cell);
}

// Returns 1 when result has been written and 0 when the read was not handled, in which case result
// is untouched. An Array gives 1 for every key; another object gives 1 only for a string key
// naming a present property.
int ArrayElementRead(const RValue& array, const RValue& key, RValue* result)
{
    if (!JSV_IsObject(array)) return 0;
    ZRObjectBase* obj = array.pObj;
    if (!JS_HasClass(obj, "Array")) {
        if (RValue_Kind(key) != KIND_STRING) return 0;
        const RValue* cell = FindVariableByName(obj, JSV_Text(key));
        if (cell == nullptr || !JSV_IsPresent(*cell)) return 0;
        JS_CopyOut(result, cell);
        return 1;
    }
    // Handled before KeyIndex, which would class undefined as a name and send it through
    // JS_ToString.
    if (RValue_Kind(key) == KIND_UNDEFINED) {
        *result = JSV_Undefined();
        return 1;
    }
    int64_t index = -1;
    bool isName = false;
    if (!KeyIndex(key, &index, &isName)) {
        // A name that is not an index reads the property of that name.
        RValue name = JSV_Undefined();
        if (JS_ToString(&name, key) != JS_OK) {
            *result = JSV_Undefined();
            return 1;
        }
        // JSV_Text borrows the text of name, so name is released only after the lookup.
        JS_Get(obj, result, JSV_Text(name));
        JSV_Release(&name);
        // A missing property becomes undefined here, so the unset marker does not reach the reader
        // as a value.
        if (RValue_Kind(*result) == KIND_UNSET) *result = JSV_Undefined();
        return 1;
    }
    ZRObjectBase* store = JS_ElementStore(obj);
    if (store != nullptr && index >= 0 && index < static_cast<int64_t>(store->m_slotCount)) {
        JS_CopyOut(result, &store->m_slots[index]);
    } else {
        *result = JSV_Undefined();
    }
    return 1;
}

// ------------------------------------------------------------- constructor

void JS_Array_Construct(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc == 1) {
        const uint32_t kind = RValue_Kind(args[0]);
        // A single number is a requested size, not an element. Other kinds, such as the string "3"
        // or a bool, become the one element of a new array.
        if (kind == KIND_INT32 || kind == KIND_INT64 || kind == KIND_REAL) {
            double n;
            if (kind == KIND_REAL) {
                n = args[0].val;
                // NaN and fractions such as 2.5 are mapped to -1 so that the one range test below
                // rejects them. Infinity equals its own floor and passes here, but fails the upper
                // bound.
                if (std::isnan(n) || n != std::floor(n)) n = -1;
            } else {
                n = static_cast<double>(ZRGetInt64(args, 0));
            }
            if (n < 0 || n > 4294967295.0 || n > JS_MAX_ARRAY_ELEMENTS) {
                JS_ThrowRangeError("NoMessage");
                return;
            }
            JSV_Release(&result);
            CreateArray(&result, static_cast<uint32_t>(n));
            return;
        }
        ZRObjectBase* array = JS_NewArray(1);
        GCRoots_Push(array);
        ZRObjectBase* store = JS_ElementStore(array);
        // JS_NewArray(1) has provided the slot and it is still unset, so the copy can go straight
        // in with nothing to release.
        ValueCopy(&store->m_slots[0], &args[0]);
        store->m_slots[0].flags = JS_ATTR_ALL;
        store->m_slotCount = 1;
        GCRoots_Pop();
        JSV_Release(&result);
        result = JSV_Object(array);
        return;
    }
    const uint32_t count = argc > 0 ? static_cast<uint32_t>(argc) : 0;
    ZRObjectBase* array = JS_NewArray(count);
    GCRoots_Push(array);
    ZRObjectBase* store = JS_ElementStore(array);
    for (uint32_t i = 0; i < count; ++i) {
        ValueCopy(&store->m_slots[i], &args[i]);
        store->m_slots[i].flags = JS_ATTR_ALL;
    }
    // The length is set once the slots are filled, so it never covers a slot that has not been
    // copied yet.
    store->m_slotCount = count;
    GCRoots_Pop();
    JSV_Release(&result);
    result = JSV_Object(array);
}

void JS_Array_IsArray(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The class is examined only after the argument is known to exist and to be an object; no
    // argument gives false.
    const bool is = argc > 0 && JSV_IsObject(args[0]) && JS_HasClass(args[0].pObj, "Array");
    JSV_Release(&result);
    result = JSV_Bool(is);
}

// Has to run before script arrays are created: JS_NewArray copies g_JS.arrayPrototype at creation,
// and a later change does not reach arrays that already exist.
void JS_InstallArray()
{
    ZRObjectBase* prototype = JS_NewObject(g_JS.objectPrototype, "[[Array]]");
    g_JS.arrayPrototype = prototype;
    // Every Array's "length" is one stateless accessor pair, kept reachable
    // from the prototype.
    g_JS.arrayLengthAccessor = MakeAccessorPair(LengthGetter, LengthSetter);
    AddObjectProperty(prototype, "[[LengthAccessor]]", g_JS.arrayLengthAccessor, 0);
    JS_InstallArrayPrototypeMethods(prototype);
    CScriptRef* ctor = MakeNativeFunction(JS_Array_Construct, 0, false);
    // The same function serves as the plain call and as the construct entry, so both build an
    // array by the same rules.
    ctor->m_pConstruct = JS_Array_Construct;
    AddObjectProperty(ctor, "isArray", MakeNativeFunction(JS_Array_IsArray, 0, false), 0);
    // The constructor and prototype are linked both ways: by this property, and by internal slot 0
    // of the constructor.
    AddObjectProperty(prototype, "constructor", ctor, 0);
    *JS_InternalSlotForWrite(ctor, 0) = JSV_Object(prototype);
    AddObjectProperty(g_pGlobalObject, "Array", ctor, 0);
}
