#include "value/ds/ds_common.h"

#include "foundation/memory_manager.h"
#include "value/ds/ds_pool.h"

bool DsGrowSlots(RValue** items, int64_t slots)
{
    if (slots <= 0) return true;
    RValue* grown = slots <= kDsMaxSlots
                        ? static_cast<RValue*>(MM_REALLOC(*items, static_cast<uint64_t>(slots) * sizeof(RValue)))
                        : nullptr;
    if (grown == nullptr) {
        DsReportMissing();
        return false;
    }
    *items = grown;
    return true;
}
