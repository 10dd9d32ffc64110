#include "value/ds/ds_pool.h"

#include "value/abi/runtime_error.h"
#include "foundation/memory_manager.h"
#include "foundation/mutex.h"
#include "value/ds/ds_grid.h"
#include "value/ds/ds_list.h"
#include "value/ds/ds_map.h"
#include "value/ds/ds_priority.h"
#include "value/ds/ds_queue.h"
#include "value/ds/ds_stack.h"
#include "value/rvalue_convert.h"

namespace {

// One growable slot table; count never decreases.
template <typename T>
struct DsPool {
    int32_t capacity = 0;
    T** slots = nullptr;
    int32_t count = 0;

    int32_t AllocSlot()
    {
        for (int32_t i = 0; i < count; ++i)
            if (slots[i] == nullptr) return i;
        if (count >= capacity) {
            slots = static_cast<T**>(MM_REALLOC(slots, (uint64_t(count) + 16) * sizeof(T*)));
            capacity = count + 16;
        }
        slots[count] = nullptr;
        return count++;
    }
    int32_t Add(T* object)
    {
        const int32_t index = AllocSlot();
        slots[index] = object;
        return index;
    }
    bool InRange(int32_t index) const { return index >= 0 && index < count; }
    T* Get(int32_t index) const { return InRange(index) ? slots[index] : nullptr; }
    DsDestroyResult Destroy(int32_t index)
    {
        if (!InRange(index)) return DS_OUT_OF_RANGE;
        T* object = slots[index];
        if (object == nullptr) return DS_SLOT_FREE;
        slots[index] = nullptr;
        delete object;
        return DS_DESTROYED;
    }
};

DsPool<CDS_Stack> g_Stacks;
DsPool<CDS_Queue> g_Queues;
DsPool<CDS_List> g_Lists;
DsPool<CDS_Map> g_Maps;
DsPool<CDS_Priority> g_Priorities;
DsPool<CDS_Grid> g_Grids;

Mutex& DsMutexObject()
{
    // Made by whichever caller locks first; never destroyed.
    static Mutex* mutex = new Mutex("DsMutex");
    return *mutex;
}

}  // namespace

void DsMutexLock() { DsMutexObject().Lock(); }
void DsMutexUnlock() { DsMutexObject().Unlock(); }

CDS_Stack* const* GetDsStackPool(int32_t* count)
{
    *count = g_Stacks.count;
    return g_Stacks.slots;
}

CDS_Queue* const* GetDsQueuePool(int32_t* count)
{
    *count = g_Queues.count;
    return g_Queues.slots;
}

CDS_List* const* GetDsListPool(int32_t* count)
{
    *count = g_Lists.count;
    return g_Lists.slots;
}

CDS_Map* const* GetDsMapPool(int32_t* count)
{
    *count = g_Maps.count;
    return g_Maps.slots;
}

CDS_Priority* const* GetDsPriorityPool(int32_t* count)
{
    *count = g_Priorities.count;
    return g_Priorities.slots;
}

CDS_Grid* const* GetDsGridPool(int32_t* count)
{
    *count = g_Grids.count;
    return g_Grids.slots;
}

int32_t DsPoolCapacity(int32_t type)
{
    switch (type) {
    case DS_TYPE_MAP: return g_Maps.capacity;
    case DS_TYPE_LIST: return g_Lists.capacity;
    case DS_TYPE_STACK: return g_Stacks.capacity;
    case DS_TYPE_QUEUE: return g_Queues.capacity;
    case DS_TYPE_GRID: return g_Grids.capacity;
    case DS_TYPE_PRIORITY: return g_Priorities.capacity;
    default: return 0;
    }
}

int32_t DsPoolCount(int32_t type)
{
    switch (type) {
    case DS_TYPE_MAP: return g_Maps.count;
    case DS_TYPE_LIST: return g_Lists.count;
    case DS_TYPE_STACK: return g_Stacks.count;
    case DS_TYPE_QUEUE: return g_Queues.count;
    case DS_TYPE_GRID: return g_Grids.count;
    case DS_TYPE_PRIORITY: return g_Priorities.count;
    default: return 0;
    }
}

