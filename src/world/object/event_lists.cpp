#include "world/object/event_lists.h"

#include <vector>

#include "foundation/memory_manager.h"
#include "world/event/event.h"
#include "world/header_chunk.h"
#include "world/instance/instance.h"
#include "world/object/object.h"
#include "world/running_game.h"

EventDispatchList g_EventLists[15][EVENT_LIST_SUBTYPES]{};
CollisionPair* g_pCollisionPairs = nullptr;
int32_t g_CollisionPairCount = 0;
int32_t g_CollisionPairCapacity = 0;

namespace {

constexpr int32_t kGrowth = 5;
constexpr uint64_t kFeatureNoCollisionFlags = 1ull << 57;

void Append(EventDispatchList& list, int32_t object) {
    if (list.count >= list.capacity) {
        const int32_t capacity = list.capacity + kGrowth;
        list.objects =
            static_cast<int32_t*>(MM_REALLOC(list.objects, sizeof(int32_t) * static_cast<uint64_t>(capacity)));
        list.capacity = capacity;
    }
    list.objects[list.count++] = object;
}

void ClearCounts(int32_t type) {
    for (EventDispatchList& list : g_EventLists[type]) list.count = 0;
}

bool PairListed(int32_t a, int32_t b) {
    const int32_t lo = a < b ? a : b, hi = a < b ? b : a;
    for (int32_t k = 0; k < g_CollisionPairCount; ++k) {
        if (g_pCollisionPairs[k].first == lo && g_pCollisionPairs[k].second == hi) return true;
    }
    return false;
}

void AppendPair(int32_t i, int32_t j, CObject* a, CObject* b) {
    if (g_CollisionPairCount >= g_CollisionPairCapacity) {
        const int32_t capacity = g_CollisionPairCapacity + kGrowth;
        g_pCollisionPairs = static_cast<CollisionPair*>(
            MM_REALLOC(g_pCollisionPairs, sizeof(CollisionPair) * static_cast<uint64_t>(capacity)));
        g_CollisionPairCapacity = capacity;
    }
    g_pCollisionPairs[g_CollisionPairCount++] = {i, j, a, b, true};
}

// Calls visit on the object and each of its ancestors; a loop of parents
// ends the walk after one step per object slot.
template <typename Visit>
void ForChain(CObject* object, Visit visit) {
    for (int32_t steps = g_ObjectSlotCount; object != nullptr && steps-- >= 0;) {
        visit(object);
        if (object->m_parentIndex < 0) return;
        object = Object_Get(object->m_parentIndex);
    }
}

bool HasOwnCollisionEvent(const CObject* object) {
    const CObjectEventList& list = object->m_events[EVENT_COLLISION];
    for (int32_t s = 0; s < list.count; ++s) {
        if (list.events[s] != nullptr && list.events[s]->IsLoaded()) return true;
    }
    return false;
}

// Every object that can be the self or the other of a collision event gets
// m_mayCollide, so that the collision phase searches for no other instance.
// Wider than the pairs themselves: the event phase still checks each pair.
void MarkMayCollide() {
    std::vector<bool> named(static_cast<size_t>(g_ObjectSlotCount), false);
    for (int32_t i = 0; i < g_ObjectSlotCount; ++i) {
        const CObject* object = Object_Get(i);
        if (object == nullptr) continue;
        const CObjectEventList& list = object->m_events[EVENT_COLLISION];
        for (int32_t s = 0; s < list.count && s < g_ObjectSlotCount; ++s) {
            if (list.events[s] != nullptr && list.events[s]->IsLoaded()) named[static_cast<size_t>(s)] = true;
        }
    }
    for (int32_t i = 0; i < g_ObjectSlotCount; ++i) {
        CObject* object = Object_Get(i);
        if (object == nullptr) continue;
        bool may = false;
        ForChain(object, [&](CObject* link) {
            const int32_t at = link->m_index;
            may = may || HasOwnCollisionEvent(link) || (at >= 0 && at < g_ObjectSlotCount && named[static_cast<size_t>(at)]);
        });
        object->m_mayCollide = may;
    }
}

}  // namespace

void Object_BuildEventList(int32_t type, int32_t highestSubtype) {
    if (type < 0 || type >= 15) return;
    ClearCounts(type);
    if (highestSubtype >= EVENT_LIST_SUBTYPES) highestSubtype = EVENT_LIST_SUBTYPES - 1;
    for (int32_t s = 0; s <= highestSubtype; ++s) {
        for (int32_t j = 0; j < g_ObjectSlotCount; ++j) {
            CObject* object = Object_Get(j);
            if (object != nullptr && CObject::FindEvent(object, type, s) != nullptr) Append(g_EventLists[type][s], j);
        }
    }
}

