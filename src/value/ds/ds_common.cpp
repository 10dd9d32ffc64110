#include "value/ds/ds_common.h"

#include "foundation/memory_manager.h"

RValue* DsGrowSlots(RValue* items, int64_t slots)
{
    if (slots <= 0) return items;
    return static_cast<RValue*>(MM_REALLOC(items, static_cast<uint64_t>(slots) * sizeof(RValue)));
}
