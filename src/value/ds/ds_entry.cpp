/*
 * Turns plain C arguments into RValues, hands them to the pooled maps, queues, stacks and grids,
 * and releases the temporaries afterwards. The map adders end in AddPair, AddChecked or
 * DsMapAddDirect, which look the map up and add to it under one hold of DsMutex. CreateDsMapV
 * fills its map first and takes the lock only to put it in the pool. Structures are named by index
 * and stay owned by the pool, so pointers handed out here are borrowed. DsFreeAll destroys them
 * all and resets the event map indices defined below.
 */
#include "value/ds/ds_entry.h"

#include "value/abi/runtime_error.h"
#include "foundation/console.h"
#include "value/ds/ds_common.h"
#include "value/ds/ds_grid.h"
#include "value/ds/ds_map.h"
#include "value/ds/ds_pool.h"
#include "value/ds/ds_queue.h"
#include "value/ds/ds_stack.h"
#include "value/rvalue_convert.h"

int32_t g_AsyncLoadMapIndex = -1;
int32_t NetworkEventMapIndex = -1;
int32_t g_EventDataMapIndex = -1;

namespace {

RValue Undefined()
{
    RValue v;
    RValue_SetUndefined(&v);
    return v;
}

RValue RealValue(double d)
{
    RValue v;
    DsSetRealRaw(&v, d);
    return v;
}

// Stored as an int64, a large number keeps every digit: as a double, 9007199254740993 would become
// 9007199254740992.
RValue Int64Value(int64_t n)
{
    RValue v;
    v.v64 = n;
    v.flags = 0;
    v.kind = KIND_INT64;
    return v;
}

// The returned value owns its string, so whoever receives it must see that it is released with
// DsReleaseSlot. RealValue and Int64Value hold no payload and need no release.
RValue StringValue(const char* text)
{
    RValue v = Undefined();
    RValue_MakeString(&v, text);
    return v;
}

// Adds under "DsMutex"; false, adding nothing, when the index names no map.
bool AddPair(int32_t index, const RValue* key, const RValue* value)
{
    DsMutexLockScoped lock;
    CDS_Map* map = DsMapGet(index);
    return map != nullptr && map->Add(key, value);
}

// Takes over the value: it is released on each path, also when the key is null or the pair is not
// added, so callers must not release it again.
bool AddStringKeyed(int32_t index, const char* key, RValue value)
{
    if (key == nullptr) {
        DsReleaseSlot(&value);
        return false;
    }
    RValue k = StringValue(key);
    const bool added = AddPair(index, &k, &value);
    DsReleaseSlot(&k);
    DsReleaseSlot(&value);
    return added;
}

// The checked adders answer true for any existing map, whether or not the
// key was new.
bool AddChecked(int32_t index, const char* key, RValue value)
{
    if (key == nullptr || index < 0) {
        DsReleaseSlot(&value);
        return false;
    }
    RValue k = StringValue(key);
    bool found;
    {
        // Held across the addition too, so that the map cannot be destroyed
        // by another thread between the lookup and the add.
        DsMutexLockScoped lock;
        CDS_Map* map = DsMapGet(index);
        found = map != nullptr;
        if (found) map->Add(&k, &value);
    }
    DsReleaseSlot(&k);
    DsReleaseSlot(&value);
    return found;
}

}  // namespace

int32_t CreateDsMapV(int count, va_list args)
{
    auto* map = new CDS_Map();
    for (int i = 0; i < count; ++i) {
        // Each triple is read in full even when its text makes the real unused, since skipping an
        // argument would shift all later ones. The real must be passed as a double: 1.0, not 1.
        // With "id", 5.0, null, "room", 0.0, "hall" the map gets id as the real 5 and room as the
        // string hall.
        const char* keyText = va_arg(args, const char*);
        const double real = va_arg(args, double);
        const char* valueText = va_arg(args, const char*);
        RValue key = StringValue(keyText);
        RValue value = valueText != nullptr ? StringValue(valueText) : RealValue(real);
        map->Add(&key, &value);
        DsReleaseSlot(&key);
        DsReleaseSlot(&value);
    }
    // Slot taken and filled under one hold of the lock, so that no other
    // thread can take the same free slot in between.
    DsMutexLockScoped lock;
    const int32_t index = DsMapAllocSlot();
    DsMapStoreSlot(index, map);
    return index;
}

int32_t CreateDsMap(int count, ...)
{
    va_list args;
    va_start(args, count);
    const int32_t index = CreateDsMapV(count, args);
    va_end(args);
    return index;
}

