/*
 * Records what the game should do next in g_PendingRoomCode, which holds either a room index or
 * one of the ROOM_ codes. The neighbour moves and the room restart all end in RoomGoto, so the
 * index is checked in one place. A refused move raises a report and leaves the abort code pending.
 */
#include "builtins/game/room_commands.h"

#include <cstdio>

#include "vm/debug_builtins.h"
#include "world/pending_room.h"
#include "value/abi/runtime_error.h"
#include "room/camera/room_view_variables.h"
#include "room/room.h"
#include "room/room_table.h"
#include "world/header_chunk.h"

namespace {

void Abort(const char* message) {
    Error_Show_Action(message, true);
    g_PendingRoomCode = ROOM_ABORTGAME;
}

}  // namespace

void RoomGoto(int32_t room) {
    g_PendingRoomCode = room;
    g_TransitionKind = 0;
    // The bad index is already pending at this point; Abort replaces it.
    if (!Room_Exists(room)) {
        char text[64];
        snprintf(text, sizeof(text), "Unexisting room number: %d", room);
        Abort(text);
    }
}

void RoomGotoPrevious() {
    // Tested before Room_Previous, so the order is not asked for a room before its first.
    if (g_CurrentRoomIndex == Room_First()) {
        Abort("Moving to previous room before the first room.");
        return;
    }
    RoomGoto(Room_Previous(g_CurrentRoomIndex));
}

void RoomGotoNext() {
    if (g_CurrentRoomIndex == Room_Last()) {
        Abort("Moving to next room after the last room.");
        return;
    }
    RoomGoto(Room_Next(g_CurrentRoomIndex));
}

void RoomRestart() { RoomGoto(g_CurrentRoomIndex); }

void GameEndRequest() { g_PendingRoomCode = ROOM_ENDGAME; }

void GameRestart() {
    g_PendingRoomCode = ROOM_RESTARTGAME;
    const DebugBuiltinLinks& links = g_DebugBuiltinLinks;
    // Either link may be unset, so both are tested before use.
    if (g_NewRuntime && links.recordingTags != nullptr && links.recordingTags() && links.addTag != nullptr)
        links.addTag(2, "Game restarted");
}

void GameEndDirect() { GameEndRequest(); }

void GameRestartDirect() { GameRestart(); }
