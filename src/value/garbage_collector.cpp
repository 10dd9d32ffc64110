#include "value/garbage_collector.h"

#include <unordered_set>
#include <vector>

#include "foundation/memory_manager.h"
#include "value/ds/ds_grid.h"
#include "value/ds/ds_list.h"
#include "value/ds/ds_map.h"
#include "value/ds/ds_pool.h"
#include "value/ds/ds_priority.h"
#include "value/ds/ds_queue.h"
#include "value/ds/ds_stack.h"
#include "value/rvalue.h"
#include "value/script_object.h"
#include "value/variable_map.h"

bool g_GCEnabled = false;
bool g_GCMultithreadedMode = false;
uint32_t g_GCCurrentStamp = 0;
bool g_GCFinalisersEnabled = true;

namespace {

ZRObjectBase** s_roots = nullptr;
int32_t s_rootCount = 0;
int32_t s_rootCapacity = 0;

GCRootEnumerator s_rootSources[GC_ROOT_SOURCE_COUNT] = {};
GCFreeAllResetHook s_freeAllReset = nullptr;

// Marking keeps explicit work lists, so long chains of objects or deeply
// nested arrays cannot exhaust the call stack. Arrays have no stamp of their
// own that marking may use, so those already visited in this collection are
// remembered here; an array that holds itself is scanned once.
struct MarkState {
    std::vector<ZRObjectBase*> objects;
    std::vector<RValueArray*> arrays;
    std::unordered_set<const RValueArray*> seenArrays;
    bool draining = false;
    bool inCollection = false;
};
MarkState s_mark;

void SetBit(uint32_t* bitmap, int32_t capacity, int32_t index)
{
    if (bitmap != nullptr && index >= 0 && index < capacity) bitmap[index >> 5] |= 1u << (index & 31);
}

// Marks one object and queues it for scanning, unless it was already reached
// in this collection.
void Reach(ZRObjectBase* obj, uint32_t* bitmap, int32_t capacity)
{
    if (obj == nullptr || obj->m_markStamp >= g_GCCurrentStamp) return;
    obj->m_markStamp = g_GCCurrentStamp;
    obj->m_flags = static_cast<uint8_t>(obj->m_flags & ~OBJECT_FLAG_DISPOSED);
    SetBit(bitmap, capacity, obj->m_tableIndex);
    s_mark.objects.push_back(obj);
}

void ReachValue(const RValue* v, uint32_t* bitmap, int32_t capacity)
{
    switch (v->kind & KIND_MASK) {
    case KIND_OBJECT:
    case KIND_ACCESSOR:
        Reach(v->pObj, bitmap, capacity);
        break;
    case KIND_ARRAY:
        if (v->pArray != nullptr && s_mark.seenArrays.insert(v->pArray).second) s_mark.arrays.push_back(v->pArray);
        break;
    default:
        break;
    }
}

void ScanObject(ZRObjectBase* obj, uint32_t* bitmap, int32_t capacity)
{
    if (obj->m_kind == OBJECT_KIND_FUNCTION) {
        if (auto* fn = dynamic_cast<CScriptRef*>(obj)) {
            ReachValue(&fn->m_capturedScope, bitmap, capacity);
            ReachValue(&fn->m_boundSelf, bitmap, capacity);
        }
    }
    Reach(obj->m_pPrototype, bitmap, capacity);
    Reach(obj->m_pScope, bitmap, capacity);
    if (const CHashMap* map = obj->m_pVariableMap) {
        for (int32_t i = 0; i < map->m_capacity; ++i) {
            const CHashMapEntry& e = map->m_elements[i];
            if (e.m_hash != 0 && e.m_pValue != nullptr) ReachValue(e.m_pValue, bitmap, capacity);
        }
    }
    if (const RValue* slots = obj->m_slots) {
        for (uint32_t i = 0; i < obj->m_slotCount; ++i) ReachValue(&slots[i], bitmap, capacity);
    }
}

void ScanArray(const RValueArray* array, uint32_t* bitmap, int32_t capacity)
{
    if (array->rows == nullptr) return;
    for (int32_t r = 0; r < array->rowCount; ++r) {
        const RValueArrayRow& row = array->rows[r];
        if (row.values == nullptr) continue;
        for (int32_t c = 0; c < row.length; ++c) ReachValue(&row.values[c], bitmap, capacity);
    }
}

void Drain(uint32_t* bitmap, int32_t capacity)
{
    if (s_mark.draining) return;  // the running drain picks the new work up
    s_mark.draining = true;
    while (!s_mark.objects.empty() || !s_mark.arrays.empty()) {
        if (!s_mark.objects.empty()) {
            ZRObjectBase* obj = s_mark.objects.back();
            s_mark.objects.pop_back();
            ScanObject(obj, bitmap, capacity);
        } else {
            RValueArray* array = s_mark.arrays.back();
            s_mark.arrays.pop_back();
            ScanArray(array, bitmap, capacity);
        }
    }
    s_mark.draining = false;
    // Outside a collection every call stands alone; inside one, arrays stay
    // visited until the collection ends.
    if (!s_mark.inCollection) s_mark.seenArrays.clear();
}

template <typename T>
void MarkPool(T* const* slots, int32_t count, uint32_t* bitmap, int32_t capacity)
{
    for (int32_t i = 0; i < count; ++i)
        if (slots[i] != nullptr) slots[i]->GCMark(&MarkValue, bitmap, capacity);
}

void MarkDataStructures(uint32_t* bitmap, int32_t capacity)
{
    DsMutexLockScoped lock;
    int32_t count = 0;
    CDS_Map* const* maps = GetDsMapPool(&count);
    MarkPool(maps, count, bitmap, capacity);
    CDS_List* const* lists = GetDsListPool(&count);
    MarkPool(lists, count, bitmap, capacity);
    CDS_Stack* const* stacks = GetDsStackPool(&count);
    MarkPool(stacks, count, bitmap, capacity);
    CDS_Queue* const* queues = GetDsQueuePool(&count);
    MarkPool(queues, count, bitmap, capacity);
    CDS_Grid* const* grids = GetDsGridPool(&count);
    MarkPool(grids, count, bitmap, capacity);
    CDS_Priority* const* priorities = GetDsPriorityPool(&count);
    MarkPool(priorities, count, bitmap, capacity);
}

// Frees every unmarked entry below `capacity`. A "dispose" method may create
// objects and grow the table while this runs, so the table is read afresh for
// every entry, and objects registered during this collection are left alone.
void Sweep(const uint32_t* bitmap, int32_t capacity)
{
    const int32_t words = (capacity + 31) / 32;
    for (int32_t w = 0; w < words; ++w) {
        const uint32_t bits = bitmap[w];
        if (bits == 0xFFFFFFFFu) continue;
        for (int32_t b = 0; b < 32; ++b) {
            if (bits & (1u << b)) continue;
            const int32_t index = w * 32 + b;
            ObjectTable& table = GetObjectTable();
            if (index >= table.capacity) return;
            ZRObjectBase* obj = table.entries[index];
            if (obj == nullptr || obj->m_creationStamp == g_GCCurrentStamp) continue;
            FreeObject(obj);
        }
    }
}

}  // namespace

