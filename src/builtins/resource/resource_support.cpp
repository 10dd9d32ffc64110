/*
 * Walks the current room's active list and then its deactivated list, calling MarkDirty on
 * instances whose sprite index matches; without a current room it does nothing.
 */
#include "builtins/resource/resource_support.h"

#include "room/room.h"
#include "world/instance/instance.h"

void MarkSpriteUsersForCollisionUpdate(int32_t sprite) {
    CRoom* room = g_pCurrentRoom;
    if (room == nullptr) return;
    for (CInstance* i = room->m_lists.activeFirst; i != nullptr; i = i->m_pNext) {
        if (i->i_spriteindex == sprite) i->MarkDirty();
    }
    for (CInstance* i = room->m_lists.deactivatedFirst; i != nullptr; i = i->m_pNext) {
        if (i->i_spriteindex == sprite) i->MarkDirty();
    }
}
