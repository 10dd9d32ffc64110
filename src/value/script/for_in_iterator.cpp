/*
 * Walks an object's property names one at a time and uses the same walk to dump an object as text.
 * An iterator moves through three states: 0 scans the variable map, 1 counts through indexed
 * elements, and 2 means this object is done. JS_IteratorNext repeats Step until a name passes its
 * filters, then continues on the prototype through a nested iterator if walkPrototypes is set. The
 * map and elements are read live, not copied first. The caller releases each name it receives, and
 * calls JS_IteratorRelease to free nested iterators when it stops early.
 */
#include "value/script/for_in_iterator.h"

#include <cstring>

#include "foundation/memory_manager.h"
#include "value/abi/variable_names.h"
#include "value/rvalue_convert.h"
#include "value/script/array_object.h"
#include "value/script/properties.h"
#include "value/script/runtime_state.h"
#include "value/script/script_values.h"
#include "value/script/string_object.h"
#include "value/script_object.h"
#include "value/variable_map.h"

namespace {

// An iterator on such an object starts in state 2, which skips its elements too, though its
// prototypes can still be walked.
bool HasNothingToWalk(const ZRObjectBase* obj)
{
    return obj == nullptr || obj->m_slotCount == 0 || obj->m_pVariableMap == nullptr;
}

// Elements walked in state 1: an Array's or Arguments' store, a String's
// code units.
int32_t ElementCount(ZRObjectBase* obj, ZRObjectBase** store)
{
    *store = nullptr;
    if (JS_HasClass(obj, "Array") || JS_HasClass(obj, "Arguments")) {
        *store = JS_ElementStore(obj);
        return *store != nullptr ? static_cast<int32_t>((*store)->m_slotCount) : 0;
    }
    if (JS_HasClass(obj, "String")) return JS_StringWrapperLength(obj);
    return 0;
}

// One step: a name (a string value, or undefined) and the property's value
// as stored (not a counted copy; only its kind and flags are looked at).
void Step(JSIterator* it, RValue* name, RValue* value)
{
    *name = JSV_Undefined();
    *value = JSV_Unset();
    ZRObjectBase* obj = it->object;
    if (it->state == 0) {
        const CHashMap* map = obj->m_pVariableMap;
        while (map != nullptr && it->index < map->m_capacity) {
            // The index moves on before the entry is tested, so the next call resumes at the
            // following entry, whether this one was empty or used.
            const CHashMapEntry& e = map->m_elements[it->index++];
            if (e.m_hash == 0 || e.m_pValue == nullptr) continue;
            const char* text = Code_Variable_InstanceName(e.m_key);
            *name = JSV_String(text != nullptr ? text : "");
            *value = *e.m_pValue;
            return;
        }
        // Changing state hands out no name; JS_IteratorNext sees undefined and steps again.
        it->index = 0;
        it->state = obj->m_slotCount >= 2 ? 1 : 2;
        return;
    }
    if (it->state == 1) {
        ZRObjectBase* store;
        // The count is taken anew at each step, so an array that shrinks during the walk ends it
        // early. A String has no store, and its code units get a placeholder value carrying all
        // attributes.
        const int32_t count = ElementCount(obj, &store);
        if (it->index >= count) {
            it->state = 2;
            return;
        }
        char buffer[24];
        *name = JSV_String(JS_IndexName(buffer, it->index));
        *value = store != nullptr ? store->m_slots[it->index] : JSV_Make(KIND_UNDEFINED, 0, JS_ATTR_ALL);
        if (++it->index >= count) it->state = 2;
    }
}

// Tells whether looking up name from both objects gives the same kind and payload bits. A
// prototype's property hidden by a different value nearer the origin fails this and is skipped.
bool SameLookup(ZRObjectBase* a, ZRObjectBase* b, const char* name)
{
    RValue x = JSV_Unset();
    RValue y = JSV_Unset();
    JS_GetProperty(a, &x, name);
    JS_GetProperty(b, &y, name);
    const bool same = RValue_Kind(x) == RValue_Kind(y) && x.v64 == y.v64;
    JSV_Release(&x);
    JSV_Release(&y);
    return same;
}

}  // namespace

