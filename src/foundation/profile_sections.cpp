/*
 * Keeps the profiling flag and forwards section calls to the linked profiler.
 */
#include "foundation/profile_sections.h"

bool g_ProfilingActive = false;
ProfilerLinks g_ProfilerLinks{};

bool Profile_Open(int32_t kind, int32_t index) {
    // Needs both links, as an opened section must be closable.
    if (g_ProfilerLinks.push == nullptr || g_ProfilerLinks.pop == nullptr) return false;
    g_ProfilerLinks.push(kind, index);
    return true;
}

void Profile_Close() {
    if (g_ProfilerLinks.pop != nullptr) g_ProfilerLinks.pop();
}
