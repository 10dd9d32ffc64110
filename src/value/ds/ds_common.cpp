#include "value/ds/ds_common.h"

#include <cstdio>

#include "foundation/memory_manager.h"
#include "value/abi/runtime_error.h"

namespace {

// More bytes than a 47-bit address space holds: no allocator gives them, and
// asking would overflow the byte count of a grid of two int32 sides.
constexpr int64_t kDsUnaddressableSlots = (int64_t(1) << 47) / int64_t(sizeof(RValue));

void DsReportOutOfMemory(int64_t slots)
{
    char message[96];
    std::snprintf(message, sizeof message, "Out of memory: a data structure could not grow to %lld values.",
                  static_cast<long long>(slots));
    Error_Show_Action(message, false);
}

}  // namespace

bool DsGrowSlots(RValue** items, int64_t slots)
{
    if (slots <= 0) return true;
    RValue* grown = slots < kDsUnaddressableSlots
                        ? static_cast<RValue*>(MM_REALLOC(*items, static_cast<uint64_t>(slots) * sizeof(RValue)))
                        : nullptr;
    if (grown == nullptr) {
        DsReportOutOfMemory(slots);
        return false;
    }
    *items = grown;
    return true;
}
