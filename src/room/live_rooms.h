// The live rooms by room index: a room that has been entered and is kept
// (persistent) stays in its slot; null otherwise. The room start fills the
// slots; tiles and instances look rooms up here.
#pragma once
#include <cstdint>

class CRoom;

extern CRoom** g_ppRoomArray;
extern int32_t g_RoomArrayCount;

// Grows the array to count slots (new slots empty); never shrinks it.
void RoomArray_Grow(int32_t count);
// Deletes every live room and empties the room array; no current room.
void RoomArray_Free();
// The same without any event (release of the game's modules).
void RoomArray_FreeQuietly();
