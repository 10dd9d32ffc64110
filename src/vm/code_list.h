// The global code list: the code objects of the rooms' stored instances, each
// named by its slot. It is filled while the game data is loaded, only grows,
// and owns its code objects until it is freed with the rooms.
#pragma once
#include <cstdint>

class CCode;

// Appends a new code object for the code index (kind flag as CCode takes it)
// and returns its slot. The entry is null for a negative index, and when the
// game has neither compiled code nor a CODE chunk. -1 when the list cannot
// grow: nothing is added, and Code_Get(-1) is no code.
int32_t Code_Add(int32_t codeIndex, int32_t kindFlag);
// The entry of a slot; null for a slot that is negative or not below the
// count.
CCode* Code_Get(int32_t slot);
int32_t Code_ListCount();
// Deletes every entry and empties the list.
void Code_FreeList();
