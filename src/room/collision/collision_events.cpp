#include "room/collision/collision_events.h"

#include <algorithm>

#include "foundation/memory_manager.h"
#include "foundation/profile_sections.h"
#include "room/collision/collision_queries.h"
#include "room/collision/collision_shapes.h"
#include "room/collision/collision_tree.h"
#include "sprite/sprite.h"
#include "world/event/event.h"
#include "world/instance/instance.h"
#include "world/object/event_lists.h"
#include "world/object/object.h"

int32_t g_CollisionFrameStamp = 0;

namespace {

struct FoundPair {
    CInstance* first;
    CInstance* second;
};

FoundPair* s_pairs = nullptr;
int32_t s_pairCount = 0;
int32_t s_pairCapacity = 0;

void AddPair(CInstance* a, CInstance* b) {
    if (s_pairCount == s_pairCapacity) {
        const int32_t capacity = 2 * std::max(32, s_pairCapacity);
        s_pairs = static_cast<FoundPair*>(MM_REALLOC(s_pairs, sizeof(FoundPair) * static_cast<size_t>(capacity)));
        s_pairCapacity = capacity;
    }
    s_pairs[s_pairCount++] = {a, b};
}

bool HasCollisionEvent(CInstance* a, CInstance* b) {
    return a->m_pObject != nullptr && CObject::FindEvent(a->m_pObject, EVENT_COLLISION, b->i_objindex) != nullptr;
}

// The answer for the last pair of objects asked about: most pairs a search
// meets are of the same two objects. Only good while no game code runs (the
// searches of one phase).
struct PairAnswer {
    CObject* first = nullptr;
    CObject* second = nullptr;
    bool either = false;
};
PairAnswer s_lastPair;

bool EitherHasEvent(CInstance* s, CInstance* e) {
    if (s->m_pObject == s_lastPair.first && e->m_pObject == s_lastPair.second && s->m_pObject != nullptr &&
        e->m_pObject != nullptr && s->i_objindex == s->m_pObject->m_index && e->i_objindex == e->m_pObject->m_index)
        return s_lastPair.either;
    const bool either = HasCollisionEvent(s, e) || HasCollisionEvent(e, s);
    s_lastPair = {s->m_pObject, e->m_pObject, either};
    return either;
}

bool CollisionEventsTreeCallback(CInstance* e, void* user) {
    auto* s = static_cast<CInstance*>(user);
    if (e == s) return true;
    // An object whose collisions are off has no part in tree searches.
    if (e->m_pObject != nullptr && (e->m_pObject->m_flags & OBJECT_COLLISION_TREE) == 0) return true;
    if (!EitherHasEvent(s, e)) return true;
    // Searched earlier in this phase: the pair was recorded from its side.
    if (e->i_collisionpass == g_CollisionFrameStamp) return true;
    AddPair(s, e);
    return true;
}

void PutBack(CInstance* i) {
    i->SetPosition(i->i_xprevious, i->i_yprevious);
    i->SetPathPosition(i->i_pathpositionprevious);
}

bool Solid(const CInstance* a, const CInstance* b) { return a->i_solid || b->i_solid; }

// Steps 3 to 5 of a colliding pair: put back when solid, both events, then
// the step's motion again, undone when they would still overlap.
void RunPair(CInstance* p, CInstance* q) {
    if (Solid(p, q)) {
        PutBack(p);
        PutBack(q);
    }
    PerformInstanceEvent(p, q, EVENT_COLLISION, q->i_objindex);
    PerformInstanceEvent(q, p, EVENT_COLLISION, p->i_objindex);
    if (!Solid(p, q)) return;
    p->AdvancePath();
    q->AdvancePath();
    p->SetPosition(p->i_x + p->i_hspeed, p->i_y + p->i_vspeed);
    q->SetPosition(q->i_x + q->i_hspeed, q->i_y + q->i_vspeed);
    if (Collision_Instance(p, q, true)) {
        PutBack(p);
        PutBack(q);
    }
}

void TreePath() {
    s_pairCount = 0;
    s_lastPair = PairAnswer{};
    CollisionInstanceList keep;
    CollisionList_Init(&keep, COLLISION_LINK_TO_TEST);
    if (g_pCollisionTree != nullptr) {
        // The tree is brought up to date before the first search only: a
        // room whose moving instances have no collision events leaves its
        // entries stale until some query needs them.
        bool current = false;
        while (CInstance* s = CollisionList_First(&g_CollisionToTest)) {
            CollisionList_Unlink(&g_CollisionToTest, s);
            if (s->i_marked || s->i_deactivated || !CollisionTree_IsMember(s)) continue;
            if (s->m_pObject == nullptr || s->m_pObject->m_mayCollide) {
                if (!current) {
                    CollisionTreeUpdate();
                    current = true;
                }
                const InstanceBBox& b = s->i_bbox;
                const RTreeRect box{std::min(b.left, b.right), std::min(b.top, b.bottom),
                                    std::max(b.left, b.right), std::max(b.top, b.bottom)};
                CollisionTreeSearchScope searching;
                RTree::Search(g_pCollisionTree->m_root, box, nullptr, CollisionEventsTreeCallback, s);
            }
            // A precise mask of several frames may change with the image
            // even while the instance stands still.
            const CSprite* mask = Collision_MaskSprite(s);
            if (s->i_precise && mask != nullptr && mask->m_numb >= 2) CollisionList_Link(&keep, s);
            s->i_collisionpass = g_CollisionFrameStamp;
        }
    }
    ++g_CollisionFrameStamp;
    CollisionList_Clear(&g_CollisionToTest);
    while (CInstance* i = CollisionList_First(&keep)) CollisionList_Link(&g_CollisionToTest, i);
    for (int32_t k = 0; k < s_pairCount; ++k) ResolveCollisionPair(s_pairs[k].first, s_pairs[k].second);
}

void ListPath() {
    for (int32_t k = 0; k < g_CollisionPairCount; ++k) {
        const CollisionPair& record = g_pCollisionPairs[k];
        CObject* first = record.pFirst;
        CObject* second = record.pSecond;
        if (!record.active || first == nullptr || first->m_instances.m_count == 0 || second == nullptr) continue;
        const int64_t stamp = g_DispatchPass++;
        for (SLinkedListNode* pn = first->m_instances.m_pFirst; pn != nullptr;) {
            SLinkedListNode* pnext = pn->m_pNext;
            CInstance* p = pn->m_pItem;
            pn = pnext;
            if (p == nullptr || p->i_marked || p->i_deactivated || p->i_creationpass > stamp) continue;
            for (SLinkedListNode* qn = second->m_instances.m_pFirst; qn != nullptr;) {
                SLinkedListNode* qnext = qn->m_pNext;
                CInstance* q = qn->m_pItem;
                qn = qnext;
                if (q == nullptr || q->i_marked || q->i_deactivated || q->i_creationpass > stamp) continue;
                if (!Collision_Instance(p, q, true)) continue;
                RunPair(p, q);
            }
        }
    }
}

}  // namespace

void ResolveCollisionPair(CInstance* p, CInstance* q) {
    if (!Collision_Instance(p, q, true) || p->i_deactivated || q->i_deactivated) return;
    CollisionList_Link(&g_CollisionToTest, q);
    RunPair(p, q);
}

void CollisionEvents() {
    ProfilerSectionScope section(kSectionHandleCollision);
    if (Collision_TreeFlag()) {
        TreePath();
    } else {
        ListPath();
    }
}

void CollisionEvents_Free() {
    MM_FREE(s_pairs);
    s_pairs = nullptr;
    s_pairCount = 0;
    s_pairCapacity = 0;
}
