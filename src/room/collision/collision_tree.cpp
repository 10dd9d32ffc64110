#include "room/collision/collision_tree.h"

#include <algorithm>

#include "room/collision/collision_links.h"
#include "room/collision/collision_shapes.h"
#include "room/room.h"
#include "runner/options.h"
#include "vm/builtin_vars/builtin_var_links.h"
#include "world/instance/instance_links.h"
#include "world/object/object.h"

RTree* g_pCollisionTree = nullptr;
int64_t g_CollisionTreeRootRetries = 0;
SkeletonCollisionLinks g_SkeletonCollisionLinks{};

CollisionInstanceList g_CollisionToTest{
    {&g_CollisionToTest.head, &g_CollisionToTest.head, nullptr, nullptr}, COLLISION_LINK_TO_TEST};
CollisionInstanceList g_CollisionStale{
    {&g_CollisionStale.head, &g_CollisionStale.head, nullptr, nullptr}, COLLISION_LINK_STALE};

namespace {

constexpr int32_t kNodesPerBlock = 1024;

int32_t s_searching = 0;

// Every new tree gets the next generation; instances of the current room
// carry it while they belong to that tree.
uint32_t s_generation = 0;

void NewTree() {
    delete g_pCollisionTree;
    g_pCollisionTree = new RTree(kNodesPerBlock);
    if (++s_generation == 0) s_generation = 1;
}

RTreeRect EntryBox(const InstanceBBox& b) {
    return {std::min(b.left, b.right), std::min(b.top, b.bottom), std::max(b.left, b.right),
            std::max(b.top, b.bottom)};
}

bool TakesEntry(const CInstance* i) {
    return !i->i_marked && !i->i_deactivated &&
           (i->m_pObject == nullptr || (i->m_pObject->m_flags & OBJECT_COLLISION_TREE) != 0);
}

void Insert(CInstance* instance) {
    instance->i_treebox = instance->i_bbox;
    instance->i_treeentry = true;
    g_pCollisionTree->Insert(EntryBox(instance->i_bbox), instance);
}

void RemoveEntry(CInstance* instance) {
    if (!instance->i_treeentry || g_pCollisionTree == nullptr) return;
    const InstanceBBox& b = instance->i_treebox;
    CollisionTreeRemoveRect(g_pCollisionTree, b.left, b.top, b.right, b.bottom, instance, true);
    instance->i_treeentry = false;
}

bool Member(const CInstance* i) { return i->i_treegeneration != 0 && i->i_treegeneration == s_generation; }

// The box the bbox_* variables and views read: a skeleton instance's is its
// pose's, as the collision code takes it, not its sprite's one-pixel box.
void ComputeBBoxLink(CInstance* instance) {
    const InstanceBBox before = instance->i_bbox;
    if (Collision_SkeletonBox(instance)) {
        instance->i_bboxdirty = false;
        instance->i_precise = true;
        CollisionTreeMoveInstance(instance, before);
        return;
    }
    instance->ComputeBBox(true);
}

}  // namespace

bool Collision_TreeFlag() { return Options_UseCollisionTree(); }

CollisionTreeSearchScope::CollisionTreeSearchScope() { ++s_searching; }
CollisionTreeSearchScope::~CollisionTreeSearchScope() { --s_searching; }

bool CollisionTree_IsMember(const CInstance* instance) { return Member(instance); }

// ----------------------------------------------------------------- lists

void CollisionList_Init(CollisionInstanceList* list, int32_t slot) {
    list->head = {&list->head, &list->head, nullptr, nullptr};
    list->slot = slot;
}

void CollisionList_Unlink(CollisionInstanceList* list, CInstance* instance) {
    InstanceListLink& link = instance->m_collisionLinks[list->slot];
    if (link.list != list) return;
    link.prev->next = link.next;
    link.next->prev = link.prev;
    link.next = link.prev = &link;
    link.list = nullptr;
    instance->i_collisionlists &= static_cast<uint8_t>(~(1u << list->slot));
}

void CollisionList_Link(CollisionInstanceList* list, CInstance* instance) {
    InstanceListLink& link = instance->m_collisionLinks[list->slot];
    // Already first here (an instance written to again and again): linking
    // again would leave it where it is.
    if (link.list == list && list->head.next == &link) return;
    // In a list through the same slot (this one, or the collision phase's
    // keep list, which shares the to-test links): leave it first.
    if (link.list != nullptr) CollisionList_Unlink(static_cast<CollisionInstanceList*>(link.list), instance);
    link.next = list->head.next;
    link.prev = &list->head;
    list->head.next->prev = &link;
    list->head.next = &link;
    link.list = list;
    instance->i_collisionlists |= static_cast<uint8_t>(1u << list->slot);
}

bool CollisionList_Contains(const CollisionInstanceList* list, const CInstance* instance) {
    return instance->m_collisionLinks[list->slot].list == list;
}

void CollisionList_Clear(CollisionInstanceList* list) {
    while (list->head.next != &list->head) CollisionList_Unlink(list, list->head.next->owner);
}

CInstance* CollisionList_First(const CollisionInstanceList* list) {
    return list->head.next != &list->head ? list->head.next->owner : nullptr;
}

// ---------------------------------------------------------------- upkeep

