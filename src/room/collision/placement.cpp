/*
 * Answers whether an instance would meet others at a given position, and builds the movement
 * helpers on those answers. A query puts the instance at the position through Probe, searches the
 * collision tree or walks the instance lists, confirms candidates with Collision_Instance, and
 * lets Probe put it back. In the tree paths, stale entries are moved before the probe, and a
 * search scope is held during the walk. The contact, outside and bounce moves go through Free,
 * which chooses whether all instances block or just solid ones.
 */
#include "room/collision/placement.h"

#include <algorithm>
#include <cmath>

#include "room/collision/collision_shapes.h"
#include "room/collision/collision_tree.h"
#include "room/collision/target_walk.h"
#include "room/room.h"
#include "sprite/sprite.h"
#include "world/instance/instance.h"
#include "world/instance/instance_iterator.h"
#include "world/instance/room_instance_lists.h"
#include "world/object/object.h"

namespace {

constexpr float kDegToRad = 0.017453292f;

// Sorts the corners, because the box of an instance at a position that is not a number has right
// below left, and the search should get an ordered rectangle.
RTreeRect SearchBox(const InstanceBBox& b) {
    return {std::min(b.left, b.right), std::min(b.top, b.bottom), std::max(b.left, b.right),
            std::max(b.top, b.bottom)};
}

// Holds the instance at a probe position and puts it back.
class Probe {
public:
    // The old position is copied in the initialisers, before the body moves the instance.
    Probe(CInstance* self, float x, float y) : m_self(self), m_x(self->i_x), m_y(self->i_y) { self->SetPosition(x, y); }
    ~Probe() { m_self->SetPosition(m_x, m_y); }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

private:
    CInstance* m_self;
    float m_x, m_y;
};

// With list null the search ends at the first hit, stored in hit; with a list, hits are appended
// and hit stays null.
struct PlaceQuery {
    CInstance* self;
    CInstance* hit;
    CollisionHitList* list;
    int32_t target;
};

// Returning true continues the search and false ends it. The cheap checks come first, and the full
// shape test runs last.
bool InstancePlaceVisitor(CInstance* e, void* user) {
    auto* q = static_cast<PlaceQuery*>(user);
    if (e == q->self || !Collision_TreeEntryLive(e)) return true;
    if (!Collision_TargetMatches(e, q->target, "Not sure if this should happen\n")) return true;
    if (!Collision_Instance(q->self, e, true)) return true;
    if (q->list == nullptr) {
        q->hit = e;
        return false;
    }
    q->list->push_back(e);
    return true;
}

struct FreeQuery {
    CInstance* self;
    bool solidOnly;
    bool free;
};

bool FreeVisitor(CInstance* e, void* user) {
    auto* q = static_cast<FreeQuery*>(user);
    // Self is left out by id here, not by pointer as in InstancePlaceVisitor.
    if (!Collision_TreeEntryLive(e) || e->i_id == q->self->i_id) return true;
    if (q->solidOnly && !e->i_solid) return true;
    if (!Collision_Instance(q->self, e, true)) return true;
    q->free = false;
    return false;
}

bool FreeAt(CInstance* self, float x, float y, bool solidOnly) {
    const bool tree = Collision_TreeFlag() && g_pCollisionTree != nullptr;
    // Done before the probe, so this update does not carry self's entry to the probe position.
    if (tree) CollisionTreeUpdate();
    Probe probe(self, x, y);
    if (tree) {
        // Unlike InstancePlace, this passes true, so self's own entry moves too. It has to happen
        // before the search scope opens, after which moves are only queued.
        if (self->i_bboxdirty) self->ComputeBBox(true);
        FreeQuery q{self, solidOnly, true};
        CollisionTreeSearchScope searching;
        RTree::Search(g_pCollisionTree->m_root, SearchBox(self->i_bbox), nullptr, FreeVisitor, &q);
        return q.free;
    }
    // With no room lists there is nothing to be blocked by, so the place counts as free.
    if (g_pCurrentRoomLists == nullptr) return true;
    for (CInstance* e = g_pCurrentRoomLists->activeFirst; e != nullptr; e = e->m_pNext) {
        // A deactivated instance still in the active list (until the flush)
        // is skipped here as the tree skips it.
        if (e == self || !e->IsLive()) continue;
        if (solidOnly && !e->i_solid) continue;
        if (Collision_Instance(self, e, true)) return false;
    }
    return true;
}

// With all set, any live instance blocks; otherwise only solid ones do.
bool Free(CInstance* self, bool all, float x, float y) { return all ? PlaceEmpty(self, x, y) : PlaceFree(self, x, y); }

// lrint(maximum) steps when above 0, else 1000.
int32_t StepCount(float maximum) { return maximum > 0.0f ? Collision_RoundNearest(maximum) : 1000; }

// A step that leaves the position where it was (far out, or at a coordinate
// that is not a number, which equals nothing) makes every later probe test
// the same place.
bool Unmoved(float nx, float ny, const CInstance* self) {
    // NaN differs from itself under ==, so two NaNs are matched explicitly. Far out, a float
    // swallows the step: 16777216 + 1 is 16777216 again.
    auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    return same(nx, self->i_x) && same(ny, self->i_y);
}

}  // namespace

