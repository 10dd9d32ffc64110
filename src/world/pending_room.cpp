/*
 * Defines the shared room request, which starts with none pending.
 */
#include "world/pending_room.h"

int32_t g_PendingRoomCode = ROOM_NONE;