bool CollisionTreeRemoveRect(RTree* tree, int32_t x1, int32_t y1, int32_t x2, int32_t y2, CInstance* instance,
                             bool retry) {
    if (tree == nullptr) return true;
    const RTreeRect r{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    if (!tree->Remove(r, instance)) return false;
    if (!retry || tree->m_root->count == 0) return true;
    ++g_CollisionTreeRootRetries;
    return tree->Remove(RTree::NodeCover(tree->m_root), instance);
}

void CollisionTreeMoveInstance(CInstance* instance, const InstanceBBox& previous) {
    if (!Collision_TreeFlag() || !Member(instance)) return;
    if (instance->i_marked || instance->i_deactivated) return;
    if (s_searching > 0) {
        CollisionList_Link(&g_CollisionStale, instance);
        return;
    }
    if (g_pCollisionTree == nullptr) NewTree();
    (void)previous;  // the entry's own stored box is exact
    const bool takes = TakesEntry(instance);
    // A small move usually stays inside the covers above its entry: the
    // entry's box changes where it lies. Otherwise the same walk removes it.
    if (takes && instance->i_treeentry) {
        const RTree::MoveResult moved =
            g_pCollisionTree->MoveOrRemove(EntryBox(instance->i_treebox), EntryBox(instance->i_bbox), instance);
        if (moved == RTree::MOVED_IN_PLACE) {
            instance->i_treebox = instance->i_bbox;
            return;
        }
        if (moved == RTree::MOVE_REMOVED) instance->i_treeentry = false;
    }
    if (instance->i_treeentry) RemoveEntry(instance);
    // An object whose collisions were turned off keeps no entry, so that no
    // search finds an entry made before the change.
    if (takes) Insert(instance);
}

void CollisionTreeAddInstance(CInstance* instance) {
    if (!Collision_TreeFlag()) return;
    if (g_pCollisionTree == nullptr) NewTree();
    instance->i_treegeneration = s_generation;
    instance->i_treeentry = false;
    instance->ComputeBBox(true);
    CollisionList_Link(&g_CollisionToTest, instance);
}

void CollisionMarkDirty(CInstance* instance) {
    if (!Collision_TreeFlag()) return;
    CollisionList_Link(&g_CollisionStale, instance);
    CollisionList_Link(&g_CollisionToTest, instance);
}

void CollisionTreeUpdate() {
    if (!Collision_TreeFlag()) return;
    while (CInstance* instance = CollisionList_First(&g_CollisionStale)) {
        CollisionList_Unlink(&g_CollisionStale, instance);
        if (instance->i_marked || instance->i_deactivated || !Member(instance)) continue;
        const InstanceBBox before = instance->i_bbox;
        if (Collision_SkeletonBox(instance)) {
            instance->i_bboxdirty = false;
            instance->i_precise = true;
            CollisionTreeMoveInstance(instance, before);
        } else {
            instance->ComputeBBox(true);
        }
    }
}

void CollisionTreeRemoveInstance(CInstance* instance) {
    if (Member(instance)) RemoveEntry(instance);
    instance->i_treeentry = false;
    instance->i_treegeneration = 0;
    // (Most instances are in no list: their links are not read.)
    if (instance->i_collisionlists == 0) return;
    CollisionList_Unlink(&g_CollisionStale, instance);
    // The to-test links may hold the instance in the collision phase's keep
    // list instead.
    void* owner = instance->m_collisionLinks[COLLISION_LINK_TO_TEST].list;
    if (owner != nullptr) CollisionList_Unlink(static_cast<CollisionInstanceList*>(owner), instance);
}

void CollisionTreeRebuild() {
    if (!Collision_TreeFlag()) return;
    NewTree();
    CollisionList_Clear(&g_CollisionStale);
    CollisionList_Clear(&g_CollisionToTest);
}

void CollisionTree_Discard() {
    delete g_pCollisionTree;
    g_pCollisionTree = nullptr;
    // The instances deleted next are no members of any tree: nothing to remove.
    if (++s_generation == 0) s_generation = 1;
}

void CollisionTreeBuildFromRoom() {
    if (!Collision_TreeFlag()) return;
    NewTree();
    RoomInstanceLists* lists = g_pCurrentRoomLists;
    if (lists == nullptr) return;
    for (CInstance* i = lists->deactivatedFirst; i != nullptr; i = i->m_pNext) {
        i->i_treegeneration = s_generation;
        i->i_treeentry = false;
    }
    for (CInstance* i = lists->activeFirst; i != nullptr; i = i->m_pNext) {
        i->i_treegeneration = s_generation;
        i->i_treeentry = false;
        if (!TakesEntry(i)) continue;
        if (i->i_bboxdirty) {
            i->ComputeBBox(true);
        } else {
            Insert(i);
        }
    }
}

void CollisionTree_Free() {
    delete g_pCollisionTree;
    g_pCollisionTree = nullptr;
    if (++s_generation == 0) s_generation = 1;
    CollisionList_Clear(&g_CollisionStale);
    CollisionList_Clear(&g_CollisionToTest);
}

void Collision_LinkInstances(InstanceLinks& links) {
    links.collisionMarkDirty = &CollisionMarkDirty;
    links.collisionTreeRemove = &CollisionTreeRemoveInstance;
}

void Collision_LinkBuiltinVariables(BuiltinVariableLinks& links) { links.computeBBox = &ComputeBBoxLink; }
