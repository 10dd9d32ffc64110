/*
 * Carries out the interpreter's reads, writes and deletes of script variables that are named by a
 * variable id or by a key. An id less VARIABLE_ID_USER_BASE gives a slot number, which OwnCell
 * looks up on a single object; a missing or unset cell sends the search on along m_pPrototype for
 * object properties or m_pScope for scopes. Accessor pairs found on objects or in the global scope
 * chain are run instead of being read or overwritten as data. Object deletes push their outcome on
 * the VM stack through sp, while scope deletes return it. Objects are rooted around many of the
 * calls that may allocate or run script.
 */
#include "vm/interpreter/vm_script_access.h"

#include <cmath>
#include <cstdio>

#include "value/abi/variable_names.h"
#include "value/garbage_collector.h"
#include "value/rvalue_array.h"
#include "value/rvalue_convert.h"
#include "value/script/array_object.h"
#include "value/script/conversions.h"
#include "value/script/exceptions.h"
#include "value/script/properties.h"
#include "value/script/runtime_state.h"
#include "value/script/value_cells.h"
#include "value/script_object.h"
#include "value/variable_map.h"
#include "vm/interpreter/vm_stack_ops.h"
#include "vm/variable_access.h"

namespace {

// Looks in the dense slots first and then in the variable map, if the object has one. The cell
// returned may still be unset, so callers pair this with Present.
RValue* OwnCell(ZRObjectBase* obj, int32_t slot)
{
    if (slot < 0) return nullptr;
    if (RValue* cell = obj->DenseSlot(slot)) return cell;
    return obj->m_pVariableMap != nullptr ? obj->m_pVariableMap->Find(slot) : nullptr;
}

// A cell that holds undefined still counts as present: a variable explicitly set to undefined
// hides one of the same slot further along the chain.
bool Present(const RValue* cell) { return cell != nullptr && RValue_Kind(*cell) != KIND_UNSET; }

// The first set cell of a slot on the object or its prototypes; *holder gets
// the object that has it.
RValue* ChainCell(ZRObjectBase* obj, int32_t slot, ZRObjectBase** holder)
{
    // Stops the walk after 100000 objects, so a chain that loops back on itself ends in "not
    // found" rather than hanging the VM.
    int guard = 0;
    for (ZRObjectBase* o = obj; o != nullptr && guard < 100000; o = o->m_pPrototype, ++guard) {
        RValue* cell = OwnCell(o, slot);
        if (Present(cell)) {
            if (holder != nullptr) *holder = o;
            return cell;
        }
    }
    return nullptr;
}

void ThrowUnresolved(VMExecContext* ctx, const RValue& container, const VMVarRef& ref)
{
    char message[512];
    // snprintf cuts the text to the buffer, so very long variable names shorten the message rather
    // than overrun it.
    std::snprintf(message, sizeof message, "Variable %s.%s(%d, %d) cannot be resolved.",
                  VM_TargetObjectName(ctx, ref.target), VM_VariableName(ctx, ref.target, ref.id), ref.id, ref.index);
    // An unset container means the variable itself does not exist, hence a ReferenceError; a
    // container that exists but cannot hold properties gives a TypeError.
    if (RValue_Kind(container) == KIND_UNSET) {
        JS_ThrowReferenceError(message);
    } else {
        JS_ThrowTypeError(message);
    }
}

// The object a container value stands for: an object's (or pointer's)
// payload, or a primitive's wrapper. Null after a throw, or when bad
// references are ignored.
ZRObjectBase* ContainerObject(VMExecContext* ctx, const RValue& container, const VMVarRef& ref)
{
    const uint32_t kind = RValue_Kind(container);
    // The payload is returned as it stands, so a null object pointer comes back as null with no
    // exception raised.
    if (kind == KIND_OBJECT || kind == KIND_PTR) return static_cast<ZRObjectBase*>(container.ptr);
    if (kind == KIND_UNDEFINED || kind == KIND_UNSET) {
        if (!g_VMBadRefsIgnore) ThrowUnresolved(ctx, container, ref);
        return nullptr;
    }
    RValue wrapped = JSV_Undefined();
    const int status = F_JS_ToObject(&wrapped, container);
    if (status == JS_OK && JSV_IsObject(wrapped)) return wrapped.pObj;
    // JS_THROWN means the conversion has already raised its own exception, which must not be
    // replaced by a second one.
    if (status != JS_THROWN && !g_VMBadRefsIgnore) JS_ThrowTypeError("unable to convert to object");
    return nullptr;
}

// The text of a key; false after a throw.
bool KeyName(const RValue& key, RValue* name)
{
    // On success the caller owns the text in *name and has to release it. JS_FAILED comes without
    // an exception, so one is raised here; any other failure is passed on as false.
    const int status = JS_ToString(name, key);
    if (status == JS_OK) return true;
    if (status == JS_FAILED) JS_ThrowTypeError("could not convert array-style access key to a string");
    return false;
}

// A key that is a whole, non-negative number fitting 32 bits.
bool NumericIndex(const RValue& key, uint32_t* index)
{
    double d;
    switch (RValue_Kind(key)) {
    case KIND_REAL: d = key.val; break;
    case KIND_INT32: d = key.v32; break;
    case KIND_INT64: d = static_cast<double>(key.v64); break;
    // Strings are not parsed: a key "3" returns false here and takes the by-name path in
    // VM_MemberWrite.
    default: return false;
    }
    // Writing the test as !(d >= 0) also rejects NaN, which fails every comparison. So 2.0 gives
    // index 2, while 2.5, -1 and 2147483648 are refused.
    if (!(d >= 0) || d > 2147483647.0 || d != std::floor(d)) return false;
    *index = static_cast<uint32_t>(d);
    return true;
}

// The push yields a new stack top, which is stored back through sp so that the caller carries on
// from it.
void PushBool(uint8_t** sp, bool b) { *sp = VMS_Push(*sp, JSV_Bool(b)); }

}  // namespace

