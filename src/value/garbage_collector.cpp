#include "value/garbage_collector.h"

#include "foundation/memory_manager.h"

bool g_GCEnabled = false;
uint32_t g_GCCurrentStamp = 0;
bool g_GCFinalisersEnabled = true;

namespace {

ZRObjectBase** s_roots = nullptr;
int32_t s_rootCount = 0;
int32_t s_rootCapacity = 0;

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
