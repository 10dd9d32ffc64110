// What the six data-structure classes share: slot storage of inline values,
// the value copy and release rules for a slot, and the collector's hook.
#pragma once
#include <cstdint>

#include "value/rvalue.h"

// The collector's mark routine (it acts only on object and accessor values
// with a non-null pointer); each class's GCMark hands it every value it holds.
using DsMarkValueFn = void (*)(RValue* value, uint32_t* bitmap, int32_t capacity);

// Releasing a slot: the payload of a string, array or pointer is released and
// the slot left undefined.
inline void DsReleaseSlot(RValue* slot)
{
    if (RValue_NeedsFree(*slot)) RValue_Free(slot);
    RValue_SetUndefined(slot);
}

// Storing into a slot: the old payload is released, then the value copied
// with its whole kind word (marks included).
inline void DsStoreSlot(RValue* slot, const RValue* value) { ValueAssign(slot, value); }

// Overwrites a slot with the real d without releasing what it held.
inline void DsSetRealRaw(RValue* slot, double d)
{
    slot->val = d;
    slot->flags = 0;
    slot->kind = KIND_REAL;
}

// Releases the slot, then makes it the real d.
inline void DsSetReal(RValue* slot, double d)
{
    if (RValue_NeedsFree(*slot)) RValue_Free(slot);
    DsSetRealRaw(slot, d);
}

// Makes *items storage of `slots` values through the memory manager's
// reallocation, which never shrinks a block and zero-fills the grown part
// (fresh slots read as the real 0); true, doing nothing, for slots of 0 or
// less. A structure may grow as far as memory goes: storage the allocator
// cannot give (or more bytes than an address space holds) leaves *items and
// its values as they were, reports "Out of memory: a data structure could
// not grow to %lld values." (non-fatal) and gives false.
bool DsGrowSlots(RValue** items, int64_t slots);

// The slots a full structure of `capacity` grows by: 16 while small, then an
// eighth of the capacity, so that one filled value after value copies each
// value a bounded number of times.
inline int64_t DsGrowthStep(int64_t capacity) { return capacity < 128 ? 16 : capacity / 8; }

// Grows a full store of *capacity slots whose first `used` are in use by a
// step (DsGrowSlots); false, the store and capacity as they were, when the
// storage is refused.
inline bool DsGrowStore(RValue** items, int32_t* capacity, int64_t used)
{
    const int64_t slots = used + DsGrowthStep(*capacity);
    if (!DsGrowSlots(items, slots)) return false;
    *capacity = static_cast<int32_t>(slots);
    return true;
}

// Marks of the kind word naming a nested list or map.
inline bool DsHasMark(const RValue& v) { return v.kind >= KIND_MARK_DS_LIST; }