// ------------------------------------------------------------- -9

void VM_ObjectPropertyRead(VMExecContext* ctx, const RValue& container, const VMVarRef& ref, RValue* result)
{
    *result = JSV_Undefined();
    ZRObjectBase* obj = ContainerObject(ctx, container, ref);
    if (obj == nullptr) return;
    ZRObjectBase* holder = nullptr;
    RValue* cell = ChainCell(obj, ref.id - VARIABLE_ID_USER_BASE, &holder);
    if (cell == nullptr) return;
    // The getter is given obj, the object the read started from, even when the pair was found on a
    // prototype. The pair is copied first, so the call does not depend on the cell staying
    // unchanged while the getter runs.
    if (JS_IsAccessorPair(*cell)) {
        const RValue pair = *cell;
        JS_AccessorGet(obj, result, pair);
    } else {
        RValue_GetIndexed(result, cell, ref.index);
    }
    // Unset is an internal marker for "no value", so a read hands back undefined in its place.
    if (RValue_Kind(*result) == KIND_UNSET) *result = JSV_Undefined();
}

// Returns false only for a negative slot in a plain write; ignored writes and thrown errors also
// return true. In delete mode nothing is stored, and a boolean is pushed unless the container was
// rejected with an exception.
bool VM_ObjectPropertyWrite(VMExecContext* ctx, const RValue& container, const VMVarRef& ref, RValue* value,
                            bool deleteMode, uint8_t** sp)
{
    const uint32_t kind = RValue_Kind(container);
    if ((kind != KIND_OBJECT && kind != KIND_PTR) || container.ptr == nullptr) {
        // A null object pointer skips the throw and, for a delete, just pushes false.
        if (kind != KIND_OBJECT && kind != KIND_PTR && !g_VMBadRefsIgnore) {
            ThrowUnresolved(ctx, container, ref);
            return true;
        }
        if (deleteMode) PushBool(sp, false);
        return true;
    }
    auto* obj = static_cast<ZRObjectBase*>(container.ptr);
    const int32_t slot = ref.id - VARIABLE_ID_USER_BASE;
    if (deleteMode) {
        const char* name = Code_Variable_InstanceName(slot);
        // Starts as true, so deleting a slot that has no name reports success, as there is nothing
        // to remove.
        RValue removed = JSV_Bool(true);
        if (name != nullptr) JS_DeleteProperty(obj, &removed, name, false);
        PushBool(sp, removed.val != 0);
        return true;
    }
    if (slot < 0) return false;
    // The search covers the prototypes as well, because an inherited setter has to receive the
    // write instead of a new own cell being made.
    RValue* found = ChainCell(obj, slot, nullptr);
    if (found != nullptr && JS_IsAccessorPair(*found)) {
        const RValue pair = *found;
        // The setter can run script and so trigger a collection; the root keeps obj alive until it
        // returns.
        GCRoots_Push(obj);
        JS_AccessorSet(obj, *value, pair);
        GCRoots_Pop();
        return true;
    }
    RValue* own = OwnCell(obj, slot);
    if (!Present(own)) {
        // An inherited read-only property is not shadowed by a write.
        if (found != nullptr && (found->flags & JS_WRITABLE) == 0) return true;
        // An object closed to new properties drops the write silently. Existing own cells are
        // still written further down.
        if (!obj->IsExtensible()) return true;
        GCRoots_Push(obj);
        RValue* cell = Variable_SlotRef(obj, slot);
        RValue_SetIndexed(cell, value, ref.index);
        // A property made by plain assignment starts with the full set of attributes. They are set
        // after the store, so flags left by it do not stick.
        cell->flags = JS_ATTR_ALL;
        GCRoots_Pop();
        return true;
    }
    if ((own->flags & JS_WRITABLE) == 0) return true;
    // The attributes belong to the property, not to the value, so they are saved before the store
    // and put back after it.
    const uint32_t flags = own->flags;
    GCRoots_Push(obj);
    RValue_SetIndexed(own, value, ref.index);
    own->flags = flags;
    GCRoots_Pop();
    return true;
}