void Object_BuildCollisionLists() {
    MM_FREE(g_pCollisionPairs);
    g_pCollisionPairs = nullptr;
    g_CollisionPairCount = 0;
    g_CollisionPairCapacity = 0;
    MarkMayCollide();

    bool physics = false;
    for (int32_t i = 0; i < g_ObjectSlotCount && !physics; ++i) {
        CObject* object = Object_Get(i);
        physics = object != nullptr && object->m_usesPhysics;
    }
    const bool flagsOnly = Options_UseCollisionTree() && !physics;
    if (flagsOnly && (g_GameHeader.featureBits & kFeatureNoCollisionFlags) != 0) return;

    for (int32_t i = 0; i < g_ObjectSlotCount; ++i) {
        CObject* a = Object_Get(i);
        if (a == nullptr) continue;
        // A collision subtype is an object index: no object can have an event
        // with an index at or beyond the slot count.
        for (int32_t j = 0; j < g_ObjectSlotCount; ++j) {
            if (CObject::FindEvent(a, EVENT_COLLISION, j) == nullptr) continue;
            CObject* b = Object_Get(j);
            if (!flagsOnly) {
                if (PairListed(i, j)) continue;
                AppendPair(i, j, a, b);
            }
            a->m_flags |= OBJECT_COLLISION_PAIR;
            if (b != nullptr) b->m_flags |= OBJECT_COLLISION_PAIR;
        }
    }
}

void Object_BuildEventLists() {
    Object_BuildEventList(EVENT_CREATE, 0);
    Object_BuildEventList(EVENT_DESTROY, 0);
    Object_BuildEventList(EVENT_ALARM, 12);
    Object_BuildEventList(EVENT_STEP, 16);
    ClearCounts(EVENT_COLLISION);
    Object_BuildEventList(EVENT_KEYBOARD, 128);
    Object_BuildEventList(EVENT_MOUSE, 128);
    Object_BuildEventList(EVENT_OTHER, 128);
    Object_BuildEventList(EVENT_DRAW, 77);
    Object_BuildEventList(EVENT_KEYPRESS, 128);
    Object_BuildEventList(EVENT_KEYRELEASE, 128);
    Object_BuildEventList(EVENT_GESTURE, 128);
    Object_BuildEventList(EVENT_PRECREATE, 0);
    Object_BuildCollisionLists();
}

void Object_FreeEventLists() {
    for (auto& type : g_EventLists) {
        for (EventDispatchList& list : type) {
            if (list.capacity > 0) MM_FREE(list.objects);
            list = {0, nullptr, 0};
        }
    }
    MM_FREE(g_pCollisionPairs);
    g_pCollisionPairs = nullptr;
    g_CollisionPairCount = 0;
    g_CollisionPairCapacity = 0;
}

void Object_ForgetCollisionPairs(const CObject* object) {
    for (int32_t k = 0; k < g_CollisionPairCount; ++k) {
        CollisionPair& pair = g_pCollisionPairs[k];
        if (pair.pFirst != object && pair.pSecond != object) continue;
        if (pair.pFirst == object) pair.pFirst = nullptr;
        if (pair.pSecond == object) pair.pSecond = nullptr;
        pair.active = false;
    }
}

// Instances lie wherever they were allocated, and an event's code is short
// next to the memory waits on the instance and its variables: the next
// instance and the variables of the one after it are asked for ahead.
static inline void PrefetchAhead(const SLinkedListNode* next) {
    if (next == nullptr) return;
    const CInstance* ahead = next->m_pItem;
    if (ahead != nullptr) {
        __builtin_prefetch(ahead);
        __builtin_prefetch(ahead->m_slots);
    }
    if (next->m_pNext != nullptr) __builtin_prefetch(next->m_pNext->m_pItem);
}

void Object_DispatchEvent(int32_t type, int32_t subtype, bool ungated) {
    if (type < 0 || type >= 15 || subtype < 0 || subtype >= EVENT_LIST_SUBTYPES) return;
    const int64_t pass = g_DispatchPass++;
    const EventDispatchList& list = g_EventLists[type][subtype];
    // The instances of one object run the same event: one look-up each.
    EventMemo memo;
    for (int32_t k = 0; k < list.count; ++k) {
        CObject* object = Object_Get(list.objects[k]);
        if (object == nullptr) continue;
        SLinkedListNode* node = object->m_instances.m_pFirst;
        while (node != nullptr) {
            SLinkedListNode* next = node->m_pNext;
            CInstance* instance = node->m_pItem;
            PrefetchAhead(next);
            if (instance != nullptr && !instance->i_marked && !instance->i_deactivated &&
                instance->i_creationpass <= pass) {
                PerformEventMemo(&memo, instance, type, subtype, !ungated);
            }
            node = next;
        }
    }
}
