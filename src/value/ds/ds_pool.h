// The six pools that turn the small integer indices of game code into data
// structures, and "DsMutex", the recursive lock that guards the map pool.
#pragma once
#include <atomic>
#include <cstdint>

#include "foundation/asymmetric_fence.h"
#include "value/rvalue.h"

class CDS_Stack;
class CDS_Queue;
class CDS_List;
class CDS_Map;
class CDS_Priority;
class CDS_Grid;

// The kind numbers of ds_exists and the ds_type_* constants.
enum DsType : int32_t {
    DS_TYPE_MAP = 1,
    DS_TYPE_LIST = 2,
    DS_TYPE_STACK = 3,
    DS_TYPE_QUEUE = 4,
    DS_TYPE_GRID = 5,
    DS_TYPE_PRIORITY = 6,
};

// "DsMutex": recursive; never destroyed (network threads may take it while
// the program ends). Held around nearly every map call of game code, and by
// network and HTTP threads that build maps now and then: taking it again on
// the thread that holds it costs a thread-local count. The game's thread is
// favoured (DsMutex_Favour): it takes the lock with two plain stores and a
// load, and the other threads pay for the ordering instead (a fence that
// every thread of the process passes, then a wait until the favoured thread
// is out). Without a favoured thread a first taking is one atomic exchange
// and a release a plain store. A thread that finds it held waits yielding:
// the other holders keep it for one structure's work.
extern std::atomic<bool> g_DsMutexHeld;        // taken by a thread not favoured
extern std::atomic<bool> g_DsMutexFavouredIn;  // the favoured thread holds it
inline thread_local int32_t t_DsMutexDepth = 0;
inline thread_local bool t_DsMutexFavoured = false;
void DsMutexTakeShared();
void DsMutexFavouredWait();
inline void DsMutexLock()
{
    if (t_DsMutexDepth++ != 0) return;
    if (t_DsMutexFavoured) [[likely]] {
        g_DsMutexFavouredIn.store(true, std::memory_order_relaxed);
        AsymmetricFence_Light();
        if (g_DsMutexHeld.load(std::memory_order_acquire)) [[unlikely]] DsMutexFavouredWait();
        return;
    }
    DsMutexTakeShared();
}
inline void DsMutexUnlock()
{
    // (a release without a taking is refused, as the system mutex refuses it)
    if (t_DsMutexDepth <= 0) return;
    if (--t_DsMutexDepth != 0) return;
    if (t_DsMutexFavoured)
        g_DsMutexFavouredIn.store(false, std::memory_order_release);
    else
        g_DsMutexHeld.store(false, std::memory_order_release);
}
// Makes the calling thread the favoured one, where the kernel gives the
// other threads' fence and no other thread is favoured; true when it is.
// Called where the thread holds no lock (the game's start).
bool DsMutex_Favour();
// The calling thread is favoured no longer (the game's end).
void DsMutex_Unfavour();
class DsMutexLockScoped {
public:
    DsMutexLockScoped() { DsMutexLock(); }
    ~DsMutexLockScoped() { DsMutexUnlock(); }
    DsMutexLockScoped(const DsMutexLockScoped&) = delete;
    DsMutexLockScoped& operator=(const DsMutexLockScoped&) = delete;
};

// Read-only views of the slot tables (null slots are free); `count` receives
// the number of slots handed out so far. The map view is for callers that
// hold "DsMutex".
CDS_Stack* const* GetDsStackPool(int32_t* count);
CDS_Queue* const* GetDsQueuePool(int32_t* count);
CDS_List* const* GetDsListPool(int32_t* count);
CDS_Map* const* GetDsMapPool(int32_t* count);
CDS_Priority* const* GetDsPriorityPool(int32_t* count);
CDS_Grid* const* GetDsGridPool(int32_t* count);
// Slots allocated in a pool's table (0 for an unknown kind).
int32_t DsPoolCapacity(int32_t type);
// Slots handed out so far (0 for an unknown kind).
int32_t DsPoolCount(int32_t type);

