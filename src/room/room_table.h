// The room table: the rooms the game defines, by index, with their names, the
// room order the game steps through, and the counters new instance and tile
// ids come from.
#pragma once
#include <cstdint>

class CRoom;

// Empties the table, the names and the order, and puts the display's GUI
// settings and view port scales back to their start. Called before the chunks
// are read.
void Room_Init();
// The release at the game's end: Room_Free, and the cursor's animation
// counter back to 0.
void Room_Shutdown();
// The ROOM chunk reader: a u32 count, then one u32 file offset per room index
// (0 leaves the index empty). False, after a message naming the chunk, when
// the chunk or a room entry is damaged.
bool Room_Load(const uint8_t* payload, uint32_t size, const uint8_t* file, uint64_t fileSize);
// The room order and the id counters from the scanned header.
void Room_LoadOrder();
bool Room_Prepare();

int32_t Room_Count();
bool Room_Exists(int32_t index);
CRoom* Room_Data(int32_t index);
// "<undefined>" for an index without a room.
const char* Room_GetName(int32_t index);
// The lowest index whose room has exactly this name, -1 when none.
int32_t Room_Find(const char* name);

int32_t Room_OrderCount();
// The first and last room of the order; -1 when the order is empty.
int32_t Room_First();
int32_t Room_Last();
// The neighbours in the order; -1 when the order holds fewer than two rooms or
// the room is not in it at a place that has that neighbour.
int32_t Room_Previous(int32_t room);
int32_t Room_Next(int32_t room);

int32_t Room_GetMaxInstanceId();
void Room_SetMaxInstanceId(int32_t id);
int32_t Room_GetMaxTileId();
void Room_SetMaxTileId(int32_t id);

// Rooms made while the game runs, appended as "__newroom%d" (not in the room
// order). Add: the defaults and an empty definition. Duplicate: a copy of
// the room with its own copy of the definition (-1 when it is missing).
// Assign: room `index` becomes a copy of `source` (false when either is
// missing); no instances are made ahead of the room's start, and a record a
// live room still shares is kept until the table goes.
int32_t Room_Add();
int32_t Room_Duplicate(int32_t index);
bool Room_Assign(int32_t index, int32_t source);

// No current room; every room of the table deleted; names and order freed.
void Room_Free();
