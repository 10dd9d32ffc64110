#include "world/instance/room_instance_lists.h"

#include "world/instance/instance.h"

RoomInstanceLists* g_pCurrentRoomLists = nullptr;

void RoomList_InsertByDepth(RoomInstanceLists* lists, CInstance* instance) {
    CInstance* after = lists->activeLast;
    while (after != nullptr && instance->i_depth < after->i_sortdepth) after = after->m_pPrev;
    instance->m_pPrev = after;
    if (after != nullptr) {
        instance->m_pNext = after->m_pNext;
        after->m_pNext = instance;
    } else {
        instance->m_pNext = lists->activeFirst;
        lists->activeFirst = instance;
    }
    if (instance->m_pNext != nullptr) {
        instance->m_pNext->m_pPrev = instance;
    } else {
        lists->activeLast = instance;
    }
    ++lists->activeCount;
    instance->i_sortdepth = instance->i_depth;
}

void RoomList_Unlink(RoomInstanceLists* lists, CInstance* instance) {
    const bool linked = instance->m_pPrev != nullptr || instance->m_pNext != nullptr || lists->activeFirst == instance;
    if (!linked) return;
    if (instance->m_pPrev != nullptr) {
        instance->m_pPrev->m_pNext = instance->m_pNext;
    } else if (lists->activeFirst == instance) {
        lists->activeFirst = instance->m_pNext;
    }
    if (instance->m_pNext != nullptr) {
        instance->m_pNext->m_pPrev = instance->m_pPrev;
    } else if (lists->activeLast == instance) {
        lists->activeLast = instance->m_pPrev;
    }
    instance->m_pNext = nullptr;
    instance->m_pPrev = nullptr;
    --lists->activeCount;
}

void RoomList_AddDeactivated(RoomInstanceLists* lists, CInstance* instance) {
    instance->m_pPrev = nullptr;
    instance->m_pNext = lists->deactivatedFirst;
    if (lists->deactivatedFirst != nullptr) lists->deactivatedFirst->m_pPrev = instance;
    lists->deactivatedFirst = instance;
}

void RoomList_RemoveDeactivated(RoomInstanceLists* lists, CInstance* instance) {
    if (instance->m_pPrev != nullptr) {
        instance->m_pPrev->m_pNext = instance->m_pNext;
    } else if (lists->deactivatedFirst == instance) {
        lists->deactivatedFirst = instance->m_pNext;
    } else {
        return;  // not in the list
    }
    if (instance->m_pNext != nullptr) instance->m_pNext->m_pPrev = instance->m_pPrev;
    instance->m_pNext = nullptr;
    instance->m_pPrev = nullptr;
}