// ------------------------------------------------------------- -10

void VM_MemberRead(VMExecContext* ctx, const RValue& container, const RValue& key, const VMVarRef& ref,
                   RValue* result)
{
    *result = JSV_Undefined();
    if (RValue_Kind(container) == KIND_ARRAY) {
        // The helpers take non-const pointers, so they work on local copies and the caller's key
        // and container stay as they are.
        RValue copy = key;
        RValue whole = container;
        RValue_GetIndexed(result, &whole, RValue_ToInt32(&copy));
        if (RValue_Kind(*result) == KIND_UNSET) *result = JSV_Undefined();
        return;
    }
    ZRObjectBase* obj = ContainerObject(ctx, container, ref);
    if (obj == nullptr) return;
    // Script arrays get the key unconverted, leaving ArrayElementRead to deal with numeric and
    // other keys. Other objects are read by property name.
    if (JS_HasClass(obj, "Array")) {
        ArrayElementRead(JSV_Object(obj), key, result);
    } else if (RValue_Kind(key) == KIND_STRING) {
        // A string key is used directly, so there is no converted text to release; the branch
        // below owns the name it makes and must free it.
        GCRoots_Push(obj);
        JS_Get(obj, result, JSV_Text(key));
        GCRoots_Pop();
    } else {
        RValue name = JSV_Undefined();
        if (!KeyName(key, &name)) return;
        GCRoots_Push(obj);
        JS_Get(obj, result, JSV_Text(name));
        GCRoots_Pop();
        JSV_Release(&name);
    }
    if (RValue_Kind(*result) == KIND_UNSET) *result = JSV_Undefined();
}

bool VM_MemberWrite(VMExecContext* ctx, RValue* container, const RValue& key, const VMVarRef& ref, RValue* value,
                    bool deleteMode, uint8_t** sp)
{
    const uint32_t kind = RValue_Kind(*container);
    if (kind == KIND_ARRAY && container->pArray != nullptr) {
        if (deleteMode) {
            // Elements of a plain array cannot be deleted, so the outcome is false and the array
            // is left alone.
            PushBool(sp, false);
        } else {
            RValue copy = key;
            Array_SetElement(container, value, RValue_ToInt32(&copy));
        }
        return true;
    }
    if ((kind == KIND_OBJECT || kind == KIND_PTR) && container->ptr != nullptr) {
        auto* obj = static_cast<ZRObjectBase*>(container->ptr);
        uint32_t index;
        // An element the array already holds, writable: written in place, as
        // the generic put would.
        if (!deleteMode && JS_HasClass(obj, "Array") && NumericIndex(key, &index)) {
            // With three stored elements, a write to key 2 replaces m_slots[2] here, while key 3
            // fails the count test and goes through JS_Put. Holes and read-only elements take that
            // route too. The element's own flags are passed back so its attributes survive.
            ZRObjectBase* store = JS_ElementStore(obj);
            if (store != nullptr && index < store->m_slotCount && Present(&store->m_slots[index]) &&
                (store->m_slots[index].flags & JS_WRITABLE) != 0) {
                JS_StoreCell(&store->m_slots[index], *value, store->m_slots[index].flags);
                return true;
            }
        }
        RValue name = JSV_Undefined();
        // The key could not be turned into text and an exception is pending, so nothing is written
        // or pushed.
        if (!KeyName(key, &name)) return true;
        GCRoots_Push(obj);
        if (deleteMode) {
            RValue removed = JSV_Bool(true);
            JS_DeleteProperty(obj, &removed, JSV_Text(name), false);
            PushBool(sp, removed.val != 0);
        } else {
            JS_Put(obj, *value, JSV_Text(name), false);
        }
        GCRoots_Pop();
        JSV_Release(&name);
        return true;
    }
    if (deleteMode) PushBool(sp, false);
    if (!g_VMBadRefsIgnore) {
        RValue name = JSV_Undefined();
        JS_ToString(&name, key);
        char message[512];
        std::snprintf(message, sizeof message, "Variable %s[%s](%d, %d) cannot be resolved.",
                      VM_TargetObjectName(ctx, ref.target), JSV_Text(name), ref.id, ref.index);
        JSV_Release(&name);
        if (kind == KIND_UNSET) {
            JS_ThrowReferenceError(message);
        } else {
            JS_ThrowTypeError(message);
        }
    }
    return true;
}

