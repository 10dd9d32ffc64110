/*
 * Finds the live instances of a target that meet a point, rectangle, ellipse or segment, counts a
 * target's instances and picks one by distance. Rectangles and segments let CollisionChooseSearch
 * decide between walking the instance lists and searching the collision tree; whichever path they
 * take, RunShape makes the exact test, the tree only narrowing the candidates. A tree search needs
 * g_pCollisionTree to exist and CollisionTreeUpdate to have run, and its visitor gets the query
 * through the user pointer. Walk callbacks and tree visitors share one convention: true goes on,
 * false stops.
 */
#include "room/collision/collision_queries.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "foundation/console.h"
#include "room/collision/collision_shapes.h"
#include "room/collision/collision_tree.h"
#include "room/collision/target_walk.h"
#include "world/instance/change_lists.h"
#include "world/instance/instance.h"
#include "world/instance/instance_iterator.h"
#include "world/instance/room_instance_lists.h"
#include "world/object/object.h"

namespace {

enum class Shape { Point, Rectangle, Ellipse, Line };

// A point uses only x1 and y1; its callers pass the same point as both corners so that every shape
// fits one signature.
bool RunShape(CInstance* i, Shape shape, bool precise, float x1, float y1, float x2, float y2) {
    switch (shape) {
    case Shape::Point:
        return i->ContainsPoint(precise, x1, y1);
    case Shape::Rectangle:
        return i->IntersectsRectangle(precise, x1, y1, x2, y2);
    case Shape::Ellipse:
        return i->IntersectsEllipse(precise, x1, y1, x2, y2);
    case Shape::Line:
        return i->IntersectsLine(precise, x1, y1, x2, y2);
    }
    return false;
}

CInstance* ListWalk(CInstance* self, int32_t target, bool notme, CollisionHitList* list, Shape shape, bool precise,
                    float x1, float y1, float x2, float y2) {
    // An id target that is the caller itself can have no other match, so the walk is skipped. self
    // may be null, hence the test before its id is read.
    if (target >= INSTANCE_ID_BASE && notme && self != nullptr && self->i_id == target) return nullptr;
    CInstance* hit = nullptr;
    Collision_WalkTarget(target, [&](CInstance* i) {
        if (!i->IsLive() || (notme && i == self)) return true;
        if (!RunShape(i, shape, precise, x1, y1, x2, y2)) return true;
        if (list == nullptr) {
            hit = i;
            // Stopping here makes the result the first hit in list order; going on would let later
            // hits overwrite it.
            return false;
        }
        list->push_back(i);
        return true;
    });
    return hit;
}

// What a tree visitor needs of the query.
struct TreeQuery {
    CInstance* hit;
    CollisionHitList* list;
    int32_t target;
    Shape shape;
    bool precise, notme;
    CInstance* self;
    float x1, y1, x2, y2;
};

// The search yields entries by their boxes alone, so liveness, target and the exact shape are
// tested here, the shape last because it is the costliest.
bool ShapeTreeVisitor(CInstance* i, void* user) {
    auto* q = static_cast<TreeQuery*>(user);
    if (!Collision_TreeEntryLive(i)) return true;
    // TreeOrList does not get this far with an odd negative target: CollisionChooseSearch has
    // already answered -1 for it, so the message is not written from there.
    if (!Collision_TargetMatches(i, q->target, "not sure if this should happen\n")) return true;
    if (q->notme && i == q->self) return true;
    if (!RunShape(i, q->shape, q->precise, q->x1, q->y1, q->x2, q->y2)) return true;
    if (q->list == nullptr) {
        q->hit = i;
        return false;
    }
    q->list->push_back(i);
    return true;
}

// Only a NaN differs from itself.
bool AnyNaN(float a, float b, float c, float d) { return a != a || b != b || c != c || d != d; }

// Called for rectangles and lines only; another shape sent through here would be searched along
// the segment between its two corners.
CInstance* TreeOrList(CInstance* self, int32_t target, bool precise, bool notme, CollisionHitList* list, Shape shape,
                      float x1, float y1, float x2, float y2) {
    CObject* object = nullptr;
    const int32_t choice = CollisionChooseSearch(target, &object);
    if (choice == -1) return nullptr;
    if (choice == 2) return ListWalk(self, target, notme, list, shape, precise, x1, y1, x2, y2);
    // Coordinates that are not numbers meet nothing on either path.
    if (AnyNaN(x1, y1, x2, y2)) return nullptr;
    // Must come before the search scope opens: while a search is counted,
    // CollisionTreeMoveInstance puts a moved instance on the stale list, the very list this update
    // is emptying.
    CollisionTreeUpdate();
    // Keeps the corners as the caller gave them; only the search box or segment below is put in
    // order.
    TreeQuery q{nullptr, list, target, shape, precise, notme, self, x1, y1, x2, y2};
    if (shape == Shape::Rectangle) {
        // Floors, not truncation: the box test of the shape accepts a box
        // whose right edge is -1 for a rectangle from -0.5, and so must the
        // search.
        const RTreeRect box{Collision_Floor(std::min(x1, x2)), Collision_Floor(std::min(y1, y2)),
                            Collision_Floor(std::max(x1, x2)), Collision_Floor(std::max(y1, y2))};
        // While this lives, an instance whose box changes during the exact tests is queued as
        // stale instead of altering the tree under the running search.
        CollisionTreeSearchScope searching;
        RTree::Search(g_pCollisionTree->m_root, box, nullptr, ShapeTreeVisitor, &q);
    } else {
        // The ends swap as whole points, so the segment stays the same but its x step is never
        // negative: (10,2) to (4,8) becomes start (4,8) with step (6,-6).
        const bool swap = x1 > x2;
        const double lx = swap ? x2 : x1, ly = swap ? y2 : y1, rx = swap ? x1 : x2, ry = swap ? y1 : y2;
        const RTreeSegment segment{lx, ly, rx - lx, ry - ly};
        CollisionTreeSearchScope searching;
        RTree::SearchSegment(g_pCollisionTree->m_root, segment, nullptr, ShapeTreeVisitor, &q);
    }
    return q.hit;
}

}  // namespace

