// The walk of a room's active list that passes over destroyed instances.
#pragma once

#include "world/instance/instance.h"
#include "world/instance/room_instance_lists.h"

// Visits the active list's entries in order but for destroyed instances:
// those it meets leave the undestroyed entries, so that the step's later
// walks do not pass them again. The next link is read before the visit; the
// visit answers false to stop.
template <typename Visit>
void RoomList_WalkUndestroyed(RoomInstanceLists* lists, Visit visit) {
    CInstance* next = lists != nullptr ? lists->undestroyedFirst : nullptr;
    while (next != nullptr) {
        CInstance* instance = next;
        next = instance->m_pUndestroyedNext;
        if (instance->i_marked) [[unlikely]] {
            RoomList_LeaveUndestroyed(lists, instance);
        } else if (!visit(instance)) {
            return;
        }
    }
}
