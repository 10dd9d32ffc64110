// Requests for a room change, the end or a restart of the game. None acts at
// once: each sets the pending room code that the main loop applies after the
// step, the last request of a step winning.
#pragma once
#include <cstdint>

// An index that names no room is a fatal-flagged report and the game ends
// (pending code -400).
void RoomGoto(int32_t room);
void RoomGotoPrevious();
void RoomGotoNext();
void RoomRestart();
void GameEndRequest();
void GameRestart();

// The compiled game's entries.
void GameEndDirect();
void GameRestartDirect();