CDS_Map* DsMapFromIndex(int32_t index)
{
    if (index < 0) return nullptr;
    return DsMapGet(index);
}

bool DsMapAddRealChecked(int32_t index, const char* key, double value)
{
    return AddChecked(index, key, RealValue(value));
}

bool DsMapAddStringChecked(int32_t index, const char* key, const char* value)
{
    // The string is built before the index is checked; AddChecked releases it even when there is
    // no map.
    return AddChecked(index, key, StringValue(value));
}

void DsMapDestroy(int32_t index)
{
    if (DsPoolDestroy(DS_TYPE_MAP, index) == DS_OUT_OF_RANGE) DsReportMissing();
}

void DsListDestroy(int32_t index)
{
    if (DsPoolDestroy(DS_TYPE_LIST, index) == DS_OUT_OF_RANGE) DsReportMissing();
}

int32_t DsQueueCreate() { return DsQueuePoolCreate(); }

namespace {

// One ds_queue_enqueue: the index is checked for every value.
void EnqueueOne(int32_t index, const RValue* value)
{
    // An enqueue of three values to a bad index therefore reports three times.
    if (CDS_Queue* queue = DsQueueGet(index)) {
        queue->Enqueue(value);
    } else {
        DsReportMissing();
    }
}

CDS_Queue* QueueOrReport(int32_t index)
{
    CDS_Queue* queue = DsQueueGet(index);
    if (queue == nullptr) DsReportMissing();
    return queue;
}

}  // namespace

void DsQueueEnqueueRealOrString(int32_t index, int count, ...)
{
    if (index < 0) return;
    va_list args;
    va_start(args, count);
    for (int i = 0; i < count; ++i) {
        const double real = va_arg(args, double);
        const char* text = va_arg(args, const char*);
        RValue value = text != nullptr ? StringValue(text) : RealValue(real);
        EnqueueOne(index, &value);
        DsReleaseSlot(&value);
    }
    va_end(args);
}

void DsQueueEnqueueRealOrPointer(int32_t index, int count, ...)
{
    if (index < 0) return;
    va_list args;
    va_start(args, count);
    for (int i = 0; i < count; ++i) {
        const double real = va_arg(args, double);
        void* pointer = va_arg(args, void*);
        RValue value = RealValue(real);
        if (pointer != nullptr) {
            value.ptr = pointer;
            value.kind = KIND_PTR;
        }
        // No release follows, unlike in the string form: releasing a pointer value releases its
        // payload, and nothing here took a hold on the caller's pointer.
        EnqueueOne(index, &value);
    }
    va_end(args);
}

void DsQueueDequeue(int32_t index, RValue* result)
{
    if (index < 0 || result == nullptr) return;
    CDS_Queue* queue = QueueOrReport(index);
    if (queue == nullptr) return;
    // Dequeue answers a pointer to the removed value, which is copied into result. The copy
    // releases what result held, so result must be a valid value on entry. A negative or bad index
    // has already returned above and leaves result unchanged.
    const RValue* head = queue->Dequeue();
    if (head != nullptr) {
        ValueAssign(result, head);
    } else {
        DsReleaseSlot(result);
    }
}

int32_t DsQueueSize(int32_t index)
{
    if (index < 0) return 0;
    CDS_Queue* queue = QueueOrReport(index);
    return queue != nullptr ? queue->Size() : 0;
}

void DsQueueClear(int32_t index)
{
    if (index < 0) return;
    if (CDS_Queue* queue = QueueOrReport(index)) queue->Clear();
}

void DsFreeAll()
{
    DsMutexLockScoped lock;
    // Destroying a map or list also destroys what its marked values name, so
    // later slots may already be free; those are passed over.
    for (int32_t i = 0; i < DsPoolCount(DS_TYPE_MAP); ++i) DsPoolDestroy(DS_TYPE_MAP, i);
    for (int32_t i = 0; i < DsPoolCount(DS_TYPE_LIST); ++i) DsPoolDestroy(DS_TYPE_LIST, i);
    for (int32_t i = 0; i < DsPoolCount(DS_TYPE_STACK); ++i) DsPoolDestroy(DS_TYPE_STACK, i);
    for (int32_t i = 0; i < DsPoolCount(DS_TYPE_QUEUE); ++i) DsPoolDestroy(DS_TYPE_QUEUE, i);
    for (int32_t i = 0; i < DsPoolCount(DS_TYPE_GRID); ++i) DsPoolDestroy(DS_TYPE_GRID, i);
    for (int32_t i = 0; i < DsPoolCount(DS_TYPE_PRIORITY); ++i) DsPoolDestroy(DS_TYPE_PRIORITY, i);
    // The maps these named are gone; a stale index could come to name a new map that later takes
    // the same slot.
    g_AsyncLoadMapIndex = -1;
    NetworkEventMapIndex = -1;
    g_EventDataMapIndex = -1;
}

