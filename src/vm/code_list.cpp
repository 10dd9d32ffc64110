/*
 * Stores code objects in one growing array and names each by its position, so a slot stays valid
 * until Code_FreeList. Code_Add appends an object or a null entry; Code_Get turns a slot back into
 * a pointer.
 */
#include "vm/code_list.h"

#include "foundation/memory_manager.h"
#include "vm/code_object.h"
#include "world/code_chunks.h"
#include "value/abi/function_registry.h"

namespace {

CCode** s_entries = nullptr;
int32_t s_count = 0;
int32_t s_capacity = 0;

}  // namespace

int32_t Code_Add(int32_t codeIndex, int32_t kindFlag) {
    if (s_count >= s_capacity) {
        // The first growth makes room for as many entries as the game has
        // code; later ones add half again.
        int64_t capacity = s_capacity == 0 ? g_CodeCount : (int64_t(s_capacity) * 3 + 1) / 2;
        // With no game code the first capacity is 0, and this raises it to 1. Otherwise 5 entries
        // grow to (5 * 3 + 1) / 2 = 8.
        if (capacity <= s_count) capacity = int64_t(s_count) + 1;
        if (capacity > INT32_MAX) return -1;
        auto* grown = static_cast<CCode**>(MM_REALLOC(s_entries, uint64_t(capacity) * sizeof(CCode*)));
        if (grown == nullptr) return -1;
        s_entries = grown;
        s_capacity = static_cast<int32_t>(capacity);
    }
    const bool hasCode = g_CompiledCodePresent || g_HasCodeChunk;
    // A null entry still uses up a slot.
    s_entries[s_count] = codeIndex >= 0 && hasCode ? new CCode(codeIndex, kindFlag) : nullptr;
    return s_count++;
}

CCode* Code_Get(int32_t slot) { return slot >= 0 && slot < s_count ? s_entries[slot] : nullptr; }

int32_t Code_ListCount() { return s_count; }

void Code_FreeList() {
    for (int32_t i = 0; i < s_count; ++i) delete s_entries[i];
    MM_FREE(s_entries);
    s_entries = nullptr;
    s_count = 0;
    s_capacity = 0;
}
