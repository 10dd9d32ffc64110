// Leaving rooms: the room end with its events, persistent instances carried
// to the next room, persistent rooms kept; the room switch; the game end.
// (Entering is RoomStart and GameStart, runner/room_start.h.)
#pragma once
#include <cstdint>

class CInstance;
class CRoom;

// Copies of the persistent instances on their way to the next room.
extern CInstance** g_ppCarriedInstances;
extern int32_t g_CarriedCount;
extern int32_t g_CarriedCapacity;

void RoomEnd(bool gameEnd);
void SwitchRoom(int32_t index);
void GameEnd();

// Puts the carried copies into the room being entered and empties the list.
void MergeCarriedInstances(CRoom* room);
// Deletes the copies and frees the list.
void CarriedInstances_Free();
