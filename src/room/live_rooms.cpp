/*
 * Holds the table of live rooms and owns the rooms in it: growing moves the pointers into a larger
 * zeroed block, freeing deletes each room and leaves the table empty.
 */
#include "room/live_rooms.h"

#include "foundation/memory_manager.h"
#include "room/room.h"

CRoom** g_ppRoomArray = nullptr;
int32_t g_RoomArrayCount = 0;

void RoomArray_Grow(int32_t count) {
    if (count <= g_RoomArrayCount) return;
    auto* grown = static_cast<CRoom**>(MM_ALLOC_CLEAR(sizeof(CRoom*) * count));
    for (int32_t i = 0; i < g_RoomArrayCount; ++i) grown[i] = g_ppRoomArray[i];
    MM_FREE(g_ppRoomArray);
    g_ppRoomArray = grown;
    g_RoomArrayCount = count;
}

void RoomArray_Free() {
    for (int32_t i = 0; i < g_RoomArrayCount; ++i) {
        // The current room is dropped while the room still exists, before its delete.
        if (g_ppRoomArray[i] == g_pCurrentRoom) Room_SetCurrent(nullptr, -1);
        delete g_ppRoomArray[i];
    }
    MM_FREE(g_ppRoomArray);
    g_ppRoomArray = nullptr;
    g_RoomArrayCount = 0;
    Room_SetCurrent(nullptr, -1);
}

void RoomArray_FreeQuietly() {
    Room_SetCleanUpOnDestroy(false);
    RoomArray_Free();
    Room_SetCleanUpOnDestroy(true);
}
