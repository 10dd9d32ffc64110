// Event dispatch lists: per event type and subtype, the objects that have
// the event or inherit it, built at game start so that an event phase visits
// only those objects' instances. Collision events get a list of object pairs
// instead, or, with the collision tree, a flag on every object taking part.
#pragma once
#include <cstdint>

class CObject;

constexpr int32_t EVENT_LIST_SUBTYPES = 256;

struct EventDispatchList {
    int32_t capacity;
    int32_t* objects;  // object indices, ascending
    int32_t count;
};
extern EventDispatchList g_EventLists[15][EVENT_LIST_SUBTYPES];

struct CollisionPair {
    int32_t first;
    int32_t second;
    CObject* pFirst;
    CObject* pSecond;  // null when that index has no object
    bool active;
};
extern CollisionPair* g_pCollisionPairs;
extern int32_t g_CollisionPairCount;
extern int32_t g_CollisionPairCapacity;

void Object_BuildEventLists();
void Object_BuildEventList(int32_t type, int32_t highestSubtype);
void Object_BuildCollisionLists();
void Object_FreeEventLists();
// A record about to be deleted: the pairs that name it lose the pointer and
// are no longer active.
void Object_ForgetCollisionPairs(const CObject* object);

// Runs (type, subtype) for every instance that has it: the objects of the
// list in order, each object's own instances oldest first, skipping marked
// and deactivated instances and those made during this dispatch. Ungated,
// a pending room change holds none of them back.
void Object_DispatchEvent(int32_t type, int32_t subtype, bool ungated = false);
