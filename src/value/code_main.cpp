/*
 * Forwards block requests to the memory manager and holds one global flag.
 */
#include "value/code_main.h"

#include "foundation/memory_manager.h"

bool g_ActionRelative = false;

void* CodeMain_Alloc(uint64_t size) { return MM_ALLOC(size); }

void* CodeMain_Realloc(void* block, uint64_t size) { return MM_REALLOC(block, size); }

void CodeMain_Free(void* block) { MM_FREE(block); }

// Any other value, even 2, clears the flag.
void Action_SetRelative(int32_t value) { g_ActionRelative = (value == 1); }