// ------------------------------------------------------------- -11

bool Variable_Scope_GetValue(int32_t id, int32_t arrayIndex, RValue* result)
{
    *result = JSV_Unset();
    const int32_t slot = id - VARIABLE_ID_USER_BASE;
    int guard = 0;
    for (ZRObjectBase* o = g_pGlobalScope; o != nullptr && guard < 100000; o = o->m_pScope, ++guard) {
        RValue* cell = OwnCell(o, slot);
        if (!Present(cell)) continue;
        if (JS_IsAccessorPair(*cell)) {
            const RValue pair = *cell;
            JS_AccessorGet(o, result, pair);
            // A getter that yields unset ends the walk, and the name is then tried as a function,
            // just as if no scope held it.
            if (RValue_Kind(*result) != KIND_UNSET) return true;
            break;
        }
        return RValue_GetIndexed(result, cell, arrayIndex);
    }
    *result = JSV_Unset();
    // Names held by no scope fall back to a function reference, so a variable of the same name
    // takes precedence over the function.
    return Variable_FunctionReference(Code_Variable_GetName(nullptr, -11, id), result);
}

void Variable_Scope_SetValue(int32_t id, int32_t arrayIndex, RValue* value)
{
    const int32_t slot = id - VARIABLE_ID_USER_BASE;
    if (slot < 0) return;
    ZRObjectBase* target = nullptr;
    RValue* cell = nullptr;
    int guard = 0;
    for (ZRObjectBase* o = g_pGlobalScope; o != nullptr && guard < 100000; o = o->m_pScope, ++guard) {
        RValue* c = OwnCell(o, slot);
        if (Present(c)) {
            target = o;
            cell = c;
            break;
        }
    }
    // A name found in no scope is created on g_pGlobalScope, the object where the walk began, not
    // on the outermost one.
    if (target == nullptr) {
        target = g_pGlobalScope;
        if (target == nullptr) return;
    }
    if (cell != nullptr && JS_IsAccessorPair(*cell)) {
        const RValue pair = *cell;
        JS_AccessorSet(target, *value, pair);
        return;
    }
    GCRoots_Push(target);
    if (cell == nullptr) cell = Variable_SlotRef(target, slot);
    // Both the freshness test and the old flags have to be taken before the store, which changes
    // the cell. A new variable gets full attributes; an existing one keeps its own.
    const bool fresh = !Present(cell);
    const uint32_t flags = cell->flags;
    RValue_SetIndexed(cell, value, arrayIndex);
    cell->flags = fresh ? JS_ATTR_ALL : flags;
    GCRoots_Pop();
}

// The array index is unnamed and plays no part: the variable is removed as a whole.
bool Variable_Scope_Delete(int32_t id, int32_t)
{
    const int32_t slot = id - VARIABLE_ID_USER_BASE;
    int guard = 0;
    for (ZRObjectBase* o = g_pGlobalScope; o != nullptr && guard < 100000; o = o->m_pScope, ++guard) {
        RValue* cell = OwnCell(o, slot);
        if (!Present(cell)) continue;
        // The nearest holder decides. If its cell may not be deleted the answer is false, and
        // outer scopes are not tried.
        if ((cell->flags & JS_CONFIGURABLE) == 0) return false;
        GCRoots_Push(o);
        JSV_Release(cell);
        // Marking the cell unset makes Present fail for it, so later lookups pass on to the outer
        // scopes.
        cell->kind = KIND_UNSET;
        GCRoots_Pop();
        return true;
    }
    // Deleting a name that no scope holds counts as success.
    return true;
}

// ------------------------------------------------------------- -12

