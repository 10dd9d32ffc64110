// The methods of Array.prototype. The generic ones work on any this object
// through [[Get]], [[Put]] and delete; the store methods walk an Array's
// element store, reading each element as a counted copy so that callbacks
// that change the array never reach a freed slot.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "foundation/memory_manager.h"
#include "value/abi/runtime_error.h"
#include "value/garbage_collector.h"
#include "value/rvalue_convert.h"
#include "value/script/array_object.h"
#include "value/script/conversions.h"
#include "value/script/exceptions.h"
#include "value/script/properties.h"
#include "value/script/runtime_state.h"
#include "value/script/string_utf16.h"
#include "value/script/value_cells.h"
#include "value/script_object.h"

namespace {

// The size passed to snprintf is fixed at 24, so a buffer must have at least that many bytes. The
// longest index, 4294967295, takes 11 with its terminator. The result is the buffer itself and
// dies with the caller's array.
const char* Name(char* buffer, uint32_t index)
{
    std::snprintf(buffer, 24, "%u", index);
    return buffer;
}

// "length" through [[Get]] as an unsigned 32-bit number.
bool LengthOf(ZRObjectBase* o, uint32_t* length)
{
    RValue v = JSV_Unset();
    // On failure *length is left unwritten, so callers return at once on false and never read it.
    if (JS_Get(o, &v, "length") != JS_OK) return false;
    *length = RValue_Kind(v) == KIND_UNSET || RValue_Kind(v) == KIND_UNDEFINED ? 0 : ZRGetUint32(&v, 0);
    JSV_Release(&v);
    return true;
}

// Indices travel as decimal property names, so index 7 is looked up as "7". The caller owns what
// arrives in out and releases it.
int GetIndex(ZRObjectBase* o, uint32_t i, RValue* out)
{
    char name[24];
    return JS_Get(o, out, Name(name, i));
}

int PutIndex(ZRObjectBase* o, uint32_t i, const RValue& v)
{
    char name[24];
    return JS_Put(o, v, Name(name, i), true);
}

int PutLength(ZRObjectBase* o, double length) { return JS_Put(o, JSV_Real(length), "length", true); }

// Success means that no exception is unwinding afterwards. The value put in ok is not looked at,
// so deleting an index that does not exist counts as success as long as nothing was thrown.
bool DeleteIndex(ZRObjectBase* o, uint32_t i)
{
    char name[24];
    RValue ok = JSV_Bool(false);
    JS_DeleteProperty(o, &ok, Name(name, i), true);
    return !g_JSUnwinding;
}

bool HasIndex(ZRObjectBase* o, uint32_t i)
{
    char name[24];
    return JS_HasProperty(o, Name(name, i));
}

// A null return means the TypeError has already been thrown; callers just return and leave their
// result untouched.
ZRObjectBase* ThisObject(CInstance* self)
{
    ZRObjectBase* o = JS_Self(self);
    if (o == nullptr) JS_ThrowTypeError("NoMessage");
    return o;
}

// The store of an Array this, or null for any other this.
ZRObjectBase* StoreOf(CInstance* self)
{
    // Unlike ThisObject this throws nothing, so each caller decides what a this that is not an
    // Array means for it.
    ZRObjectBase* o = JS_Self(self);
    return JS_HasClass(o, "Array") ? JS_ElementStore(o) : nullptr;
}

// A counted copy of store slot i, or unset beyond the count.
RValue Element(ZRObjectBase* store, uint32_t i)
{
    RValue v = JSV_Unset();
    // A null store gives unset as well, so callers need no check of their own. The caller releases
    // the copy.
    if (store != nullptr && i < store->m_slotCount) JS_CopyOut(&v, &store->m_slots[i]);
    return v;
}

// The text that joins an element: false when its conversion failed.
bool AppendElementText(StringBuilder* b, const RValue& v)
{
    RValue text = JSV_Undefined();
    if (JS_ToString(&text, v) != JS_OK) return false;
    StringBuilderAppend(b, JSV_Text(text));
    JSV_Release(&text);
    return true;
}

// Reads the length once, then appends the text of each element with the separator between.
// Undefined and null add no text but keep their separators, so 1, null, 3 joins to "1,,3".
void Join(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ZRObjectBase* o = ThisObject(self);
    if (o == nullptr) return;
    uint32_t length;
    if (!LengthOf(o, &length)) return;
    RValue separator = JSV_String(",");
    if (argc > 0) {
        // The default "," is released first because JS_ToString writes its result over the same
        // variable.
        JSV_Release(&separator);
        if (JS_ToString(&separator, args[0]) != JS_OK) {
            // An exception already unwinding, such as one thrown by a script's own toString, is
            // kept; the TypeError is thrown only when the conversion failed without one.
            if (!g_JSUnwinding) JS_ThrowTypeError("Array.join : toString on seperator caused exception");
            return;
        }
    }
    StringBuilder b;
    StringBuilderReserve(&b, 16);
    bool suppress = false;
    const bool isArray = JS_HasClass(o, "Array");
    for (uint32_t k = 0; k < length; ++k) {
        if (k > 0 && !suppress) StringBuilderAppend(&b, JSV_Text(separator));
        suppress = false;
        RValue v = JSV_Unset();
        // The store is fetched anew for each element because converting the one before may have
        // run script that changed the array. A present slot is copied directly; everything else,
        // including a hole, goes through [[Get]].
        ZRObjectBase* store = isArray ? JS_ElementStore(o) : nullptr;
        if (store != nullptr && k < store->m_slotCount && JSV_IsPresent(store->m_slots[k])) {
            JS_CopyOut(&v, &store->m_slots[k]);
        } else if (GetIndex(o, k, &v) != JS_OK) {
            StringBuilderFree(&b);
            JSV_Release(&separator);
            return;
        }
        const uint32_t kind = RValue_Kind(v);
        if (kind == KIND_UNSET) {
            // An element that is still unset adds nothing and also drops the separator after it:
            // 1, hole, 3 gives "1", then ",", then "3" with no second comma, so "1,3".
            suppress = true;
        } else if (kind != KIND_UNDEFINED && kind != KIND_NULL) {
            if (!AppendElementText(&b, v)) {
                JSV_Release(&v);
                StringBuilderFree(&b);
                JSV_Release(&separator);
                if (!g_JSUnwinding) JS_ThrowTypeError("Array.join : toString on element caused exception");
                return;
            }
        }
        JSV_Release(&v);
    }
    JSV_Release(&separator);
    JSV_SetResult(result, StringBuilderToString(&b));
}

// Works through whatever "join" the object has, so a script that replaces join changes toString
// too. Without a callable join the text is built from the class name, for example "[object
// Array]".
void ToStringRoutine(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    ZRObjectBase* o = ThisObject(self);
    if (o == nullptr) return;
    RValue join = JSV_Unset();
    if (JS_Get(o, &join, "join") != JS_OK) return;
    CScriptRef* fn = JS_FunctionOf(join);
    JSV_Release(&join);
    if (fn != nullptr) {
        JS_CallFunction(o, &result, fn, 0, nullptr);
        return;
    }
    const std::string text = std::string("[object ") + (o->m_pClassName != nullptr ? o->m_pClassName : "Object") + "]";
    JSV_SetResult(result, JSV_String(text.c_str()));
}

// Follows the same separator rules as Join, but turns each element into an object and appends what
// that object's own toLocaleString returns. An element whose object has no such function adds no
// text.
void ToLocaleStringRoutine(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    ZRObjectBase* o = ThisObject(self);
    if (o == nullptr) return;
    uint32_t length;
    if (!LengthOf(o, &length)) return;
    StringBuilder b;
    bool suppress = false;
    for (uint32_t k = 0; k < length; ++k) {
        if (k > 0 && !suppress) StringBuilderAppend(&b, ",");
        suppress = false;
        RValue v = JSV_Unset();
        if (GetIndex(o, k, &v) != JS_OK) {
            StringBuilderFree(&b);
            return;
        }
        const uint32_t kind = RValue_Kind(v);
        if (kind == KIND_UNSET) {
            suppress = true;
        } else if (kind != KIND_UNDEFINED && kind != KIND_NULL) {
            RValue obj = JSV_Undefined();
            if (F_JS_ToObject(&obj, v) != JS_OK || !JSV_IsObject(obj)) {
                JSV_Release(&v);
                StringBuilderFree(&b);
                if (!g_JSUnwinding) JS_ThrowTypeError("Array.toLocaleString : toString on element caused exception");
                return;
            }
            // The object may have been made just now from a plain value and be known only to this
            // frame, so it is rooted while script runs. Every path out of this block from here on
            // must pop it once.
            GCRoots_Push(obj.pObj);
            RValue method = JSV_Unset();
            JS_Get(obj.pObj, &method, "toLocaleString");
            CScriptRef* fn = JS_FunctionOf(method);
            JSV_Release(&method);
            if (fn != nullptr) {
                RValue called = JSV_Undefined();
                const int status = JS_CallFunction(obj.pObj, &called, fn, 0, nullptr);
                if (status == JS_OK) AppendElementText(&b, called);
                JSV_Release(&called);
                if (status != JS_OK) {
                    GCRoots_Pop();
                    JSV_Release(&v);
                    StringBuilderFree(&b);
                    return;
                }
            }
            GCRoots_Pop();
        }
        JSV_Release(&v);
    }
    JSV_SetResult(result, StringBuilderToString(&b));
}

// Builds a new array from this and then each argument. An Array argument is spread and its holes
// are skipped, so 1, hole, 3 adds two elements. Anything else is added as its text, so the number
// 5 arrives as "5".
void Concat(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ZRObjectBase* array = JS_NewArray(0);
    // Nothing else refers to the new array yet, and the conversions in add can run script, so it
    // stays rooted until the last item is in.
    GCRoots_Push(array);
    auto add = [&](const RValue& item) {
        if (JSV_IsObject(item) && JS_HasClass(item.pObj, "Array")) {
            ZRObjectBase* store = JS_ElementStore(item.pObj);
            for (uint32_t i = 0; store != nullptr && i < store->m_slotCount; ++i) {
                RValue v = Element(store, i);
                if (JSV_IsPresent(v) && !JS_ArrayPush(array, v)) {
                    JSV_Release(&v);
                    return false;
                }
                JSV_Release(&v);
            }
            return true;
        }
        RValue text = JSV_Undefined();
        if (JS_ToString(&text, item) != JS_OK) {
            if (!g_JSUnwinding) JS_ThrowTypeError("Array.concat : toString on element caused exception");
            return false;
        }
        const bool pushed = JS_ArrayPush(array, text);
        JSV_Release(&text);
        return pushed;
    };
    // Once add returns false an exception is pending or the array cannot grow; the remaining
    // arguments are skipped and no result is set.
    bool ok = add(JSV_Object(JS_Self(self)));
    for (int i = 0; ok && i < argc; ++i) ok = add(args[i]);
    GCRoots_Pop();
    if (ok) JSV_SetResult(result, JSV_Object(array));
}

// For length 3 it reads index 2, deletes it and then writes length 2. An empty object returns
// undefined without having its length written.
void Pop(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    ZRObjectBase* o = ThisObject(self);
    if (o == nullptr) return;
    uint32_t length;
    if (!LengthOf(o, &length)) return;
    if (length == 0) {
        JSV_SetResult(result, JSV_Undefined());
        return;
    }
    RValue last = JSV_Unset();
    if (GetIndex(o, length - 1, &last) != JS_OK) return;
    if (!DeleteIndex(o, length - 1) || PutLength(o, length - 1) != JS_OK) {
        // The value read above is a counted copy and is owned here until JSV_SetResult takes it,
        // so a failed delete or length write has to release it.
        JSV_Release(&last);
        return;
    }
    JSV_SetResult(result, RValue_Kind(last) == KIND_UNSET ? JSV_Undefined() : last);
}

void Push(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ZRObjectBase* o = ThisObject(self);
    if (o == nullptr) return;
    // One argument on a real Array is appended straight to the store. All other calls go through
    // [[Put]] by name, followed by an explicit write of "length".
    if (argc == 1 && JS_HasClass(o, "Array")) {
        if (!JS_ArrayPush(o, args[0])) return;
        JSV_SetResult(result, JSV_Real(JS_ArrayLength(o)));
        return;
    }
    uint32_t length;
    if (!LengthOf(o, &length)) return;
    // A double, because the count can pass the 32-bit range: starting at 4294967295, one argument
    // is written under that name and the new length is 4294967296. The "%.0f" format prints such
    // values whole, without an exponent.
    double n = length;
    for (int i = 0; i < argc; ++i, n += 1) {
        char name[32];
        std::snprintf(name, sizeof name, "%.0f", n);
        if (JS_Put(o, args[i], name, true) != JS_OK) return;
    }
    if (PutLength(o, n) != JS_OK) return;
    JSV_SetResult(result, JSV_Real(n));
}

// Swaps index pairs from both ends towards the middle. With length 5 the pairs are 0 and 4, then 1
// and 3, and index 2 stays where it is.
void Reverse(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    ZRObjectBase* o = ThisObject(self);
    if (o == nullptr) return;
    uint32_t length;
    if (!LengthOf(o, &length)) return;
    for (uint32_t lower = 0; lower < length / 2; ++lower) {
        const uint32_t upper = length - lower - 1;
        const bool hasLower = HasIndex(o, lower);
        const bool hasUpper = HasIndex(o, upper);
        RValue lv = JSV_Unset();
        RValue uv = JSV_Unset();
        // Both values are copied out before either index is written, since the first write would
        // destroy the other half of the pair. A side that does not exist stays unset.
        if ((hasLower && GetIndex(o, lower, &lv) != JS_OK) || (hasUpper && GetIndex(o, upper, &uv) != JS_OK)) {
            JSV_Release(&lv);
            JSV_Release(&uv);
            return;
        }
        bool ok = true;
        if (hasLower && hasUpper) {
            ok = PutIndex(o, lower, uv) == JS_OK && PutIndex(o, upper, lv) == JS_OK;
        } else if (hasUpper) {
            // With only one side present, its value moves across and its old index is deleted, so
            // a hole is mirrored as a hole instead of turning into an undefined element. When both
            // are absent nothing needs doing.
            ok = PutIndex(o, lower, uv) == JS_OK && DeleteIndex(o, upper);
        } else if (hasLower) {
            ok = PutIndex(o, upper, lv) == JS_OK && DeleteIndex(o, lower);
        }
        JSV_Release(&lv);
        JSV_Release(&uv);
        if (!ok) return;
    }
    JSV_SetResult(result, JSV_Object(o));
}

void Shift(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    ZRObjectBase* o = ThisObject(self);
    if (o == nullptr) return;
    uint32_t length;
    if (!LengthOf(o, &length)) return;
    if (length == 0) {
        // An empty object still gets its length written, so one that had no usable "length" has 0
        // afterwards.
        if (PutLength(o, 0) == JS_OK) JSV_SetResult(result, JSV_Undefined());
        return;
    }
    RValue first = JSV_Unset();
    if (GetIndex(o, 0, &first) != JS_OK) return;
    // Runs upwards so that each element is read before the next turn overwrites its index. For
    // length 3 it moves 1 to 0 and 2 to 1; index 2 is then left over and is deleted below.
    for (uint32_t k = 1; k < length; ++k) {
        bool ok;
        if (HasIndex(o, k)) {
            RValue v = JSV_Unset();
            ok = GetIndex(o, k, &v) == JS_OK && PutIndex(o, k - 1, v) == JS_OK;
            JSV_Release(&v);
        } else {
            // A hole at k must become a hole at k - 1, otherwise the old value there would remain.
            ok = DeleteIndex(o, k - 1);
        }
        if (!ok) {
            JSV_Release(&first);
            return;
        }
    }
    if (!DeleteIndex(o, length - 1) || PutLength(o, length - 1) != JS_OK) {
        JSV_Release(&first);
        return;
    }
    JSV_SetResult(result, RValue_Kind(first) == KIND_UNSET ? JSV_Undefined() : first);
}

// Turns a script position into an index from 0 to length, counting negative values from the end.
// With length 5, -2 gives 3, -9 gives 0 and 8 gives 5. The 64-bit n keeps the sum signed.
uint32_t RelativeIndex(int64_t n, uint32_t length)
{
    if (n < 0) return static_cast<uint32_t>(length + n > 0 ? length + n : 0);
    return static_cast<uint32_t>(n < length ? n : length);
}

// Defines element i - from of the new array from each present element.
bool CopyRange(ZRObjectBase* o, ZRObjectBase* array, uint32_t from, uint32_t to)
{
    for (uint32_t i = from; i < to; ++i) {
        // Skipping absent elements, instead of copying undefined, keeps holes as holes in the new
        // array.
        if (!HasIndex(o, i)) continue;
        RValue v = JSV_Unset();
        if (GetIndex(o, i, &v) != JS_OK) return false;
        // The value doubles as the property descriptor, with its attributes in flags, so the
        // attribute bits are set before the define.
        v.flags |= JS_ATTR_ALL;
        char name[24];
        JS_DefineOwnPropertyByName(array, Name(name, i - from), &v, false);
        JSV_Release(&v);
        // The define is called with false as its last argument and its status is not used; a
        // pending exception is what marks failure.
        if (g_JSUnwinding) return false;
    }
    return true;
}

void Slice(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ZRObjectBase* o = ThisObject(self);
    if (o == nullptr) return;
    uint32_t length;
    if (!LengthOf(o, &length)) return;
    // A missing start means 0 and a missing end means length. For length 5, slice(1, -1) gives
    // start 1 and end 4, so room for three elements; when start is not below end the result is an
    // empty array.
    const uint32_t start = RelativeIndex(argc > 0 ? ZRGetInt32(args, 0) : 0, length);
    const uint32_t end = argc > 1 ? RelativeIndex(ZRGetInt32(args, 1), length) : length;
    ZRObjectBase* array = JS_NewArray(end > start ? end - start : 0);
    GCRoots_Push(array);
    const bool ok = start >= end || CopyRange(o, array, start, end);
    GCRoots_Pop();
    if (ok) JSV_SetResult(result, JSV_Object(array));
}

// Moves element from to to (deleting to when from is absent).
bool Move(ZRObjectBase* o, uint32_t from, uint32_t to)
{
    if (HasIndex(o, from)) {
        RValue v = JSV_Unset();
        const bool ok = GetIndex(o, from, &v) == JS_OK && PutIndex(o, to, v) == JS_OK;
        JSV_Release(&v);
        return ok;
    }
    return DeleteIndex(o, to);
}

// Copies the elements to be removed into a new array, shifts the tail by the difference between
// removed and inserted counts, writes the new items into the gap and finally sets the length. The
// first failure stops all later steps.
void Splice(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ZRObjectBase* o = ThisObject(self);
    if (o == nullptr) return;
    uint32_t length;
    if (!LengthOf(o, &length)) return;
    const uint32_t start = RelativeIndex(argc > 0 ? ZRGetInt32(args, 0) : 0, length);
    // With only a start given, everything from there on is removed. The clamps keep the count
    // between 0 and length - start, so start + del never passes length and length - del below
    // cannot wrap.
    int64_t deleteCount = argc > 1 ? ZRGetInt32(args, 1) : static_cast<int64_t>(length) - start;
    if (deleteCount < 0) deleteCount = 0;
    if (deleteCount > static_cast<int64_t>(length) - start) deleteCount = static_cast<int64_t>(length) - start;
    const auto del = static_cast<uint32_t>(deleteCount);
    const uint32_t items = argc > 2 ? static_cast<uint32_t>(argc - 2) : 0;
    ZRObjectBase* removed = JS_NewArray(del);
    GCRoots_Push(removed);
    // This has to come before any move, because the tail and the new items overwrite this range.
    bool ok = CopyRange(o, removed, start, start + del);
    if (ok && items < del) {
        // The tail moves down, lowest index first, so nothing is overwritten before it is read.
        // With length 6, start 1, three removed and one inserted, 4 goes to 2 and 5 to 3.
        for (uint32_t k = start; ok && k < length - del; ++k) ok = Move(o, k + del, k + items);
        // Removes the indices left behind at the top. In the same example it deletes 5 and then 4,
        // which matches the new length of 4.
        for (uint32_t k = length; ok && k > length - del + items; --k) ok = DeleteIndex(o, k - 1);
    } else if (ok && items > del) {
        // The tail moves up, so it goes from the top down. With length 4, start 1, one removed and
        // two inserted, 3 goes to 4 and then 2 to 3; the other order would overwrite 3 before it
        // was read.
        for (uint32_t k = length - del; ok && k > start; --k) ok = Move(o, k + del - 1, k + items - 1);
    }
    for (uint32_t i = 0; ok && i < items; ++i) ok = PutIndex(o, start + i, args[2 + i]) == JS_OK;
    if (ok) ok = PutLength(o, static_cast<double>(length) - del + items) == JS_OK;
    GCRoots_Pop();
    if (ok) JSV_SetResult(result, JSV_Object(removed));
}

// Works only on an Array's store: a this without one gets 0 back and is not changed. With no
// arguments the current count is returned.
void Unshift(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ZRObjectBase* store = StoreOf(self);
    if (store == nullptr || argc <= 0) {
        JSV_SetResult(result, JSV_Real(store != nullptr ? store->m_slotCount : 0));
        return;
    }
    const uint32_t count = store->m_slotCount;
    // Added in 64 bits so that the sum cannot wrap round before it is compared with the limit.
    const uint64_t total = static_cast<uint64_t>(count) + static_cast<uint32_t>(argc);
    if (total > JS_MAX_ARRAY_ELEMENTS || !JS_ElementStoreReserve(store, static_cast<uint32_t>(total))) {
        JS_ThrowRangeError("NoMessage");
        return;
    }
    // The ranges can overlap, hence memmove. The bytes move without touching any counts, so
    // ownership goes with them; what remains in the first argc slots is stale and must be
    // overwritten, not released.
    std::memmove(static_cast<void*>(store->m_slots + argc), store->m_slots, sizeof(RValue) * count);
    for (int i = 0; i < argc; ++i) {
        ValueCopy(&store->m_slots[i], &args[i]);
        store->m_slots[i].flags = JS_ATTR_ALL;
    }
    // The count is raised only after all new slots are filled, so it never covers a stale one.
    store->m_slotCount = static_cast<uint32_t>(total);
    JSV_SetResult(result, JSV_Real(static_cast<double>(total)));
}

// ------------------------------------------------------------- sort

enum class SortFailure { None, Exception, Conversion };

// Quicksort over a vector of copies, with Compare giving the order. A null comparator means
// ordering by text. Once failure is set it stays set and stops the sort, and SortRoutine reads it
// to decide what to throw.
struct Sorter {
    CScriptRef* comparator;
    // Exception means a script exception is already pending; Conversion means a value could not be
    // converted and nothing has been thrown for it yet.
    SortFailure failure = SortFailure::None;
    bool flip = false;  // alternates where equal elements go, so runs of them split evenly