// With a list the return value is null even when there were hits, so callers must look at the
// list. Without one it returns the first hit found, which need not be the nearest.
CInstance* InstancePlace(CInstance* self, int32_t target, CollisionHitList* list, float x, float y) {
    if (self == nullptr) return nullptr;
    const int32_t choice = CollisionChooseSearch(target, nullptr);
    if (choice == -1) return nullptr;
    if (choice == 1) {
        CollisionTreeUpdate();
        // Declared before the search scope, so it is destroyed after it: the position is put back
        // once the walk is over.
        Probe probe(self, x, y);
        // The probe's box, without moving the instance's own entry.
        if (self->i_bboxdirty) self->ComputeBBox(false);
        PlaceQuery q{self, nullptr, list, target};
        CollisionTreeSearchScope searching;
        RTree::Search(g_pCollisionTree->m_root, SearchBox(self->i_bbox), nullptr, InstancePlaceVisitor, &q);
        return q.hit;
    }
    Probe probe(self, x, y);
    CInstance* hit = nullptr;
    // The list walk's counterpart of InstancePlaceVisitor, with the same meaning of true and
    // false. It does no target check, since the walk is given the target.
    auto consider = [&](CInstance* e) {
        if (e == self || !e->IsLive() || !Collision_Instance(self, e, true)) return true;
        if (list == nullptr) {
            hit = e;
            return false;
        }
        list->push_back(e);
        return true;
    };
    Collision_WalkTarget(target, consider);
    return hit;
}

bool PlaceMeeting(CInstance* self, int32_t target, float x, float y) {
    return InstancePlace(self, target, nullptr, x, y) != nullptr;
}

// A null self is blocked by nothing, so the answer is true.
bool PlaceEmpty(CInstance* self, float x, float y) { return self == nullptr || FreeAt(self, x, y, false); }

bool PlaceFree(CInstance* self, float x, float y) { return self == nullptr || FreeAt(self, x, y, true); }

void MoveSnap(CInstance* self, float hs, float vs) {
    float x = self->i_x, y = self->i_y;
    // Rounded as a float, not through an int: a count of cells beyond the
    // int range (a fine grid, a far position) would saturate and move the
    // instance to another place altogether. An infinite grid leaves its axis
    // alone as one of 0 does (0 cells of it is no number).
    if (hs > 0.0f && hs < INFINITY) x = std::nearbyint(x / hs) * hs;
    // With a grid of 16, y 37 is 2.3125 cells and goes to 32. Halves go to the even cell in the
    // default mode, so 40 (2.5 cells) also gives 32.
    if (vs > 0.0f && vs < INFINITY) y = std::nearbyint(y / vs) * vs;
    self->SetPosition(x, y);
}

void MoveWrapAround(CInstance* self, bool horizontal, bool vertical) {
    float w = 0.0f, h = 0.0f;
    // The scaled sprite size is added to the jump, so the instance travels the room plus its own
    // size; without a sprite it is the room alone.
    if (const CSprite* s = self->i_spriteindex >= 0 ? Sprite_Data(self->i_spriteindex) : nullptr) {
        w = static_cast<float>(s->m_width) * self->i_imagescalex;
        h = static_cast<float>(s->m_height) * self->i_imagescaley;
    }
    const float rw = g_pCurrentRoom != nullptr ? static_cast<float>(g_pCurrentRoom->m_width) : 0.0f;
    const float rh = g_pCurrentRoom != nullptr ? static_cast<float>(g_pCurrentRoom->m_height) : 0.0f;
    if (horizontal) {
        // Wraps only when the instance is moving outwards. In a room 640 wide with a sprite of 32,
        // x -3 going left becomes 669, and x 640 going right becomes -32. At 669 it still moves
        // left, so the second test does not throw it back.
        if (self->i_hspeed < 0.0f && self->i_x < 0.0f) self->SetPosition(self->i_x + w + rw, self->i_y);
        if (self->i_hspeed > 0.0f && self->i_x >= rw) self->SetPosition(self->i_x - w - rw, self->i_y);
    }
    if (vertical) {
        if (self->i_vspeed < 0.0f && self->i_y < 0.0f) self->SetPosition(self->i_x, self->i_y + h + rh);
        if (self->i_vspeed > 0.0f && self->i_y >= rh) self->SetPosition(self->i_x, self->i_y - h - rh);
    }
}

