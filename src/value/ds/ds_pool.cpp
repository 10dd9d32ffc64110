#include "value/ds/ds_pool.h"

#include <sched.h>

#include <atomic>
#include <utility>
#include <vector>

#include "value/abi/runtime_error.h"
#include "foundation/memory_manager.h"
#include "value/ds/ds_common.h"
#include "value/ds/ds_grid.h"
#include "value/ds/ds_list.h"
#include "value/ds/ds_map.h"
#include "value/ds/ds_priority.h"
#include "value/ds/ds_queue.h"
#include "value/ds/ds_stack.h"
#include "value/rvalue_convert.h"

template <typename T>
int32_t DsSlotTable<T>::AllocSlot()
{
    // (the slot handed out stays the hint: it is free until its store)
    for (int32_t i = firstFree; i < count; ++i) {
        if (slots[i] == nullptr) {
            firstFree = i;
            return i;
        }
    }
    if (count >= capacity) {
        const int64_t grown = int64_t(count) + DsGrowthStep(capacity);
        slots = static_cast<T**>(MM_REALLOC(slots, uint64_t(grown) * sizeof(T*)));
        capacity = static_cast<int32_t>(grown);
    }
    slots[count] = nullptr;
    firstFree = count;
    return count++;
}

template <typename T>
void DsSlotTable<T>::Put(int32_t index, T* object)
{
    if (!InRange(index)) return;
    slots[index] = object;
    if (object == nullptr && index < firstFree) firstFree = index;
}

template <typename T>
int32_t DsSlotTable<T>::Add(T* object)
{
    const int32_t index = AllocSlot();
    Put(index, object);
    return index;
}

template <typename T>
DsDestroyResult DsSlotTable<T>::Destroy(int32_t index)
{
    if (!InRange(index)) return DS_OUT_OF_RANGE;
    T* object = slots[index];
    if (object == nullptr) return DS_SLOT_FREE;
    Put(index, nullptr);
    delete object;
    return DS_DESTROYED;
}

template struct DsSlotTable<CDS_Stack>;
template struct DsSlotTable<CDS_Queue>;
template struct DsSlotTable<CDS_List>;
template struct DsSlotTable<CDS_Map>;
template struct DsSlotTable<CDS_Priority>;
template struct DsSlotTable<CDS_Grid>;

DsSlotTable<CDS_Stack> g_DsStacks;
DsSlotTable<CDS_Queue> g_DsQueues;
DsSlotTable<CDS_List> g_DsLists;
DsSlotTable<CDS_Priority> g_DsPriorities;
DsSlotTable<CDS_Grid> g_DsGrids;
DsSlotTable<CDS_Map> g_Maps;

constinit std::atomic<bool> g_DsMutexHeld{false};
constinit std::atomic<bool> g_DsMutexFavouredIn{false};

namespace {

// Whether a thread is favoured: the others then wait for it to be out.
constinit std::atomic<bool> g_DsMutexHasFavoured{false};

}  // namespace

void DsMutexTakeShared()
{
    // (one holder among the threads not favoured, and a sign to the favoured
    // one, which keeps out or backs off while it stands)
    while (g_DsMutexHeld.exchange(true, std::memory_order_seq_cst)) {
        while (g_DsMutexHeld.load(std::memory_order_relaxed)) sched_yield();
    }
    if (!g_DsMutexHasFavoured.load(std::memory_order_seq_cst)) return;
    // After the fence the favoured thread either shows that it is in, or
    // sees the sign at its next taking.
    AsymmetricFence_Heavy();
    while (g_DsMutexFavouredIn.load(std::memory_order_acquire)) sched_yield();
}

void DsMutexFavouredWait()
{
    do {
        g_DsMutexFavouredIn.store(false, std::memory_order_release);
        while (g_DsMutexHeld.load(std::memory_order_acquire)) sched_yield();
        g_DsMutexFavouredIn.store(true, std::memory_order_relaxed);
        AsymmetricFence_Light();
    } while (g_DsMutexHeld.load(std::memory_order_acquire));
}

bool DsMutex_Favour()
{
    if (t_DsMutexFavoured) return true;
    if (t_DsMutexDepth != 0) return false;
    static const bool fenceAvailable = AsymmetricFence_Enable();
    if (!fenceAvailable) return false;
    bool none = false;
    if (!g_DsMutexHasFavoured.compare_exchange_strong(none, true, std::memory_order_seq_cst)) return false;
    // (a thread that took the lock before it saw a favoured thread holds it
    // still: the favoured thread's first taking sees that and waits)
    std::atomic_thread_fence(std::memory_order_seq_cst);
    t_DsMutexFavoured = true;
    return true;
}

void DsMutex_Unfavour()
{
    if (!t_DsMutexFavoured || t_DsMutexDepth != 0) return;
    t_DsMutexFavoured = false;
    g_DsMutexHasFavoured.store(false, std::memory_order_seq_cst);
}

CDS_Stack* const* GetDsStackPool(int32_t* count)
{
    *count = g_DsStacks.count;
    return g_DsStacks.slots;
}

CDS_Queue* const* GetDsQueuePool(int32_t* count)
{
    *count = g_DsQueues.count;
    return g_DsQueues.slots;
}

CDS_List* const* GetDsListPool(int32_t* count)
{
    *count = g_DsLists.count;
    return g_DsLists.slots;
}

CDS_Map* const* GetDsMapPool(int32_t* count)
{
    *count = g_Maps.count;
    return g_Maps.slots;
}