    // Returns -1, 0 or 1. It also returns 0 after a failure, so failure has to be checked before
    // the result is used.
    int Compare(const RValue& a, const RValue& b)
    {
        if (comparator != nullptr) {
            RValue pair[2];
            ValueCopy(&pair[0], &a);
            ValueCopy(&pair[1], &b);
            RValue called = JSV_Undefined();
            const int status = JS_CallFunction(nullptr, &called, comparator, 2, pair);
            JSV_Release(&pair[0]);
            JSV_Release(&pair[1]);
            if (status == JS_THROWN) {
                JSV_Release(&called);
                failure = SortFailure::Exception;
                return 0;
            }
            RValue n = JSV_Real(0);
            const int converted = JS_ToNumber(&n, called);
            JSV_Release(&called);
            if (converted != JS_OK) {
                failure = converted == JS_THROWN ? SortFailure::Exception : SortFailure::Conversion;
                return 0;
            }
            const int32_t c = RealToInt32(n.val);
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        // Undefined goes behind every other value and is tested before the conversion, which would
        // otherwise order it by its text. This applies only without a comparator.
        if (RValue_Kind(a) == KIND_UNDEFINED) return 1;
        if (RValue_Kind(b) == KIND_UNDEFINED) return -1;
        RValue ta = JSV_Undefined();
        RValue tb = JSV_Undefined();
        const int sa = JS_ToString(&ta, a);
        // The second value is converted only if the first one succeeded, so no further script runs
        // after an exception.
        const int sb = sa == JS_OK ? JS_ToString(&tb, b) : JS_OK;
        int c = 0;
        if (sa != JS_OK || sb != JS_OK) {
            failure = (sa == JS_THROWN || sb == JS_THROWN) ? SortFailure::Exception : SortFailure::Conversion;
        } else {
            // Numbers are ordered by their text as well, so 10 comes before 9.
            c = std::strcmp(JSV_Text(ta), JSV_Text(tb));
            c = c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        JSV_Release(&ta);
        JSV_Release(&tb);
        return c;
    }

    // Both bounds are inclusive and signed, because an empty left part ends at lo - 1, which is -1
    // when lo is 0. Elements are only ever swapped, so even an aborted sort leaves each copy in
    // the vector exactly once.
    void Sort(std::vector<RValue>& v, int64_t lo, int64_t hi)
    {
        while (lo < hi && failure == SortFailure::None) {
            // The middle element becomes the pivot and waits at lo, which keeps input that is
            // already sorted from giving one-sided splits.
            std::swap(v[static_cast<size_t>((lo + hi) / 2)], v[static_cast<size_t>(lo)]);
            int64_t last = lo;
            // During this loop, lo + 1 to last holds what goes before the pivot, and last + 1 to i
            // - 1 holds the rest.
            for (int64_t i = lo + 1; i <= hi; ++i) {
                const int c = Compare(v[static_cast<size_t>(i)], v[static_cast<size_t>(lo)]);
                if (failure != SortFailure::None) return;
                bool before = c < 0;
                if (c == 0) {
                    // Equal elements go to alternate sides, so their original order is not kept:
                    // the sort is not stable.
                    before = flip;
                    flip = !flip;
                }
                if (before) std::swap(v[static_cast<size_t>(++last)], v[static_cast<size_t>(i)]);
            }
            // Puts the pivot into its final place; it belongs to neither part from here on.
            std::swap(v[static_cast<size_t>(lo)], v[static_cast<size_t>(last)]);
            // The smaller part recursively, the larger one in this loop.
            if (last - lo < hi - last) {
                // Recursing only into the smaller part at least halves the range each time, so
                // even 16777216 elements need no more than about 24 nested calls.
                Sort(v, lo, last - 1);
                lo = last + 1;
            } else {
                Sort(v, last + 1, hi);
                hi = last - 1;
            }
        }
    }
};

void SortRoutine(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    CScriptRef* comparator = nullptr;
    // Any argument that is not a function is refused, even when there is nothing to sort.
    if (argc > 0) {
        comparator = JS_FunctionOf(args[0]);
        if (comparator == nullptr) {
            JS_ThrowTypeError("Could not call comparison function from Array.prototype.sort");
            return;
        }
    }
    ZRObjectBase* o = JS_Self(self);
    ZRObjectBase* store = StoreOf(self);
    if (store != nullptr && store->m_slotCount > 1) {
        // The elements are sorted as counted copies; the comparator may change
        // the array meanwhile without reaching a freed slot.
        std::vector<RValue> elements(store->m_slotCount);
        for (uint32_t i = 0; i < store->m_slotCount; ++i) ValueCopy(&elements[i], &store->m_slots[i]);
        GCRoots_Push(o);
        Sorter sorter{comparator};
        sorter.Sort(elements, 0, static_cast<int64_t>(elements.size()) - 1);
        GCRoots_Pop();
        if (sorter.failure == SortFailure::None) {
            // The comparator may have shrunk the array, so the store is fetched again and the
            // write-back stops at the shorter of the two counts. If five elements were sorted and
            // two slots are left, only the first two sorted values are stored.
            store = StoreOf(self);
            for (uint32_t i = 0; store != nullptr && i < elements.size() && i < store->m_slotCount; ++i) {
                JS_StoreCell(&store->m_slots[i], elements[i], elements[i].flags);
            }
        }
        // The copies are released on every outcome, before the failure checks below can return.
        for (RValue& v : elements) JSV_Release(&v);
        if (sorter.failure == SortFailure::Exception) return;
        if (sorter.failure == SortFailure::Conversion) {
            JS_ThrowTypeError("Could not convert array entry to string in call to Array.prototype.sort.");
            return;
        }
    }
    JSV_SetResult(result, JSV_Object(o));
}

// ------------------------------------------------------------- search

void IndexOf(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ZRObjectBase* store = StoreOf(self);
    const RValue search = JSV_Arg(argc, args, 0);
    const int64_t count = store != nullptr ? store->m_slotCount : 0;
    int64_t from = argc > 1 ? ZRGetInt32(args, 1) : 0;
    // A negative start counts from the end and stops at 0: with four elements, -1 becomes 3 and -9
    // becomes 0. A start at or past the count leaves the loop with nothing to do.
    if (from < 0) from = count + from > 0 ? count + from : 0;
    double found = -1;
    for (int64_t i = from; i < count; ++i) {
        if (JS_StrictEquals(store->m_slots[i], search)) {
            found = static_cast<double>(i);
            break;
        }
    }
    JSV_SetResult(result, JSV_Real(found));
}

void LastIndexOf(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ZRObjectBase* store = StoreOf(self);
    const RValue search = JSV_Arg(argc, args, 0);
    const int64_t count = store != nullptr ? store->m_slotCount : 0;
    int64_t start = argc > 1 ? ZRGetInt32(args, 1) : count - 1;
    // For an empty or missing store this makes start at most -1, so the loop never runs and the
    // null store is not touched.
    if (start > count - 1) start = count - 1;
    double found = -1;
    for (int64_t i = start; i >= 0; --i) {
        if (JS_StrictEquals(store->m_slots[i], search)) {
            found = static_cast<double>(i);
            break;
        }
    }
    JSV_SetResult(result, JSV_Real(found));
}

// ------------------------------------------------------------- callbacks

enum class Kind { Every, Some, ForEach, Map, Filter };

// Indexed by the value of Kind, so the two lists must stay in the same order.
const char* const kNoCallback[] = {
    "Could not call comparison function from Array.prototype.every",
    "Could not call comparison function from Array.prototype.some",
    "Could not call comparison function from Array.prototype.forEach",
    "Could not call comparison function from Array.prototype.map",
    "Could not call comparison function from Array.prototype.filter"};

// One loop serves five methods, with K choosing what is done with each callback result. The
// callback gets the element, its index and the array; the second argument becomes its this only
// when it is an object.
template <Kind K>
void Iterate(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    CScriptRef* callback = argc > 0 ? JS_FunctionOf(args[0]) : nullptr;
    if (callback == nullptr) {
        JS_ThrowTypeError(kNoCallback[static_cast<int>(K)]);
        return;
    }
    ZRObjectBase* o = JS_Self(self);
    const RValue thisArg = JSV_Arg(argc, args, 1);
    ZRObjectBase* callThis = JSV_IsObject(thisArg) ? thisArg.pObj : nullptr;
    ZRObjectBase* made = nullptr;
    if (K == Kind::Map || K == Kind::Filter) made = JS_NewArray(0);
    GCRoots_Push(o);
    if (made != nullptr) GCRoots_Push(made);
    // The answer when no callback decides otherwise: on an empty array every gives true and some
    // gives false.
    bool outcome = K == Kind::Every;
    bool stopped = false;
    for (uint32_t i = 0; !stopped; ++i) {
        // The store is looked up again each time: the callback may change it.
        ZRObjectBase* store = StoreOf(self);
        // The count is read again on each turn, so elements that the callback appends are visited
        // and removed ones are not.
        if (store == nullptr || i >= store->m_slotCount) break;
        RValue element = Element(store, i);
        if (!JSV_IsPresent(element)) {
            if (K == Kind::Map) JS_Array_SetElement(JS_ElementStore(made), i, element);
            continue;
        }
        RValue call[3];
        ValueCopy(&call[0], &element);
        call[1] = JSV_Real(i);
        call[2] = JSV_Object(o);
        RValue called = JSV_Undefined();
        const int status = JS_CallFunction(callThis, &called, callback, 3, call);
        // Only the first argument was made with ValueCopy; the index and the array reference hold
        // no count of their own.
        JSV_Release(&call[0]);
        if (status == JS_THROWN) {
            JSV_Release(&called);
            JSV_Release(&element);
            stopped = true;
            break;
        }
        switch (K) {
        case Kind::Every:
            if (!JS_ToBoolean(called)) {
                outcome = false;
                stopped = true;
            }
            break;
        case Kind::Some:
            if (JS_ToBoolean(called)) {
                outcome = true;
                stopped = true;
            }
            break;
        case Kind::ForEach:
            break;
        case Kind::Map:
            if (!JS_Array_SetElement(JS_ElementStore(made), i, called)) stopped = true;
            break;
        case Kind::Filter:
            // Filter keeps the element itself, not the value the callback returned. A failed push
            // ends the loop.
            if (JS_ToBoolean(called) && !JS_ArrayPush(made, element)) stopped = true;
            break;
        }
        JSV_Release(&called);
        JSV_Release(&element);
    }
    // The pops have to match the pushes above, including the optional one for the new array, and
    // come before the exception check so that no return skips them.
    if (made != nullptr) GCRoots_Pop();
    GCRoots_Pop();
    if (g_JSUnwinding) return;
    switch (K) {
    case Kind::Every:
    case Kind::Some:
        JSV_SetResult(result, JSV_Bool(outcome));
        break;
    case Kind::ForEach:
        JSV_SetResult(result, JSV_Undefined());
        break;
    default:
        JSV_SetResult(result, JSV_Object(made));
        break;
    }
}

// Serves reduce and reduceRight; Right only changes the starting end and the direction. Each
// callback result becomes the accumulator for the next call.
template <bool Right>
void Reduce(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    CScriptRef* callback = argc > 0 ? JS_FunctionOf(args[0]) : nullptr;
    if (callback == nullptr) {
        JS_ThrowTypeError(Right ? "Could not call comparison function from Array.prototype.reduceRight"
                                : "Could not call comparison function from Array.prototype.reduce");
        return;
    }
    ZRObjectBase* o = JS_Self(self);
    ZRObjectBase* store = StoreOf(self);
    const int64_t count = store != nullptr ? store->m_slotCount : 0;
    RValue accumulator = JSV_Unset();
    int64_t i = Right ? count - 1 : 0;
    if (argc > 1) {
        ValueCopy(&accumulator, &args[1]);
    } else if (count > 0) {
        // Without an initial value the first element visited is used as the accumulator and is not
        // passed as an element. For 1, 2, 3 reduceRight starts with 3 and makes its first call at
        // index 1.
        accumulator = Element(store, static_cast<uint32_t>(i));
        i += Right ? -1 : 1;
    }
    GCRoots_Push(o);
    // The count was taken at the start, so elements appended by the callback are not visited.
    for (; Right ? i >= 0 : i < count; i += Right ? -1 : 1) {
        store = StoreOf(self);
        if (store == nullptr || i >= static_cast<int64_t>(store->m_slotCount)) {
            // If the array shrank, a walk from the right can still reach valid lower indices: at
            // index 4 with two elements left, it passes over 4, 3 and 2 and goes on at 1. A walk
            // from the left has nothing more to find.
            if (Right) continue;
            break;
        }
        RValue element = Element(store, static_cast<uint32_t>(i));
        if (!JSV_IsPresent(element)) continue;
        // The array borrows the accumulator and the element without adding counts, so both are
        // released once after the call through their own variables.
        RValue call[4] = {accumulator, element, JSV_Real(static_cast<double>(i)), JSV_Object(o)};
        RValue called = JSV_Undefined();
        const int status = JS_CallFunction(nullptr, &called, callback, 4, call);
        JSV_Release(&accumulator);
        JSV_Release(&element);
        // Ownership of the returned value passes to the accumulator even when the callback threw,
        // so the cleanup after the loop covers that case too.
        accumulator = called;
        if (status == JS_THROWN) break;
    }
    GCRoots_Pop();
    if (g_JSUnwinding) {
        JSV_Release(&accumulator);
        return;
    }
    JSV_SetResult(result, accumulator);
}

}  // namespace

// The five callback methods are instances of Iterate and the two reducing ones of Reduce, so a
// change to either template reaches all methods registered from it.
void JS_InstallArrayPrototypeMethods(ZRObjectBase* p)
{
    JS_AddMethod(p, "toString", ToStringRoutine, 0, JS_ATTR_METHOD);
    JS_AddMethod(p, "toLocaleString", ToLocaleStringRoutine, 0, JS_ATTR_METHOD);
    JS_AddMethod(p, "concat", Concat, 1, JS_ATTR_METHOD);
    JS_AddMethod(p, "join", Join, 0, JS_ATTR_METHOD);
    JS_AddMethod(p, "pop", Pop, 0, JS_ATTR_METHOD);
    JS_AddMethod(p, "push", Push, 1, JS_ATTR_METHOD);
    JS_AddMethod(p, "reverse", Reverse, 0, JS_ATTR_METHOD);
    JS_AddMethod(p, "shift", Shift, 0, JS_ATTR_METHOD);
    JS_AddMethod(p, "slice", Slice, 2, JS_ATTR_METHOD);
    JS_AddMethod(p, "sort", SortRoutine, 1, JS_ATTR_METHOD);
    JS_AddMethod(p, "splice", Splice, 2, JS_ATTR_METHOD);
    JS_AddMethod(p, "unshift", Unshift, 1, JS_ATTR_METHOD);
    JS_AddMethod(p, "indexOf", IndexOf, 1, JS_ATTR_METHOD);
    JS_AddMethod(p, "lastIndexOf", LastIndexOf, 1, JS_ATTR_METHOD);
    JS_AddMethod(p, "every", Iterate<Kind::Every>, 1, JS_ATTR_METHOD);
    JS_AddMethod(p, "some", Iterate<Kind::Some>, 1, JS_ATTR_METHOD);
    JS_AddMethod(p, "forEach", Iterate<Kind::ForEach>, 1, JS_ATTR_METHOD);
    JS_AddMethod(p, "map", Iterate<Kind::Map>, 1, JS_ATTR_METHOD);
    JS_AddMethod(p, "filter", Iterate<Kind::Filter>, 1, JS_ATTR_METHOD);
    JS_AddMethod(p, "reduce", Reduce<false>, 1, JS_ATTR_METHOD);
    JS_AddMethod(p, "reduceRight", Reduce<true>, 1, JS_ATTR_METHOD);
}