namespace {

RValue* LocalScopeCell(VMExecContext* ctx, int32_t id)
{
    const int32_t slot = id - VARIABLE_ID_USER_BASE;
    if (slot < 0) return nullptr;
    int guard = 0;
    for (ZRObjectBase* o = VM_CurrentLocals(ctx); o != nullptr && guard < 100000; o = o->m_pScope, ++guard) {
        // Scopes with too few slots are passed over without asking OwnCell: slot 5 needs an
        // m_slotCount of at least 6. A cell kept only in the variable map beyond that count is
        // therefore not found here.
        if (o->m_slotCount <= static_cast<uint32_t>(slot)) continue;
        RValue* cell = OwnCell(o, slot);
        if (Present(cell)) return cell;
    }
    return nullptr;
}

// The element store of the arguments object k scopes out from the Locals.
ZRObjectBase* ArgumentsStore(VMExecContext* ctx, int32_t depth)
{
    ZRObjectBase* scope = VM_CurrentLocals(ctx);
    // Depth 1 is the scope directly outside the current Locals. If the chain ends early, scope
    // becomes null and so does the result.
    for (int32_t i = 0; i < depth && scope != nullptr; ++i) scope = scope->m_pScope;
    if (scope == nullptr) return nullptr;
    // Slot 0 of a Locals object is where its arguments object is expected; anything else there
    // means no store.
    const RValue* arguments = OwnCell(scope, 0);
    if (arguments == nullptr || !JSV_IsObject(*arguments)) return nullptr;
    return JS_ElementStore(arguments->pObj);
}

}  // namespace

// Returns false with *result untouched when no local scope holds the variable.
bool VM_LocalScopeRead(VMExecContext* ctx, int32_t id, int32_t arrayIndex, RValue* result)
{
    RValue* cell = LocalScopeCell(ctx, id);
    if (cell == nullptr) return false;
    return RValue_GetIndexed(result, cell, arrayIndex);
}

// Writes only to a variable that already exists in the chain; unlike Variable_Scope_SetValue it
// creates none and returns false.
bool VM_LocalScopeWrite(VMExecContext* ctx, int32_t id, int32_t arrayIndex, RValue* value)
{
    RValue* cell = LocalScopeCell(ctx, id);
    if (cell == nullptr) return false;
    RValue_SetIndexed(cell, value, arrayIndex);
    return true;
}

// A variable that is not found gives false, whereas Variable_Scope_Delete answers true in that
// case.
bool VM_LocalScopeDelete(VMExecContext* ctx, int32_t id)
{
    RValue* cell = LocalScopeCell(ctx, id);
    if (cell == nullptr || (cell->flags & JS_CONFIGURABLE) == 0) return false;
    JSV_Release(cell);
    return true;
}

// ------------------------------------------------------------- -13

bool VM_ArgumentRead(VMExecContext* ctx, int32_t id, RValue* result)
{
    // The id packs two bytes: the argument number in the low one and the scope depth above it. For
    // example 0x0203 means argument 3, two scopes out.
    const int32_t n = id & 0xFF;
    const int32_t depth = (id >> 8) & 0xFF;
    if (depth == 0) {
        if (ctx->args == nullptr || n >= ctx->argCount) return false;
        // Arguments of the running call lie 16 bytes apart in raw stack memory, so argument 3 is
        // read at offset 48.
        const RValue arg = VMS_Read<RValue>(reinterpret_cast<const uint8_t*>(ctx->args) + 16 * n);
        ValueCopy(result, &arg);
        return true;
    }
    ZRObjectBase* store = ArgumentsStore(ctx, depth);
    if (store == nullptr || static_cast<uint32_t>(n) >= store->m_slotCount) return false;
    JS_CopyOut(result, &store->m_slots[n]);
    return true;
}

bool VM_ArgumentWrite(VMExecContext* ctx, int32_t id, RValue* value)
{
    const int32_t n = id & 0xFF;
    const int32_t depth = (id >> 8) & 0xFF;
    if (depth == 0) {
        if (ctx->args == nullptr || n >= ctx->argCount) return false;
        uint8_t* at = reinterpret_cast<uint8_t*>(ctx->args) + 16 * n;
        // The old argument is released before its 16 bytes are overwritten, since the raw write
        // replaces them.
        VMS_ReleaseValueAt(at);
        RValue copy;
        ValueCopy(&copy, value);
        VMS_Write(at, copy);
        return true;
    }
    ZRObjectBase* store = ArgumentsStore(ctx, depth);
    // A missing arguments object is reported as an error and returns true, while an argument
    // number beyond the store returns false with no report.
    if (store == nullptr) {
        VM_Error(ctx, "Unable to find any instance for argument scope '%d / %d'", depth, n);
        return true;
    }
    if (static_cast<uint32_t>(n) >= store->m_slotCount) return false;
    // The element's current flags are passed back in, so the write changes its value but not its
    // attributes.
    JS_StoreCell(&store->m_slots[n], *value, store->m_slots[n].flags);
    return true;
}
