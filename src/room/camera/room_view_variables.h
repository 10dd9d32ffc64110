// The built-in variables of the current room, its background slots and its
// views, registered in their places among the global group's rows.
#pragma once
#include <cstdint>

// The stored room transition kind (always 0 after a write).
extern int32_t g_TransitionKind;
// The room_goto back end that the room variable writes go through; the
// default asks for the change when the room exists.
extern void (*g_RoomGotoHandler)(int32_t room);

// Installs the two registration inserts.
void RoomViewVariables_Install();