// An entry can outlast a change of its object's collision flag, since the tree's upkeep reads the
// flag when the instance moves, so it is read again here. An instance without an object passes.
bool Collision_TreeEntryLive(CInstance* i) {
    if (i->i_marked || i->i_deactivated || i->m_kind != OBJECT_KIND_INSTANCE) return false;
    return i->m_pObject == nullptr || (i->m_pObject->m_flags & OBJECT_COLLISION_TREE) != 0;
}

bool Collision_TargetMatches(CInstance* i, int32_t target, const char* oddTargetLine) {
    // TARGET_ALL is itself negative, so it has to be accepted before the test for odd negative
    // targets.
    if (target == TARGET_ALL) return true;
    if (target >= INSTANCE_ID_BASE) return i->i_id == target;
    if (target < 0) {
        if (oddTargetLine != nullptr) DebugConsole->Output("%s", oddTargetLine);
        return false;
    }
    return i->i_objindex == target || (i->m_pObject != nullptr && i->m_pObject->HasAncestor(target));
}

int32_t CollisionChooseSearch(int32_t target, CObject** object) {
    if (object != nullptr) *object = nullptr;
    // Before any tree exists (code run before the first room) the lists
    // answer.
    if (target >= INSTANCE_ID_BASE || !Collision_TreeFlag() || g_pCollisionTree == nullptr) return 2;
    if (target == TARGET_ALL) return 1;
    CObject* found = target >= 0 ? Object_Get(target) : nullptr;
    if (found == nullptr) return -1;
    if (object != nullptr) *object = found;
    // Few instances are cheaper to walk than the tree is to descend: with a root level of 3, an
    // object with 2 instances, descendants included, walks the lists and one with 3 searches the
    // tree.
    return found->m_instancesRecursive.m_count < g_pCollisionTree->m_root->level ? 2 : 1;
}

CInstance* CollisionPoint(CInstance* self, int32_t target, bool precise, bool notme, CollisionHitList* list, float x,
                          float y) {
    return ListWalk(self, target, notme, list, Shape::Point, precise, x, y, x, y);
}

CInstance* CollisionRectangle(CInstance* self, int32_t target, bool precise, bool notme, CollisionHitList* list,
                              float x1, float y1, float x2, float y2) {
    return TreeOrList(self, target, precise, notme, list, Shape::Rectangle, x1, y1, x2, y2);
}

CInstance* CollisionEllipse(CInstance* self, int32_t target, bool precise, bool notme, CollisionHitList* list,
                            float x1, float y1, float x2, float y2) {
    return ListWalk(self, target, notme, list, Shape::Ellipse, precise, x1, y1, x2, y2);
}

CInstance* CollisionLine(CInstance* self, int32_t target, bool precise, bool notme, CollisionHitList* list,
                         float x1, float y1, float x2, float y2) {
    return TreeOrList(self, target, precise, notme, list, Shape::Line, x1, y1, x2, y2);
}

CInstance* InstancePosition(int32_t target, CollisionHitList* list, float x, float y) {
    // No caller is given and notme is false, so no instance is left out.
    return ListWalk(nullptr, target, false, list, Shape::Point, true, x, y, x, y);
}