void MoveTowardsPoint(CInstance* self, float x, float y, float speed) {
    // The two components carry the offset to the point, whatever its length. SetSpeed must come
    // last, so that the requested speed replaces that length.
    self->SetHSpeed(x - self->i_x);
    self->SetVSpeed(y - self->i_y);
    self->SetSpeed(speed);
}

void MoveContact(CInstance* self, bool all, float direction, float maximum) {
    // A small positive maximum can round to no steps at all: 0.4 gives 0, and the instance stays
    // put.
    const int32_t n = StepCount(maximum);
    const float c = std::cos(direction * kDegToRad), s = std::sin(direction * kDegToRad);
    // A direction that is not a number leads nowhere.
    if (!std::isfinite(c) || !std::isfinite(s)) return;
    // An instance that is already blocked does not move. From a free start each step is tested
    // before it is taken, so the instance ends on the last free position.
    if (!Free(self, all, self->i_x, self->i_y)) return;
    for (int32_t k = 0; k < n; ++k) {
        // Steps are one pixel long; the sine is subtracted because y grows downwards, so direction
        // 90 goes up.
        const float nx = self->i_x + c, ny = self->i_y - s;
        if (Unmoved(nx, ny, self)) break;
        if (!Free(self, all, nx, ny)) break;
        self->SetPosition(nx, ny);
    }
}

void MoveOutside(CInstance* self, bool all, float direction, float maximum) {
    const int32_t n = StepCount(maximum);
    const float c = std::cos(direction * kDegToRad), s = std::sin(direction * kDegToRad);
    if (!std::isfinite(c) || !std::isfinite(s)) return;
    bool free = Free(self, all, self->i_x, self->i_y);
    for (int32_t k = 0; !free && k < n; ++k) {
        const float nx = self->i_x + c, ny = self->i_y - s;
        if (Unmoved(nx, ny, self)) break;
        // The reverse of MoveContact: the step is taken first and tested afterwards. If no free
        // place turns up within the steps, the instance stays where the last one led.
        self->SetPosition(nx, ny);
        free = Free(self, all, self->i_x, self->i_y);
    }
}

void MoveBounce(CInstance* self, bool advanced, bool all) {
    bool collided = false;
    // Being blocked where it stands counts as a collision, and the probes below start from the
    // previous position, so x and y are read after this step back.
    if (!Free(self, all, self->i_x, self->i_y)) {
        self->SetPosition(self->i_xprevious, self->i_yprevious);
        collided = true;
    }
    const float x = self->i_x, y = self->i_y;
    if (advanced) {
        // Rounds the direction to a multiple of 10: 47 becomes 5 * 10 = 50.
        const float d = static_cast<float>(Collision_RoundNearest(self->i_direction * 0.1f)) * 10.0f;
        const float speed = self->i_speed;
        auto freeToward = [&](float angle) {
            const double r = static_cast<double>(angle * kDegToRad);
            const float px = static_cast<float>(x + std::cos(r) * speed);
            const float py = static_cast<float>(y - std::sin(r) * speed);
            return Free(self, all, px, py);
        };
        float a = d;
        // Turns away in steps of 10 degrees, up to 350, until a move of one speed length is free.
        // The loop below does the same the other way; d itself is not tried.
        for (int k = 0; k < 35; ++k) {
            a -= 10.0f;
            if (freeToward(a)) break;
            collided = true;
        }
        float b = d;
        for (int k = 0; k < 35; ++k) {
            b += 10.0f;
            if (freeToward(b)) break;
            collided = true;
        }
        // The free angles a and b lie along the surface, and this mirrors d in it. Falling at 320
        // onto a floor with 180 and 360 free gives 180 - 320 + 180 + 360 = 400, the same heading
        // as 40.
        if (collided) self->SetDirection(180.0f - d + a + b);
        return;
    }
    const float hs = self->i_hspeed, vs = self->i_vspeed;
    const bool h = Free(self, all, x + hs, y);
    const bool v = Free(self, all, x, y + vs);
    const bool hv = Free(self, all, x + hs, y + vs);
    // Both components turn when each axis is blocked, or when each is free alone and only the
    // diagonal is blocked, as at an outer corner. Otherwise just the blocked axis turns.
    if ((!h && !v) || (h && v && !hv)) {
        self->SetHSpeed(-hs);
        self->SetVSpeed(-vs);
    } else if (!h) {
        self->SetHSpeed(-hs);
    } else if (!v) {
        self->SetVSpeed(-vs);
    }
}
