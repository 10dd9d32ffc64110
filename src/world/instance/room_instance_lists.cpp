#include "world/instance/room_instance_lists.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "world/instance/instance.h"
#include "world/instance/instance_set_stamp.h"

RoomInstanceLists* g_pCurrentRoomLists = nullptr;

namespace {

// The place the list alone gives: walking back from the end, after the first
// instance whose sort depth is not greater than `depth`.
CInstance* WalkBackForPlace(const RoomInstanceLists* lists, float depth) {
    CInstance* after = lists->activeLast;
    while (after != nullptr && depth < after->i_sortdepth) after = after->m_pPrev;
    return after;
}

// Below this many, or below this share of the list, a re-sort inserts one by one.
constexpr int32_t kMinMerge = 16;
constexpr int64_t kMergeShare = 8;

// (the deactivated list's entries run through the same links)
bool IsLinked(const RoomInstanceLists* lists, const CInstance* instance) {
    if (instance->i_deactivatedlisted) return false;
    return instance->m_pPrev != nullptr || instance->m_pNext != nullptr || lists->activeFirst == instance;
}

// Takes a linked instance out of the list's links only; the caller sees to the index.
void UnlinkFromList(RoomInstanceLists* lists, CInstance* instance) {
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

bool IsFirstUndestroyedOfDepth(const CInstance* instance) {
    const CInstance* prev = instance->m_pUndestroyedPrev;
    return prev == nullptr || prev->i_sortdepth < instance->i_sortdepth;
}

// From a list in ascending order, which it must be (and so its undestroyed
// entries are).
void RebuildDepthIndex(RoomInstanceLists* lists) {
    lists->firstAtDepth.Clear();
    for (CInstance* i = lists->activeFirst; i != nullptr; i = i->m_pNext) {
        if (i->m_pPrev == nullptr || i->m_pPrev->i_sortdepth < i->i_sortdepth) lists->firstAtDepth.Append(i->i_sortdepth, i);
    }
    lists->undestroyedFirstAtDepth.Clear();
    for (CInstance* i = lists->undestroyedFirst; i != nullptr; i = i->m_pUndestroyedNext) {
        if (IsFirstUndestroyedOfDepth(i)) lists->undestroyedFirstAtDepth.Append(i->i_sortdepth, i);
    }
    lists->depthsOrdered = true;
}

// Links the instance into the undestroyed entries before `before` (at their
// end for null).
void LinkUndestroyedBefore(RoomInstanceLists* lists, CInstance* instance, CInstance* before) {
    CInstance* after = before != nullptr ? before->m_pUndestroyedPrev : lists->undestroyedLast;
    instance->m_pUndestroyedPrev = after;
    instance->m_pUndestroyedNext = before;
    if (after != nullptr) after->m_pUndestroyedNext = instance;
    else lists->undestroyedFirst = instance;
    if (before != nullptr) before->m_pUndestroyedPrev = instance;
    else lists->undestroyedLast = instance;
    instance->i_undestroyedlisted = true;
}

// Its neighbours' links only; the caller sees to the index. The instance's
// own links stay.
void UnlinkUndestroyed(RoomInstanceLists* lists, CInstance* instance) {
    CInstance* prev = instance->m_pUndestroyedPrev;
    CInstance* next = instance->m_pUndestroyedNext;
    if (prev != nullptr) prev->m_pUndestroyedNext = next;
    else lists->undestroyedFirst = next;
    if (next != nullptr) next->m_pUndestroyedPrev = prev;
    else lists->undestroyedLast = prev;
    instance->i_undestroyedlisted = false;
}

void LeaveUndestroyed(RoomInstanceLists* lists, CInstance* instance) {
    if (lists->depthsOrdered && IsFirstUndestroyedOfDepth(instance)) {
        const float depth = instance->i_sortdepth;
        CInstance** first = lists->undestroyedFirstAtDepth.Find(depth);
        if (first != nullptr && *first == instance) {
            CInstance* next = instance->m_pUndestroyedNext;
            if (next != nullptr && !(depth < next->i_sortdepth)) {
                *first = next;
            } else {
                lists->undestroyedFirstAtDepth.Erase(depth);
            }
        }
    }
    UnlinkUndestroyed(lists, instance);
}

// While the depths may be out of order: the undestroyed entry nearest after
// the instance's place in the active list, found by walking both ways from it
// to the nearest undestroyed entry (null: it goes last).
CInstance* UndestroyedAfterPlace(const RoomInstanceLists* lists, const CInstance* instance) {
    const CInstance* back = instance->m_pPrev;
    CInstance* ahead = instance->m_pNext;
    for (;;) {
        if (back == nullptr) return lists->undestroyedFirst;
        if (back->i_undestroyedlisted) return back->m_pUndestroyedNext;
        if (ahead == nullptr || ahead->i_undestroyedlisted) return ahead;
        back = back->m_pPrev;
        ahead = ahead->m_pNext;
    }
}

// A newly linked active entry joins the undestroyed ones unless it is destroyed.
void JoinUndestroyed(RoomInstanceLists* lists, CInstance* instance) {
    if (instance->i_marked) {
        instance->i_undestroyedlisted = false;
        return;
    }
    if (!lists->depthsOrdered) {
        LinkUndestroyedBefore(lists, instance, UndestroyedAfterPlace(lists, instance));
        return;
    }
    const float depth = instance->i_sortdepth;
    CInstance* before = nullptr;
    // (after every undestroyed entry not deeper: at the end unless one is)
    if (lists->undestroyedLast != nullptr && depth < lists->undestroyedLast->i_sortdepth)
        before = *lists->undestroyedFirstAtDepth.FirstAbove(depth);
    LinkUndestroyedBefore(lists, instance, before);
    if (IsFirstUndestroyedOfDepth(instance)) lists->undestroyedFirstAtDepth.Insert(depth, instance);
}

// Once no NaN is left, the list may be in ascending order again: then the
// index is rebuilt from it and insertions stop walking.
bool RestoreDepthIndex(RoomInstanceLists* lists) {
    if (lists->nanDepthCount > 0) return false;
    for (const CInstance* i = lists->activeFirst; i != nullptr && i->m_pNext != nullptr; i = i->m_pNext) {
        if (i->m_pNext->i_sortdepth < i->i_sortdepth) return false;
    }
    RebuildDepthIndex(lists);
    return true;
}

void ResetDepthIndex(RoomInstanceLists* lists) {
    lists->firstAtDepth.Clear();
    lists->undestroyedFirstAtDepth.Clear();
    lists->depthsOrdered = true;
    lists->nanDepthCount = 0;
}

}  // namespace

void RoomList_InsertByDepth(RoomInstanceLists* lists, CInstance* instance) {
    InstanceSet_Changed();
    const float depth = instance->i_depth;
    const bool isNan = std::isnan(depth);
    CInstance* after;
    if (isNan || (!lists->depthsOrdered && !RestoreDepthIndex(lists))) {
        after = WalkBackForPlace(lists, depth);
        if (isNan) {
            ++lists->nanDepthCount;
            lists->depthsOrdered = false;
            lists->firstAtDepth.Clear();
            lists->undestroyedFirstAtDepth.Clear();
        }
    } else {
        // Same or rising depth, the usual case, goes to the end.
        if (lists->activeLast == nullptr || !(depth < lists->activeLast->i_sortdepth)) {
            after = lists->activeLast;
        } else {
            after = (*lists->firstAtDepth.FirstAbove(depth))->m_pPrev;  // there is one: the last's depth
        }
        // After an equal depth it is not the first of its depth.
        if (after == nullptr || after->i_sortdepth < depth) lists->firstAtDepth.Insert(depth, instance);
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
    JoinUndestroyed(lists, instance);
}

void RoomList_Unlink(RoomInstanceLists* lists, CInstance* instance) {
    if (!IsLinked(lists, instance)) return;
    InstanceSet_Changed();
    if (lists->depthsOrdered) {
        const CInstance* prev = instance->m_pPrev;
        const float depth = instance->i_sortdepth;
        if (prev == nullptr || prev->i_sortdepth < depth) {
            CInstance** first = lists->firstAtDepth.Find(depth);
            if (first != nullptr && *first == instance) {
                CInstance* next = instance->m_pNext;
                if (next != nullptr && !(depth < next->i_sortdepth)) {
                    *first = next;
                } else {
                    lists->firstAtDepth.Erase(depth);
                }
            }
        }
    } else if (std::isnan(instance->i_sortdepth) && lists->nanDepthCount > 0) {
        --lists->nanDepthCount;
    }
    if (instance->i_undestroyedlisted) {
        LeaveUndestroyed(lists, instance);
        instance->m_pUndestroyedNext = nullptr;
        instance->m_pUndestroyedPrev = nullptr;
    }
    UnlinkFromList(lists, instance);
    if (lists->activeFirst == nullptr) ResetDepthIndex(lists);
}

void RoomList_LeaveUndestroyed(RoomInstanceLists* lists, CInstance* instance) {
    if (instance->i_undestroyedlisted) LeaveUndestroyed(lists, instance);
}

void RoomList_Resort(RoomInstanceLists* lists, CInstance* const* instances, int32_t count) {
    InstanceSet_Changed();
    // A few go in one by one through the index; a large share of the list
    // is cheaper sorted and merged in one walk. Either gives the same order.
    if (count < kMinMerge || static_cast<int64_t>(count) * kMergeShare < lists->activeCount || !lists->depthsOrdered) {
        for (int32_t k = 0; k < count; ++k) {
            if (instances[k] != nullptr && !instances[k]->i_deactivated) RoomList_Unlink(lists, instances[k]);
        }
        for (int32_t k = 0; k < count; ++k) {
            if (instances[k] != nullptr && !instances[k]->i_deactivated) RoomList_InsertByDepth(lists, instances[k]);
        }
        return;
    }
    struct Moving {
        float depth;
        int32_t order;
        CInstance* instance;
    };
    std::vector<Moving> sorted;
    sorted.reserve(static_cast<size_t>(count));
    bool anyNan = false;
    for (int32_t k = 0; k < count; ++k) {
        CInstance* i = instances[k];
        if (i == nullptr || i->i_deactivated) continue;
        if (IsLinked(lists, i)) UnlinkFromList(lists, i);
        // (both indexes are built again below)
        if (i->i_undestroyedlisted) UnlinkUndestroyed(lists, i);
        sorted.push_back({i->i_depth, k, i});
        anyNan = anyNan || std::isnan(i->i_depth);
    }
    if (anyNan) {
        // What stays is still in order; a NaN goes where the walk puts it.
        RebuildDepthIndex(lists);
        for (const Moving& m : sorted) RoomList_InsertByDepth(lists, m.instance);
        return;
    }
    // One by one, each would go after the last instance not deeper than it:
    // after the staying ones of its depth and the moving ones before it.
    std::sort(sorted.begin(), sorted.end(), [](const Moving& a, const Moving& b) {
        return a.depth < b.depth || (!(b.depth < a.depth) && a.order < b.order);
    });
    // The merge walks the whole list once, so the indexes and the
    // undestroyed entries' links are made again on the way.
    auto& index = lists->firstAtDepth;
    index.Clear();
    lists->undestroyedFirstAtDepth.Clear();
    lists->undestroyedFirst = nullptr;
    lists->undestroyedLast = nullptr;
    CInstance* after = nullptr;
    float afterDepth = 0.0f;
    CInstance* before = lists->activeFirst;
    auto passed = [&](CInstance* i, float depth) {
        if (after == nullptr || afterDepth < depth) index.Append(depth, i);
        after = i;
        afterDepth = depth;
        if (i->i_marked) {
            i->i_undestroyedlisted = false;
            return;
        }
        LinkUndestroyedBefore(lists, i, nullptr);
        if (IsFirstUndestroyedOfDepth(i)) lists->undestroyedFirstAtDepth.Append(depth, i);
    };
    for (const Moving& m : sorted) {
        while (before != nullptr && !(m.depth < before->i_sortdepth)) {
            CInstance* staying = before;
            before = before->m_pNext;
            passed(staying, staying->i_sortdepth);
        }
        CInstance* i = m.instance;
        i->m_pPrev = after;
        i->m_pNext = before;
        if (after != nullptr) after->m_pNext = i;
        else lists->activeFirst = i;
        if (before != nullptr) before->m_pPrev = i;
        else lists->activeLast = i;
        i->i_sortdepth = m.depth;
        ++lists->activeCount;
        passed(i, m.depth);
    }
    for (; before != nullptr; before = before->m_pNext) passed(before, before->i_sortdepth);
    lists->depthsOrdered = true;
}

void RoomList_AddDeactivated(RoomInstanceLists* lists, CInstance* instance) {
    InstanceSet_Changed();
    instance->m_pNext = nullptr;
    instance->m_pPrev = lists->deactivatedLast;
    if (lists->deactivatedLast != nullptr) {
        lists->deactivatedLast->m_pNext = instance;
    } else {
        lists->deactivatedFirst = instance;
    }
    lists->deactivatedLast = instance;
    instance->i_deactivatedlisted = true;
}

void RoomList_RemoveDeactivated(RoomInstanceLists* lists, CInstance* instance) {
    if (!instance->i_deactivatedlisted) return;  // not in the list
    InstanceSet_Changed();
    if (instance->m_pPrev != nullptr) {
        instance->m_pPrev->m_pNext = instance->m_pNext;
    } else {
        lists->deactivatedFirst = instance->m_pNext;
    }
    if (instance->m_pNext != nullptr) {
        instance->m_pNext->m_pPrev = instance->m_pPrev;
    } else {
        lists->deactivatedLast = instance->m_pPrev;
    }
    instance->m_pNext = nullptr;
    instance->m_pPrev = nullptr;
    instance->i_deactivatedlisted = false;
}

namespace {

struct ActiveCursor {
    const RoomInstanceLists* lists = nullptr;
    uint64_t stamp = ~uint64_t{0};
    int32_t position = 0;
    CInstance* instance = nullptr;
};
ActiveCursor g_ActiveCursor;

}  // namespace

CInstance* RoomList_ActiveAt(const RoomInstanceLists* lists, int32_t n) {
    if (lists == nullptr || n < 0 || n >= lists->activeCount) return nullptr;
    ActiveCursor& c = g_ActiveCursor;
    CInstance* i = lists->activeFirst;
    int32_t at = 0;
    if (c.lists == lists && c.stamp == g_InstanceSetStamp && std::abs(c.position - n) < n) {
        i = c.instance;
        at = c.position;
        for (; at > n && i != nullptr; --at) i = i->m_pPrev;
    }
    for (; at < n && i != nullptr; ++at) i = i->m_pNext;
    if (i == nullptr) {
        c.stamp = ~uint64_t{0};
        return nullptr;
    }
    c = {lists, g_InstanceSetStamp, n, i};
    return i;
}