CDS_Priority* const* GetDsPriorityPool(int32_t* count)
{
    *count = g_DsPriorities.count;
    return g_DsPriorities.slots;
}

CDS_Grid* const* GetDsGridPool(int32_t* count)
{
    *count = g_DsGrids.count;
    return g_DsGrids.slots;
}

int32_t DsPoolCapacity(int32_t type)
{
    switch (type) {
    case DS_TYPE_MAP: return g_Maps.capacity;
    case DS_TYPE_LIST: return g_DsLists.capacity;
    case DS_TYPE_STACK: return g_DsStacks.capacity;
    case DS_TYPE_QUEUE: return g_DsQueues.capacity;
    case DS_TYPE_GRID: return g_DsGrids.capacity;
    case DS_TYPE_PRIORITY: return g_DsPriorities.capacity;
    default: return 0;
    }
}

int32_t DsPoolCount(int32_t type)
{
    switch (type) {
    case DS_TYPE_MAP: return g_Maps.count;
    case DS_TYPE_LIST: return g_DsLists.count;
    case DS_TYPE_STACK: return g_DsStacks.count;
    case DS_TYPE_QUEUE: return g_DsQueues.count;
    case DS_TYPE_GRID: return g_DsGrids.count;
    case DS_TYPE_PRIORITY: return g_DsPriorities.count;
    default: return 0;
    }
}

int32_t DsStackCreate() { return g_DsStacks.Add(new CDS_Stack()); }
int32_t DsQueuePoolCreate() { return g_DsQueues.Add(new CDS_Queue()); }
int32_t DsPriorityPoolCreate() { return g_DsPriorities.Add(new CDS_Priority()); }
int32_t DsGridCreate(int32_t width, int32_t height) { return g_DsGrids.Add(new CDS_Grid(width, height)); }

int32_t DsListAllocSlot() { return g_DsLists.AllocSlot(); }

int32_t DsMapAllocSlot()
{
    DsMutexLockScoped lock;
    return g_Maps.AllocSlot();
}

void DsListStoreSlot(int32_t index, CDS_List* list)
{
    g_DsLists.Put(index, list);
}

void DsMapStoreSlot(int32_t index, CDS_Map* map)
{
    DsMutexLockScoped lock;
    g_Maps.Put(index, map);
}


CDS_Map* DsMapGet(int32_t index)
{
    DsMutexLockScoped lock;
    return g_Maps.Get(index);
}

void DsReportMissing() { Error_Show_Action("Data structure with index does not exist.", false); }

CDS_List* DsListFromIndex(int32_t index)
{
    CDS_List* list = g_DsLists.Get(index);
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
        return g_DsLists.Destroy(index);
    }
    case DS_TYPE_STACK: return g_DsStacks.Destroy(index);
    case DS_TYPE_QUEUE: return g_DsQueues.Destroy(index);
    case DS_TYPE_GRID: return g_DsGrids.Destroy(index);
    case DS_TYPE_PRIORITY: return g_DsPriorities.Destroy(index);
    default: return DS_OUT_OF_RANGE;
    }
}

bool DsExists(int32_t index, int32_t type)
{
    DsMutexLockScoped lock;
    switch (type) {
    case DS_TYPE_MAP: return g_Maps.Get(index) != nullptr;
    case DS_TYPE_LIST: return g_DsLists.Get(index) != nullptr;
    case DS_TYPE_STACK: return g_DsStacks.Get(index) != nullptr;
    case DS_TYPE_QUEUE: return g_DsQueues.Get(index) != nullptr;
    case DS_TYPE_GRID: return g_DsGrids.Get(index) != nullptr;
    case DS_TYPE_PRIORITY: return g_DsPriorities.Get(index) != nullptr;
    default: return false;
    }
}

namespace {

// A list or map destroyed inside the destruction of another (its marked
// values name it) is destroyed on the machine stack up to this depth; deeper
// ones (a chain of a hundred thousand lists, each marked in the one before)
// wait in a list that the outermost destruction works through, so that no
// nesting exhausts the stack. "DsMutex" is held throughout.
constexpr int kDestroyNestingInPlace = 128;
int s_destroyNesting = 0;
std::vector<std::pair<uint32_t, int32_t>> s_destroyWaiting;  // mark kind, index

void DestroyMarkedNow(uint32_t kind, int32_t index)
{
    // A structure that is being cleared right now (the one asking, or one
    // further up a chain of nested clears) is left alone: destroying it would
    // free storage that its clear is still walking.
    if (kind & KIND_MARK_DS_MAP) {
        CDS_Map* map = g_Maps.Get(index);
        if (map != nullptr && !map->m_clearing) g_Maps.Destroy(index);
    } else {
        CDS_List* list = g_DsLists.Get(index);
        if (list != nullptr && !list->m_clearing) g_DsLists.Destroy(index);
    }
}

}  // namespace

void DsDestroyMarked(RValue* value)
{
    const uint32_t kind = value->kind;
    if (kind < KIND_MARK_DS_LIST) return;
    DsMutexLockScoped lock;
    const int32_t index = RValue_ToInt32(value);
    if (s_destroyNesting >= kDestroyNestingInPlace) {
        s_destroyWaiting.emplace_back(kind, index);
        return;
    }
    ++s_destroyNesting;
    DestroyMarkedNow(kind, index);
    if (s_destroyNesting == 1) {
        while (!s_destroyWaiting.empty()) {
            const auto [waitingKind, waitingIndex] = s_destroyWaiting.back();
            s_destroyWaiting.pop_back();
            DestroyMarkedNow(waitingKind, waitingIndex);
        }
    }
    --s_destroyNesting;
}
