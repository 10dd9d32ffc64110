// Virtual keys: rectangles in GUI coordinates that act as a keyboard key (or
// a mouse button) while a touch point lies inside them. They come from the
// game's options.ini and from the virtual_key_* built-ins; every slot of the
// 128 reacts.
#pragma once
#include <cstdint>

class IniFile;
class IBuffer;

constexpr int kVirtualKeySlots = 128;
constexpr uint16_t kVirtualKeyActive = 1;
constexpr uint16_t kVirtualKeyShown = 2;

struct SVirtualKey {
    uint16_t flags;
    int16_t slot;
    int32_t x, y, right, bottom, width, height, u, v;
    int32_t key;
    int32_t button;
};

// The table (null before it is created).
SVirtualKey* VirtualKeys();
void IO_CreateVirtualKeys();  // keeps a table that exists
void IO_FreeVirtualKeys();

void IO_ReadOptions(IniFile* ini);
int IO_ParseKeyName(const char* text);
int IO_ParseButtonName(const char* text);
bool IO_ReadTapOption();

// The first free slot, or -1.
int IO_FindFreeVirtualKey();
void IO_DeleteVirtualKey(int slot);
void IO_ClearVirtualKeys();
// Adds a key; its handle (slot + 1), or -1 when the table is full.
int IO_AddVirtualKey(int x, int y, int width, int height, int key);
// Once per frame after the latch: touch points against the keys.
void IO_UpdateVirtualKeys();
// After the frame's drawing: the shown keys as white rectangles.
void IO_DrawVirtualKeys();

// The saved-game block: the marker, the slot count, every slot.
void IO_SaveVirtualKeys(IBuffer* buffer);
// Reads the block into `slots` (kVirtualKeySlots of them; those beyond the
// saved count cleared) and the saved count. False for a block without the
// marker, with a count outside 0 to 128, or too short.
bool IO_ReadVirtualKeyBlock(IBuffer* buffer, SVirtualKey* slots, int32_t* count);
// Installs slots read by IO_ReadVirtualKeyBlock. A count of 0 comes only from
// saves made before the keys were kept: the keys stay as they are.
void IO_SetVirtualKeys(const SVirtualKey* slots, int32_t count);
// Both; false (and the table untouched) when the read fails.
bool IO_LoadVirtualKeys(IBuffer* buffer);