void GCRoots_Push(ZRObjectBase* obj)
{
    if (!g_GCEnabled) return;
    if (s_rootCount >= s_rootCapacity) {
        int32_t capacity = s_rootCapacity == 0 ? 1 : s_rootCapacity * 2;
        void* grown = MM_REALLOC(s_roots, sizeof(ZRObjectBase*) * static_cast<uint64_t>(capacity));
        if (grown == nullptr) return;
        s_roots = static_cast<ZRObjectBase**>(grown);
        s_rootCapacity = capacity;
    }
    s_roots[s_rootCount++] = obj;
}

void GCRoots_Pop()
{
    if (s_rootCount > 0) --s_rootCount;
}

ZRObjectBase* GCRoots_Top() { return s_rootCount > 0 ? s_roots[s_rootCount - 1] : nullptr; }

int32_t GCRoots_Count() { return s_rootCount; }

void GCNoteReference(ZRObjectBase*, ZRObjectBase*) {}

void GC_SetRootEnumerator(GCRootSource source, GCRootEnumerator enumerator)
{
    if (source >= 0 && source < GC_ROOT_SOURCE_COUNT) s_rootSources[source] = enumerator;
}

void GC_SetFreeAllResetHook(GCFreeAllResetHook hook) { s_freeAllReset = hook; }

void MarkObject(ZRObjectBase* obj, uint32_t* bitmap, int32_t capacity)
{
    Reach(obj, bitmap, capacity);
    Drain(bitmap, capacity);
}

void MarkValue(RValue* value, uint32_t* bitmap, int32_t capacity)
{
    if (value == nullptr) return;
    ReachValue(value, bitmap, capacity);
    Drain(bitmap, capacity);
}

void GC_Collect()
{
    if (!g_GCEnabled || s_mark.inCollection) return;
    s_mark.inCollection = true;
    ++g_GCCurrentStamp;

    const int32_t capacity = GetObjectTable().capacity;
    const int32_t words = (capacity + 31) / 32;
    auto* bitmap = static_cast<uint32_t*>(MM_ALLOC_CLEAR(sizeof(uint32_t) * static_cast<uint64_t>(words > 0 ? words : 1)));
    if (bitmap == nullptr) {
        s_mark.inCollection = false;
        return;
    }

    for (GCRootEnumerator source : s_rootSources)
        if (source != nullptr) source(bitmap, capacity);
    // Objects still being built are held only here; a collection that runs
    // meanwhile (a "dispose" method can start one) must not free them.
    for (int32_t i = 0; i < s_rootCount; ++i) MarkObject(s_roots[i], bitmap, capacity);
    MarkDataStructures(bitmap, capacity);

    // Bits past the last real entry are set, so the sweep only sees entries.
    if (capacity % 32 != 0) bitmap[words - 1] |= ~0u << (capacity % 32);

    s_mark.seenArrays.clear();
    Sweep(bitmap, capacity);
    s_mark.seenArrays.clear();
    s_mark.inCollection = false;
    MM_FREE(bitmap);
}

void GC_FreeAllObjects()
{
    if (!g_GCEnabled) return;
    g_GCFinalisersEnabled = false;
    ObjectTable& table = GetObjectTable();
    while (table.count > 0) {
        const int32_t before = table.count;
        for (int32_t i = 0; i < table.capacity; ++i) {
            ZRObjectBase* obj = table.entries[i];
            if (obj != nullptr) FreeObject(obj);
        }
        if (table.count >= before) break;  // an entry that will not go: no endless walk
    }
    // The global object went with the table (to the free list).
    g_pGlobalObject = nullptr;
    g_pGlobalScope = nullptr;
    if (s_freeAllReset != nullptr) s_freeAllReset();
    g_GCFinalisersEnabled = true;
}

void GC_Release()
{
    GC_FreeAllObjects();
    MM_FREE(s_roots);
    s_roots = nullptr;
    s_rootCount = 0;
    s_rootCapacity = 0;
}