// Creation: the lowest free slot is reused first; the table grows by 16
// while small, then by an eighth.
int32_t DsStackCreate();
int32_t DsQueuePoolCreate();
int32_t DsPriorityPoolCreate();
int32_t DsGridCreate(int32_t width, int32_t height);
// Take a slot without storing anything; the caller constructs the structure
// and stores it with the matching Store call right after. The map pool's
// calls lock "DsMutex" themselves.
int32_t DsListAllocSlot();
int32_t DsMapAllocSlot();
void DsListStoreSlot(int32_t index, CDS_List* list);
void DsMapStoreSlot(int32_t index, CDS_Map* map);

enum DsDestroyResult : int32_t {
    DS_DESTROYED = 0,
    DS_SLOT_FREE = 1,    // inside the pool, but nothing there
    DS_OUT_OF_RANGE = 2, // negative or at or past the pool's count
};

// One growable slot table; count never decreases. Its lookup is here so
// that every built-in call finds its structure without a call of its own.
template <typename T>
struct DsSlotTable {
    int32_t capacity = 0;
    T** slots = nullptr;
    int32_t count = 0;
    // No slot below this one is free, so that making many structures does
    // not look at every slot each time.
    int32_t firstFree = 0;

    int32_t AllocSlot();
    int32_t Add(T* object);
    // Stores into a slot of AllocSlot's.
    void Put(int32_t index, T* object);
    DsDestroyResult Destroy(int32_t index);
    // (one unsigned test: a negative index is past every count)
    bool InRange(int32_t index) const { return static_cast<uint32_t>(index) < static_cast<uint32_t>(count); }
    T* Get(int32_t index) const { return InRange(index) ? slots[index] : nullptr; }
};
// The tables of the kinds looked up without "DsMutex" (ds_pool.cpp).
extern DsSlotTable<CDS_Stack> g_DsStacks;
extern DsSlotTable<CDS_Queue> g_DsQueues;
extern DsSlotTable<CDS_List> g_DsLists;
extern DsSlotTable<CDS_Priority> g_DsPriorities;
extern DsSlotTable<CDS_Grid> g_DsGrids;

// The structure with that index, or null when the index is outside the pool
// or its slot is free; nothing is reported. The map lookup locks "DsMutex".
inline CDS_Stack* DsStackGet(int32_t index) { return g_DsStacks.Get(index); }
inline CDS_Queue* DsQueueGet(int32_t index) { return g_DsQueues.Get(index); }
inline CDS_List* DsListGet(int32_t index) { return g_DsLists.Get(index); }
CDS_Map* DsMapGet(int32_t index);
// The maps' table, which only a holder of "DsMutex" reads (ds_pool.cpp).
extern DsSlotTable<CDS_Map> g_Maps;
// The same for a caller already holding "DsMutex" (no second lock).
inline CDS_Map* DsMapGetHeld(int32_t index) { return g_Maps.Get(index); }
inline CDS_Priority* DsPriorityGet(int32_t index) { return g_DsPriorities.Get(index); }
inline CDS_Grid* DsGridGet(int32_t index) { return g_DsGrids.Get(index); }

// The bad-index report: "Data structure with index does not exist."
// (non-fatal).
void DsReportMissing();
// For built-ins of other subsystems that fill lists: a bad index reports and
// gives null.
CDS_List* DsListFromIndex(int32_t index);

// Takes the structure out of its slot and then destroys it, so that nothing
// its destruction reaches can find it again. Counts and capacities stay.
// Reporting is the caller's: lists and maps are silent about free slots.
DsDestroyResult DsPoolDestroy(int32_t type, int32_t index);

// ds_exists: under "DsMutex" for every kind; an unknown kind gives false.
bool DsExists(int32_t index, int32_t type);

// Destroys the list or map that a marked value names (bit 31 a map, else bit
// 30 a list), when its slot holds one that is not being cleared right now,
// and empties the slot. Called under "DsMutex" by the list and map clears.
void DsDestroyMarked(RValue* value);