bool DsMapAddDirect(int32_t index, RValue* key, RValue* value)
{
    {
        DsMutexLockScoped lock;
        if (CDS_Map* map = DsMapGet(index)) return map->Add(key, value);
    }
    // Reached only when no map was found, and after the lock's scope has closed, so the error is
    // raised without this function's hold on DsMutex.
    RuntimeError("Data structure with index %d, does not exist", index);
    return false;
}

bool DsMapAddReal(int32_t index, const char* key, double value) { return AddStringKeyed(index, key, RealValue(value)); }

bool DsMapAddString(int32_t index, const char* key, const char* value)
{
    return AddStringKeyed(index, key, StringValue(value));
}

bool DsMapAddInt64(int32_t index, const char* key, int64_t value)
{
    return AddStringKeyed(index, key, Int64Value(value));
}

bool DsMapAddValue(int32_t index, const char* key, RValue* value)
{
    if (value == nullptr) return false;
    if (key == nullptr) return false;
    RValue k = StringValue(key);
    // Goes to AddPair directly because the value stays the caller's: AddStringKeyed would release
    // it.
    const bool added = AddPair(index, &k, value);
    DsReleaseSlot(&k);
    return added;
}

bool DsMapAddRealWithRealKey(int32_t index, double key, double value)
{
    const RValue k = RealValue(key);
    const RValue v = RealValue(value);
    return AddPair(index, &k, &v);
}

bool DsMapAddStringWithRealKey(int32_t index, double key, const char* value)
{
    const RValue k = RealValue(key);
    RValue v = StringValue(value);
    const bool added = AddPair(index, &k, &v);
    // Only the string value owns a payload; the real key needs no release.
    DsReleaseSlot(&v);
    return added;
}

void DsStackPushDirect(int32_t argc, RValue** args)
{
    if (argc < 1 || args == nullptr || args[0] == nullptr) return;
    CDS_Stack* stack = DsStackGet(RValue_ToInt32(args[0]));
    if (stack == nullptr) {
        DsReportMissing();
        return;
    }
    // Starts at 1 because args[0] is the index. A null entry is skipped and the ones after it are
    // still pushed.
    for (int32_t i = 1; i < argc; ++i)
        if (args[i] != nullptr) stack->Push(args[i]);
}

RValue* DsStackPopDirect(int32_t index)
{
    CDS_Stack* stack = DsStackGet(index);
    if (stack == nullptr) {
        DsReportMissing();
        return nullptr;
    }
    // The caller should copy the value before pushing again, since a later push may reuse or move
    // that slot.
    return stack->Pop();
}

void DsGridSetDirect(int32_t index, int32_t x, int32_t y, const RValue* value)
{
    // The unchecked form skips the reports only: storing through a bad index
    // or outside the grid would write into memory the grid does not own.
    CDS_Grid* grid = DsGridGet(index);
    if (grid == nullptr) {
        if (g_DsCheckingFlag) DsReportMissing();
        return;
    }
    RValue* cell = grid->Cell(x, y);
    if (cell == nullptr) {
        if (g_DsCheckingFlag) {
            ErrorConsole->Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", index, x, y,
                                 grid->m_width, grid->m_height);
        }
        return;
    }
    DsStoreSlot(cell, value);
}

RValue* DsGridCellDirect(int32_t index, int32_t x, int32_t y)
{
    CDS_Grid* grid = DsGridGet(index);
    if (grid == nullptr) {
        if (g_DsCheckingFlag) DsReportMissing();
        return nullptr;
    }
    if (RValue* cell = grid->Cell(x, y)) return cell;
    // Cell (5, 0) of a 3 by 3 grid gives null with the checking flag clear. With it set, the read
    // is reported and answered with cell (0, 0), which is the grid's own cell and not a copy.
    if (!g_DsCheckingFlag) return nullptr;
    ErrorConsole->Output("Grid %d, index out of bounds reading [%d,%d] - size is [%d,%d]\n", index, x, y,
                         grid->m_width, grid->m_height);
    return grid->Cell(0, 0);  // null for a grid without cells
}
