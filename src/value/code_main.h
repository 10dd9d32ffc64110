// Small services of the code module: its allocation wrappers and the
// "relative" flag of the action built-ins.
#pragma once
#include <cstdint>

// Blocks from the memory manager (not cleared), used across the engine for
// text buffers, the script object table and slot arrays.
void* CodeMain_Alloc(uint64_t size);
void* CodeMain_Realloc(void* block, uint64_t size);
void CodeMain_Free(void* block);

// Movement and position actions add the instance's current value when set.
extern bool g_ActionRelative;
// Sets the flag exactly for the argument 1.
void Action_SetRelative(int32_t value);
