#include "world/object/event_lists.h"

#include <algorithm>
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

bool LoadedAt(const CObjectEventList& list, int32_t subtype) {
    return list.events[subtype] != nullptr && list.events[subtype]->IsLoaded();
}

bool HasOwnCollisionEvent(const CObject* object) {
    const CObjectEventList& list = object->m_events[EVENT_COLLISION];
    for (int32_t s = 0; s < list.count; ++s) {
        if (LoadedAt(list, s)) return true;
    }
    return false;
}

// The event types with events (loaded or not) on the object alone.
uint32_t OwnTypes(const CObject* object) {
    uint32_t types = 0;
    for (int32_t t = 0; t < OBJECT_EVENT_TYPE_COUNT; ++t)
        if (object->m_events[t].count > 0) types |= 1u << t;
    return types;
}

// For every object index, the union of own(link) over its chain (the object
// and its ancestors). Each chain is walked once for the whole table, however
// many objects share it, so that a long line of parents costs no more than
// the objects in it; a walk per object would cost objects times depth, at
// every change of a parent. Every object on a loop of parents gets the whole
// loop.
template <typename Own>
std::vector<uint32_t> ChainUnion(Own own) {
    const int32_t n = g_ObjectSlotCount > 0 ? g_ObjectSlotCount : 0;
    std::vector<uint32_t> bits(static_cast<size_t>(n), 0);
    std::vector<uint8_t> state(static_cast<size_t>(n), 0);  // 0 not seen, 1 on this walk, 2 done
    std::vector<int32_t> path;
    for (int32_t j = 0; j < n; ++j) {
        if (state[static_cast<size_t>(j)] != 0) continue;
        path.clear();
        uint32_t above = 0;
        for (int32_t k = j; k >= 0 && k < n;) {
            if (state[static_cast<size_t>(k)] == 2) {
                above = bits[static_cast<size_t>(k)];
                break;
            }
            if (state[static_cast<size_t>(k)] == 1) {
                for (size_t p = path.size(); p-- > 0;) {
                    above |= own(Object_Get(path[p]));
                    if (path[p] == k) break;
                }
                break;
            }
            CObject* object = Object_Get(k);
            if (object == nullptr) break;
            state[static_cast<size_t>(k)] = 1;
            path.push_back(k);
            k = object->m_parentIndex;
        }
        for (size_t p = path.size(); p-- > 0;) {
            above |= own(Object_Get(path[p]));
            bits[static_cast<size_t>(path[p])] = above;
            state[static_cast<size_t>(path[p])] = 2;
        }
    }
    return bits;
}

std::vector<uint32_t> ChainTypes() { return ChainUnion(OwnTypes); }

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
            if (LoadedAt(list, s)) named[static_cast<size_t>(s)] = true;
        }
    }
    const std::vector<uint32_t> may = ChainUnion([&](const CObject* link) -> uint32_t {
        const int32_t at = link->m_index;
        return HasOwnCollisionEvent(link) || (at >= 0 && at < g_ObjectSlotCount && named[static_cast<size_t>(at)]);
    });
    for (int32_t i = 0; i < g_ObjectSlotCount; ++i) {
        if (CObject* object = Object_Get(i)) object->m_mayCollide = may[static_cast<size_t>(i)] != 0;
    }
}

// Which subtypes below found's size the object's chain (the object and its
// ancestors, walked as the event look-up walks them: at most one step per
// object) has a loaded event of the type for.
void ChainSubtypes(CObject* object, int32_t type, std::vector<bool>* found) {
    std::fill(found->begin(), found->end(), false);
    const int32_t limit = static_cast<int32_t>(found->size());
    int32_t steps = Object_Count();
    for (CObject* link = object; link != nullptr && steps-- >= 0;) {
        const CObjectEventList& list = link->m_events[type];
        for (int32_t s = 0; s < list.count && s < limit; ++s) {
            if (LoadedAt(list, s)) (*found)[static_cast<size_t>(s)] = true;
        }
        if (link->m_parentIndex < 0) break;
        link = Object_Get(link->m_parentIndex);
    }
}

// The list of one event type, given what each object's chain holds: an
// object whose chain has no event of the type is passed over, and the chain
// of one that has is walked once for all its subtypes.
void BuildEventList(int32_t type, int32_t highestSubtype, const std::vector<uint32_t>& chainTypes) {
    if (type < 0 || type >= 15) return;
    ClearCounts(type);
    if (highestSubtype >= EVENT_LIST_SUBTYPES) highestSubtype = EVENT_LIST_SUBTYPES - 1;
    if (highestSubtype < 0) return;
    std::vector<bool> found(static_cast<size_t>(highestSubtype) + 1);
    for (int32_t j = 0; j < g_ObjectSlotCount; ++j) {
        CObject* object = Object_Get(j);
        if (object == nullptr || (chainTypes[static_cast<size_t>(j)] & (1u << type)) == 0) continue;
        ChainSubtypes(object, type, &found);
        for (int32_t s = 0; s <= highestSubtype; ++s) {
            if (found[static_cast<size_t>(s)]) Append(g_EventLists[type][s], j);
        }
    }
}

void BuildCollisionLists(const std::vector<uint32_t>& chainTypes) {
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

    const int32_t n = g_ObjectSlotCount;
    std::vector<bool> answered(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        CObject* a = Object_Get(i);
        if (a == nullptr || (chainTypes[static_cast<size_t>(i)] & (1u << EVENT_COLLISION)) == 0) continue;
        // The other objects a's chain has an event for by index; an event for
        // an ancestor of the other answers it too. A collision subtype is an
        // object index: no object can have an event with an index at or
        // beyond the slot count.
        ChainSubtypes(a, EVENT_COLLISION, &answered);
        const std::vector<uint32_t> throughAncestor =
            ChainUnion([&](const CObject* link) -> uint32_t { return answered[static_cast<size_t>(link->m_index)]; });
        for (int32_t j = 0; j < n; ++j) {
            if (!answered[static_cast<size_t>(j)] && throughAncestor[static_cast<size_t>(j)] == 0) continue;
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

}  // namespace

void Object_BuildEventList(int32_t type, int32_t highestSubtype) {
    BuildEventList(type, highestSubtype, ChainTypes());
}

void Object_BuildCollisionLists() { BuildCollisionLists(ChainTypes()); }

void Object_BuildEventLists() {
    // One pass over the chains serves every list.
    const std::vector<uint32_t> chainTypes = ChainTypes();
    BuildEventList(EVENT_CREATE, 0, chainTypes);
    BuildEventList(EVENT_DESTROY, 0, chainTypes);
    BuildEventList(EVENT_ALARM, 12, chainTypes);
    BuildEventList(EVENT_STEP, 16, chainTypes);
    ClearCounts(EVENT_COLLISION);
    BuildEventList(EVENT_KEYBOARD, 128, chainTypes);
    BuildEventList(EVENT_MOUSE, 128, chainTypes);
    BuildEventList(EVENT_OTHER, 128, chainTypes);
    BuildEventList(EVENT_DRAW, 77, chainTypes);
    BuildEventList(EVENT_KEYPRESS, 128, chainTypes);
    BuildEventList(EVENT_KEYRELEASE, 128, chainTypes);
    BuildEventList(EVENT_GESTURE, 128, chainTypes);
    BuildEventList(EVENT_PRECREATE, 0, chainTypes);
    BuildCollisionLists(chainTypes);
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
