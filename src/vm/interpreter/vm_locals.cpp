#include "vm/interpreter/vm_locals.h"

#include "foundation/memory_manager.h"
#include "value/script_object.h"
#include "vm/variable_access.h"

ZRObjectBase* VM_CreateLocals(int variableCount) {
    ZRObjectBase* locals =
        AllocateObject(variableCount > 0 ? static_cast<uint32_t>(variableCount) : 0u, KIND_UNSET, false);
    locals->m_pClassName = "Locals";
    locals->m_pPrototype = nullptr;
    return locals;
}

ZRObjectBase* g_VMLocalsPool = nullptr;
int g_VMLocalsPoolCount = 0;

namespace {

// A pooled Locals is out of the object table while it waits and while a
// call uses it: the table is what the collector sweeps and what an object id
// is looked up in, and a call's Locals is neither until something keeps it
// as an object (VM_KeepLocals).
constexpr int kPoolLimit = 256;
// A slot array larger than this goes with its object (a rare call with
// hundreds of locals keeps no memory afterwards).
constexpr uint32_t kPooledSlotLimit = 256;

void SetUnset(RValue* slots, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        slots[i].v64 = 0;
        slots[i].flags = 0;
        slots[i].kind = KIND_UNSET;
    }
}

}  // namespace

ZRObjectBase* VM_TakeLocalsSlow(int variableCount) {
    if (variableCount <= 0) return VM_CreateLocals(0);
    const auto count = static_cast<uint32_t>(variableCount);
    ZRObjectBase* locals = g_VMLocalsPool;
    if (locals == nullptr) {
        locals = AllocateObject(count, KIND_UNSET, true);
        if (locals->m_slots == nullptr) {
            // (no memory for the slots: the variables live in the map)
            locals->m_pClassName = "Locals";
            locals->m_pPrototype = nullptr;
            return locals;
        }
        ObjectTable_Unregister(locals);
        // (a recycled object may bring a larger array than it sets: the
        // pool's promise covers all of it)
        SetUnset(locals->m_slots, locals->m_slotCapacity);
    } else {
        // (the pooled array is unset up to its capacity; only what grows is
        // not)
        auto* grown = static_cast<RValue*>(MM_REALLOC(locals->m_slots, sizeof(RValue) * uint64_t(count)));
        if (grown == nullptr) return VM_CreateLocals(variableCount);
        SetUnset(grown + locals->m_slotCapacity, count - locals->m_slotCapacity);
        locals->m_slots = grown;
        locals->m_slotCapacity = count;
        g_VMLocalsPool = locals->m_pNextFree;
        --g_VMLocalsPoolCount;
        locals->m_pNextFree = nullptr;
    }
    locals->m_slotCount = count;
    locals->m_pClassName = "Locals";
    locals->m_pPrototype = nullptr;
    return locals;
}

void VM_FreeLocals(ZRObjectBase* locals) {
    if (locals == nullptr) return;
    // Only a plain slot-array Locals nothing else holds goes back: a captured
    // scope, one that grew a map or took properties is freed as it is.
    if (locals->m_slots == nullptr || locals->m_pVariableMap != nullptr || locals->m_kind != OBJECT_KIND_PLAIN ||
        (locals->m_flags & OBJECT_FLAG_CAPTURED) != 0 || locals->m_slotCapacity > kPooledSlotLimit ||
        g_VMLocalsPoolCount >= kPoolLimit || locals->m_pRegExp != nullptr || locals->m_getOwnProperty != nullptr ||
        locals->m_deleteProperty != nullptr || locals->m_defineOwnProperty != nullptr) {
        FreeObject(locals);
        return;
    }
    // Each slot released and left unset in one pass, so that the next call
    // takes the array as it is. (A release may run code that looks at the
    // object: it is out of every table and holds no values by then.)
    RValue* slots = locals->m_slots;
    const uint32_t count = locals->m_slotCount;
    locals->m_slotCount = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (RValue_NeedsFree(slots[i])) [[unlikely]] RValue_Free(&slots[i]);
        slots[i].v64 = 0;
        slots[i].flags = 0;
        slots[i].kind = KIND_UNSET;
    }
    locals->m_pScope = nullptr;
    locals->m_pPrototype = nullptr;
    locals->m_pClassName = "Locals";
    locals->m_flags = OBJECT_FLAG_EXTENSIBLE;
    locals->m_pNextFree = g_VMLocalsPool;
    g_VMLocalsPool = locals;
    ++g_VMLocalsPoolCount;
}

ZRObjectBase* VM_LocalsFromSlots(RValue* slots, int32_t count, bool copied) {
    ZRObjectBase* const locals = VM_TakeLocals(count);
    for (int32_t i = 0; i < count; ++i) {
        RValue* const cell = locals->m_slots != nullptr ? &locals->m_slots[i] : Variable_SlotRef(locals, i);
        if (copied) {
            ValueAssign(cell, &slots[i]);
            continue;
        }
        *cell = slots[i];
        // (an array the slot owned is owned where it now lies)
        if ((cell->kind & KIND_MASK) == KIND_ARRAY && cell->pArray != nullptr && cell->pArray->owner == &slots[i])
            cell->pArray->owner = cell;
    }
    if (!copied) SetUnset(slots, static_cast<uint32_t>(count));
    return locals;
}

void VM_KeepLocals(ZRObjectBase* locals) {
    if (locals != nullptr && locals->m_tableIndex < 0) ObjectTable_Register(locals);
}

int VM_LocalsPoolCount() { return g_VMLocalsPoolCount; }

void VM_ReleaseLocalsPool() {
    while (ZRObjectBase* locals = g_VMLocalsPool) {
        g_VMLocalsPool = locals->m_pNextFree;
        locals->m_pNextFree = nullptr;
        delete locals;
    }
    g_VMLocalsPoolCount = 0;
}