int32_t DsStackCreate() { return g_Stacks.Add(new CDS_Stack()); }
int32_t DsQueuePoolCreate() { return g_Queues.Add(new CDS_Queue()); }
int32_t DsPriorityPoolCreate() { return g_Priorities.Add(new CDS_Priority()); }
int32_t DsGridCreate(int32_t width, int32_t height) { return g_Grids.Add(new CDS_Grid(width, height)); }

int32_t DsListAllocSlot() { return g_Lists.AllocSlot(); }

int32_t DsMapAllocSlot()
{
    DsMutexLockScoped lock;
    return g_Maps.AllocSlot();
}

void DsListStoreSlot(int32_t index, CDS_List* list)
{
    if (g_Lists.InRange(index)) g_Lists.slots[index] = list;
}

void DsMapStoreSlot(int32_t index, CDS_Map* map)
{
    DsMutexLockScoped lock;
    if (g_Maps.InRange(index)) g_Maps.slots[index] = map;
}

CDS_Stack* DsStackGet(int32_t index) { return g_Stacks.Get(index); }
CDS_Queue* DsQueueGet(int32_t index) { return g_Queues.Get(index); }
CDS_List* DsListGet(int32_t index) { return g_Lists.Get(index); }
CDS_Priority* DsPriorityGet(int32_t index) { return g_Priorities.Get(index); }
CDS_Grid* DsGridGet(int32_t index) { return g_Grids.Get(index); }

CDS_Map* DsMapGet(int32_t index)
{
    DsMutexLockScoped lock;
    return g_Maps.Get(index);
}

void DsReportMissing() { Error_Show_Action("Data structure with index does not exist.", false); }

CDS_List* DsListFromIndex(int32_t index)
{
    CDS_List* list = g_Lists.Get(index);
    if (list == nullptr) DsReportMissing();
    return list;
}

DsDestroyResult DsPoolDestroy(int32_t type, int32_t index)
{
    switch (type) {
    case DS_TYPE_MAP: {
        DsMutexLockScoped lock;
        return g_Maps.Destroy(index);
    }
    case DS_TYPE_LIST: {
        DsMutexLockScoped lock;  // its clear may destroy maps
        return g_Lists.Destroy(index);
    }
    case DS_TYPE_STACK: return g_Stacks.Destroy(index);
    case DS_TYPE_QUEUE: return g_Queues.Destroy(index);
    case DS_TYPE_GRID: return g_Grids.Destroy(index);
    case DS_TYPE_PRIORITY: return g_Priorities.Destroy(index);
    default: return DS_OUT_OF_RANGE;
    }
}

bool DsExists(int32_t index, int32_t type)
{
    DsMutexLockScoped lock;
    switch (type) {
    case DS_TYPE_MAP: return g_Maps.Get(index) != nullptr;
    case DS_TYPE_LIST: return g_Lists.Get(index) != nullptr;
    case DS_TYPE_STACK: return g_Stacks.Get(index) != nullptr;
    case DS_TYPE_QUEUE: return g_Queues.Get(index) != nullptr;
    case DS_TYPE_GRID: return g_Grids.Get(index) != nullptr;
    case DS_TYPE_PRIORITY: return g_Priorities.Get(index) != nullptr;
    default: return false;
    }
}

void DsDestroyMarked(RValue* value)
{
    const uint32_t kind = value->kind;
    if (kind < KIND_MARK_DS_LIST) return;
    DsMutexLockScoped lock;
    const int32_t index = RValue_ToInt32(value);
    // A structure that is being cleared right now (the one asking, or one
    // further up a chain of nested clears) is left alone: destroying it would
    // free storage that its clear is still walking.
    if (kind & KIND_MARK_DS_MAP) {
        CDS_Map* map = g_Maps.Get(index);
        if (map != nullptr && !map->m_clearing) g_Maps.Destroy(index);
    } else {
        CDS_List* list = g_Lists.Get(index);
        if (list != nullptr && !list->m_clearing) g_Lists.Destroy(index);
    }
}
