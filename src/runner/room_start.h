// Entering rooms: the game start enters the first room of the order; the
// room start builds a live room from the room table, creates its instances
// with their pre-create and create events and creation code, runs the game
// start events, the room's creation code and the room start events.
#pragma once
#include <cstdint>

#include "room/live_rooms.h"

// True after the room start has set the room-change-in-progress marker.
extern bool g_RoomChangeDone;

// What "-headless" does once the first room's creation code has run: by
// default the process exits with status 0 after the consoles are flushed.
// Tests replace it; a replacement that returns ends the room start there.
using HeadlessExitFn = void (*)();
void RoomStart_SetHeadlessExit(HeadlessExitFn fn);

// Enters the first room of the order. False when an extension's
// initialisation failed or the first room does not exist (after a message).
bool GameStart();
// Enters the room of index; gameStart also clears the input state and runs
// the game start events. False when no room has that index.
bool RoomStart(int32_t index, bool gameStart);