int32_t InstanceNumber(int32_t target) {
    int32_t count = 0;
    // These targets are counted by the plain walk even while changes are pending; only object
    // targets look at the change lists.
    if (target == TARGET_ALL || target >= INSTANCE_ID_BASE) {
        Collision_WalkTarget(target, [&](CInstance* i) {
            if (i->IsLive()) ++count;
            return true;
        });
        return count;
    }
    CObject* object = target >= 0 ? Object_Get(target) : nullptr;
    if (object == nullptr) return 0;
    if (g_ActivationChangeList.count > 0 || g_ObjectChangeList.count > 0) {
        // While changes are pending the object's walks (with, instance_find)
        // give instances from its lists and from the change lists: one whose
        // object changed and changed back is in both, one brought back after
        // a flush set it aside only in the activation list. They count each
        // once; so does this.
        std::unordered_set<CInstance*> seen;
        CInstanceIterator it;
        it.Init(target, nullptr, nullptr, false);
        // insert reports true only the first time an instance is seen, so one met through two
        // lists adds 1.
        for (CInstance* i; (i = it.Current()) != nullptr; it.Next())
            if (i->IsLive() && seen.insert(i).second) ++count;
        return count;
    }
    Collision_WalkTarget(target, [&](CInstance* i) {
        if (i->IsLive()) ++count;
        return true;
    });
    return count;
}

namespace {

// The squared distance in single precision, as it has always been measured;
// past that range (points some 1e19 apart) in double, where every such
// distance came out infinite: none was nearer than the start, and the first
// of them was the furthest.
double SquaredDistance(const CInstance* i, float x, float y) {
    const float dx = i->i_x - x, dy = i->i_y - y;
    // A gap of 3e19 squares to 9e38, beyond the largest float (about 3.4e38), so it turns infinite
    // here and is measured again in double. A NaN is returned as it is.
    const float d = dx * dx + dy * dy;
    if (d != INFINITY) return d;
    const double ddx = static_cast<double>(i->i_x) - x, ddy = static_cast<double>(i->i_y) - y;
    return ddx * ddx + ddy * ddy;
}

CInstance* ByDistance(int32_t target, float x, float y, bool nearest) {
    if (target >= INSTANCE_ID_BASE || (target != TARGET_ALL && target < 0)) return nullptr;
    CInstance* best = nullptr;
    // -1 lies below every squared distance, so an instance exactly on the point can still be the
    // furthest.
    double bestDistance = nearest ? INFINITY : -1.0;
    Collision_WalkTarget(target, [&](CInstance* i) {
        if (!i->IsLive()) return true;
        const double d = SquaredDistance(i, x, y);
        // Strict comparisons keep the earlier of two equals: distances 25, 9, 9 leave the second
        // instance as nearest. A NaN distance fails both and is never chosen.
        if (nearest ? d < bestDistance : d > bestDistance) {
            bestDistance = d;
            best = i;
        }
        return true;
    });
    return best;
}

// Holds a flag in place of an instance or list, as the caller only asks whether there is a hit.
struct PointQuery {
    int32_t target;
    float x, y;
    bool hit;
};

bool PositionMeetingVisitor(CInstance* i, void* user) {
    auto* q = static_cast<PointQuery*>(user);
    if (!Collision_TreeEntryLive(i)) return true;
    // PositionMeetingTree does not vet its target first, so an odd negative one can arrive here;
    // it matches nothing, and the null line keeps that silent.
    if (!Collision_TargetMatches(i, q->target, nullptr)) return true;
    if (!i->ContainsPoint(true, q->x, q->y)) return true;
    q->hit = true;
    return false;
}

}  // namespace

CInstance* InstanceNearest(int32_t target, float x, float y) { return ByDistance(target, x, y, true); }

CInstance* InstanceFurthest(int32_t target, float x, float y) { return ByDistance(target, x, y, false); }

bool PositionMeeting(int32_t target, float x, float y) { return InstancePosition(target, nullptr, x, y) != nullptr; }

bool PositionMeetingTree(int32_t target, int32_t x, int32_t y) {
    // Without a tree the answer is false; there is no fallback to the lists.
    if (g_pCollisionTree == nullptr) return false;
    CollisionTreeUpdate();
    PointQuery q{target, static_cast<float>(x), static_cast<float>(y), false};
    CollisionTreeSearchScope searching;
    // The search box is the single pixel x, y, and the visitor then makes the precise test at that
    // same point.
    RTree::Search(g_pCollisionTree->m_root, RTreeRect{x, y, x, y}, nullptr, PositionMeetingVisitor, &q);
    return q.hit;
}
