// The collision tree of the current room: an R-tree over the bounding boxes
// of its instances, kept while the collision-tree model is on (the new
// runtime or option bit 26). Entries follow their instances lazily: a change
// only queues the instance in the stale-entry list, and the entry moves
// before the next search. A second list, the to-test list, holds the
// instances the next collision-event phase must search for.
#pragma once
#include <cstdint>

#include "room/collision/rtree.h"
#include "world/instance/instance.h"

struct BuiltinVariableLinks;
struct InstanceLinks;

// The tree, or null before any instance was added with the model on.
extern RTree* g_pCollisionTree;
// Whether the collision-tree model is on.
bool Collision_TreeFlag();

// An intrusive list of instances through one of their three collision links.
struct CollisionInstanceList {
    InstanceListLink head;  // circular; head.next is the instance linked last
    int32_t slot;           // which of the instance's links it uses
};
void CollisionList_Init(CollisionInstanceList* list, int32_t slot);
// Links at the front, first unlinking the instance when it is already in.
void CollisionList_Link(CollisionInstanceList* list, CInstance* instance);
void CollisionList_Unlink(CollisionInstanceList* list, CInstance* instance);
bool CollisionList_Contains(const CollisionInstanceList* list, const CInstance* instance);
void CollisionList_Clear(CollisionInstanceList* list);
// The instance linked last, or null.
CInstance* CollisionList_First(const CollisionInstanceList* list);

extern CollisionInstanceList g_CollisionToTest;   // searched by the next collision phase
extern CollisionInstanceList g_CollisionStale;    // entries to move before the next search
constexpr int32_t COLLISION_LINK_TO_TEST = 0;
constexpr int32_t COLLISION_LINK_STALE = 1;

// Upkeep; each does nothing while the model is off.
// A new instance of the current room: its box and entry, and the to-test list.
void CollisionTreeAddInstance(CInstance* instance);
// The instance changed: queued for an entry refresh and for the next phase.
void CollisionMarkDirty(CInstance* instance);
// Moves the instance's entry to its current box (removing it, and adding it
// again unless it is marked, deactivated or of an object with collisions
// off). `previous` is the box it had; the entry's own stored box is used
// when the instance has one.
void CollisionTreeMoveInstance(CInstance* instance, const InstanceBBox& previous);
// Moves every stale entry; called before every search.
void CollisionTreeUpdate();
// The instance is going: its entry and its list places.
void CollisionTreeRemoveInstance(CInstance* instance);
// Removes the entry stored under the box of the two corners; with retry,
// when that finds nothing, again under the root's cover. False when removed.
bool CollisionTreeRemoveRect(RTree* tree, int32_t x1, int32_t y1, int32_t x2, int32_t y2, CInstance* instance,
                             bool retry);
// A new empty tree and empty lists (room end, game end).
void CollisionTreeRebuild();
// Drops the tree at once (before a large purge, which builds it again).
void CollisionTree_Discard();
// A new tree holding every live instance of the current room (room start,
// after a large purge).
void CollisionTreeBuildFromRoom();
// Whether the instance belongs to the current tree (an instance of the
// current room; stand-ins and copies outside a room never do).
bool CollisionTree_IsMember(const CInstance* instance);
// Frees the tree and empties the lists (shutdown, tests).
void CollisionTree_Free();

// Held while a search walks the tree: an entry that would move meanwhile
// (a shape test refreshing a stale box) is queued as stale instead, so the
// walk never sees its nodes change.
class CollisionTreeSearchScope {
public:
    CollisionTreeSearchScope();
    ~CollisionTreeSearchScope();
    CollisionTreeSearchScope(const CollisionTreeSearchScope&) = delete;
    CollisionTreeSearchScope& operator=(const CollisionTreeSearchScope&) = delete;
};

// Removals that had to fall back on the root's cover since start-up.
extern int64_t g_CollisionTreeRootRetries;

// Instances tell the tree when they move or go; the built-in variables have
// a stale bounding box computed before they read it.
void Collision_LinkInstances(InstanceLinks& links);
void Collision_LinkBuiltinVariables(BuiltinVariableLinks& links);