// Resets the options too, so set walkPrototypes or includeInternal after this call. It drops any
// nested iterator without freeing it.
void JS_InitIterator(JSIterator* it, ZRObjectBase* object, int32_t filter)
{
    it->object = object;
    it->state = HasNothingToWalk(object) ? 2 : 0;
    it->index = 0;
    it->filter = filter;
    it->walkPrototypes = false;
    it->includeInternal = false;
    it->origin = nullptr;
    it->prototypeIterator = nullptr;
}

// Frees the nested chain but not the iterator itself, which may live on the stack.
void JS_IteratorRelease(JSIterator* it)
{
    JSIterator* p = it->prototypeIterator;
    it->prototypeIterator = nullptr;
    while (p != nullptr) {
        JSIterator* next = p->prototypeIterator;
        MM_FREE(p);
        p = next;
    }
}

bool JS_IteratorNext(JSIterator* it, RValue* name)
{
    *name = JSV_Undefined();
    for (;;) {
        if (it->state == 2) {
            if (!it->walkPrototypes) return false;
            if (it->prototypeIterator == nullptr) {
                ZRObjectBase* prototype = it->object != nullptr ? it->object->m_pPrototype : nullptr;
                if (prototype == nullptr) return false;
                auto* p = static_cast<JSIterator*>(MM_ALLOC(sizeof(JSIterator)));
                JS_InitIterator(p, prototype, it->filter);
                p->walkPrototypes = true;
                // The origin stays the object where the walk began: walking a, then b, then c, the
                // iterators for b and c both compare against a.
                p->origin = it->origin != nullptr ? it->origin : it->object;
                it->prototypeIterator = p;
            }
            if (JS_IteratorNext(it->prototypeIterator, name)) return true;
            JS_IteratorRelease(it->prototypeIterator);
            MM_FREE(it->prototypeIterator);
            it->prototypeIterator = nullptr;
            // Without this the next call would start the prototype walk again.
            it->walkPrototypes = false;
            return false;
        }
        RValue candidate, value;
        Step(it, &candidate, &value);
        if (RValue_Kind(candidate) != KIND_STRING) continue;
        const char* text = JSV_Text(candidate);
        bool yield = JSV_IsPresent(value) && (it->filter == 0 || (value.flags & JS_ENUMERABLE) != 0);
        // Internal names such as "[[PrimitiveValue]]" stay hidden unless asked for.
        if (yield && !it->includeInternal && std::strlen(text) >= 3 && text[0] == '[' && text[1] == '[') yield = false;
        if (yield && text[0] == '\0') yield = false;
        if (yield && it->origin != nullptr && !SameLookup(it->origin, it->object, text)) yield = false;
        if (yield) {
            *name = candidate;
            return true;
        }
        // A rejected name is released here; an accepted one passes to the caller.
        JSV_Release(&candidate);
    }
}

// Returns a buffer from MM_ALLOC that the caller must free. Appending may replace the buffer, so
// text, cursor and capacity are passed by address.
char* JS_ObjectToText(ZRObjectBase* object)
{
    size_t capacity = 64;
    char* text = static_cast<char*>(MM_ALLOC(capacity));
    text[0] = '\0';
    char* cursor = text;
    JSIterator it;
    JS_InitIterator(&it, object, 0);
    it.includeInternal = true;
    RValue name;
    while (JS_IteratorNext(&it, &name)) {
        RValue value = JSV_Unset();
        JS_GetOwnProperty(object, &value, JSV_Text(name));
        const RValue line[3] = {name, JSV_String(" = "), JSV_String("\n")};
        RValue_AppendText(&cursor, &text, &capacity, &line[0]);
        RValue_AppendText(&cursor, &text, &capacity, &line[1]);
        if (JSV_IsPresent(value)) RValue_AppendText(&cursor, &text, &capacity, &value);
        RValue_AppendText(&cursor, &text, &capacity, &line[2]);
        // The array is const, so its two separator strings are released through copies; line[0]
        // shares name's reference, which is released once, through name.
        RValue eq = line[1];
        RValue nl = line[2];
        JSV_Release(&eq);
        JSV_Release(&nl);
        JSV_Release(&value);
        JSV_Release(&name);
    }
    JS_IteratorRelease(&it);
    return text;
}
