#include "world/instance/room_instance_lists.h"

#include <cmath>

#include "world/instance/instance.h"

RoomInstanceLists* g_pCurrentRoomLists = nullptr;

namespace {

// The place the list alone gives: walking back from the end, after the first
// instance whose sort depth is not greater than `depth`.
CInstance* WalkBackForPlace(const RoomInstanceLists* lists, float depth) {
    CInstance* after = lists->activeLast;
    while (after != nullptr && depth < after->i_sortdepth) after = after->m_pPrev;
    return after;
}

// Once no NaN is left, the list may be in ascending order again: then the
// index is rebuilt from it and insertions stop walking.
bool RestoreDepthIndex(RoomInstanceLists* lists) {
    if (lists->nanDepthCount > 0) return false;
    for (const CInstance* i = lists->activeFirst; i != nullptr && i->m_pNext != nullptr; i = i->m_pNext) {
        if (i->m_pNext->i_sortdepth < i->i_sortdepth) return false;
    }
    lists->firstAtDepth.clear();
    for (CInstance* i = lists->activeFirst; i != nullptr; i = i->m_pNext) {
        if (i->m_pPrev == nullptr || i->m_pPrev->i_sortdepth < i->i_sortdepth)
            lists->firstAtDepth.emplace_hint(lists->firstAtDepth.end(), i->i_sortdepth, i);
    }
    lists->depthsOrdered = true;
    return true;
}

void ResetDepthIndex(RoomInstanceLists* lists) {
    lists->firstAtDepth.clear();
    lists->depthsOrdered = true;
    lists->nanDepthCount = 0;
}

}  // namespace

void RoomList_InsertByDepth(RoomInstanceLists* lists, CInstance* instance) {
    const float depth = instance->i_depth;
    const bool isNan = std::isnan(depth);
    CInstance* after;
    if (isNan || (!lists->depthsOrdered && !RestoreDepthIndex(lists))) {
        after = WalkBackForPlace(lists, depth);
        if (isNan) {
            ++lists->nanDepthCount;
            lists->depthsOrdered = false;
            lists->firstAtDepth.clear();
        }
    } else {
        auto& index = lists->firstAtDepth;
        // Same or rising depth, the usual case, goes to the end.
        auto above = index.end();
        if (lists->activeLast == nullptr || !(depth < lists->activeLast->i_sortdepth)) {
            after = lists->activeLast;
        } else {
            above = index.upper_bound(depth);  // there is one: the last's depth
            after = above->second->m_pPrev;
        }
        // After an equal depth it is not the first of its depth.
        if (after == nullptr || after->i_sortdepth < depth) index.emplace_hint(above, depth, instance);
    }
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
    if (lists->depthsOrdered) {
        const CInstance* prev = instance->m_pPrev;
        const float depth = instance->i_sortdepth;
        if (prev == nullptr || prev->i_sortdepth < depth) {
            auto first = lists->firstAtDepth.find(depth);
            if (first != lists->firstAtDepth.end() && first->second == instance) {
                CInstance* next = instance->m_pNext;
                if (next != nullptr && !(depth < next->i_sortdepth)) {
                    first->second = next;
                } else {
                    lists->firstAtDepth.erase(first);
                }
            }
        }
    } else if (std::isnan(instance->i_sortdepth) && lists->nanDepthCount > 0) {
        --lists->nanDepthCount;
    }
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
    if (lists->activeFirst == nullptr) ResetDepthIndex(lists);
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
