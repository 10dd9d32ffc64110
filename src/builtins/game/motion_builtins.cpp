// The motion built-ins of the calling instance: random free places, place
// tests, snapping, contact, outside and bounce moves, wrapping, motion and
// distances. The moves themselves are the placement commands.
#include <algorithm>
#include <cmath>

#include "value/abi/builtin_result.h"
#include "builtins/game/collision_builtins.h"
#include "foundation/random.h"
#include "room/collision/collision_shapes.h"
#include "room/collision/placement.h"
#include "room/room.h"
#include "sprite/sprite.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"
#include "world/instance/instance.h"
#include "world/instance/instance_iterator.h"

namespace {

// Moves, tests and measures the calling instance for scripts. Arguments are converted first, then
// the handler calls a placement command or the instance's own setters; the moving handlers do
// nothing when there is no calling instance. Random placement, wrapping, the snap test and the
// distances are worked out here, using the current room's size and the instance's bounding box.
// That box is recomputed lazily, so the code here reads it through FreshBox.
void SetBool(RValue& result, bool b) { Result_SetNumber(result, b ? 1.0 : 0.0); }

// Recomputes the box only when it is marked dirty. The reference points at the instance's own box,
// not a copy, so take what is needed from it before moving the instance.
const InstanceBBox& FreshBox(CInstance* i) {
    if (i->i_bboxdirty) i->ComputeBBox(true);
    return i->i_bbox;
}

// A draw from 0 up to |range| excluded; a range of 0 has the one value 0.
int64_t Draw(int64_t range) {
    if (range == 0) return 0;
    // The range can be negative, when the instance's box is larger than the room, and is 64 bits
    // wide, so it is clamped before the cast. The lower limit is -INT32_MAX rather than INT32_MIN
    // so that its magnitude also fits an int32.
    const int32_t bound = static_cast<int32_t>(std::clamp<int64_t>(range, -INT32_MAX, INT32_MAX));
    return Random_NextInt(bound);
}

// Rounds down to a multiple of snap, also below zero: with snap 16, 37 gives 2 * 16 = 32 and -5
// gives -1 * 16 = -16. A snap of 0 or less turns snapping off, which also avoids the division by
// zero. The product is formed in 64 bits.
int64_t Snap(int64_t v, int32_t snap) {
    if (snap <= 0) return v;
    return static_cast<int64_t>(Collision_Floor(std::floor(static_cast<float>(v) / static_cast<float>(snap)))) * snap;
}

// Gap between two bounding boxes, 0 when they touch or overlap. An instance that does not count,
// including self, gets 1000000, the same value F_DistanceToObject starts from, so it never lowers
// the minimum.
float BBoxDistance(CInstance* other, CInstance* self) {
    if (other == nullptr || other == self || other->i_marked || other->i_deactivated) return 1000000.0f;
    const InstanceBBox& a = FreshBox(other);
    const InstanceBBox& b = FreshBox(self);
    int64_t dx = 0, dy = 0;
    // An axis on which the boxes overlap keeps 0. With a.right 10 and b.left 15, dx is -5; the
    // sign vanishes in the squaring. A dy of 12 beside it gives sqrt(25 + 144) = 13. Widening
    // first keeps the subtraction from overflowing an int.
    if (a.right < b.left) dx = static_cast<int64_t>(a.right) - b.left;
    else if (a.left > b.right) dx = static_cast<int64_t>(a.left) - b.right;
    if (a.bottom < b.top) dy = static_cast<int64_t>(a.bottom) - b.top;
    else if (a.top > b.bottom) dy = static_cast<int64_t>(a.top) - b.bottom;
    const float fx = static_cast<float>(dx), fy = static_cast<float>(dy);
    return std::sqrt(fx * fx + fy * fy);
}

}  // namespace

void F_MoveRandom(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    if (self == nullptr) return;
    const float w = g_pCurrentRoom != nullptr ? static_cast<float>(g_pCurrentRoom->m_width) : 0.0f;
    const float h = g_pCurrentRoom != nullptr ? static_cast<float>(g_pCurrentRoom->m_height) : 0.0f;
    // Default range for an instance with neither sprite nor mask: its position may be anywhere in
    // the room. Without a current room both sizes are 0, so the only draw is 0.
    int64_t left = 0, right = static_cast<int64_t>(w), top = 0, bottom = static_cast<int64_t>(h);
    if (Sprite_Exists(self->i_spriteindex) || Sprite_Exists(self->i_maskindex)) {
        const InstanceBBox& b = FreshBox(self);
        // Shifts the range so that the box, not the position, stays in the room. At x 100 with a
        // box from 84 to 115 in a room 640 wide, left is 16 and right is 640 + 100 - 115 = 625.
        // The draw excludes 625, so the last x is 624, where the box ends at 639.
        left = Collision_RoundNearest(self->i_x - static_cast<float>(b.left));
        right = Collision_RoundNearest(w + self->i_x - static_cast<float>(b.right));
        top = Collision_RoundNearest(self->i_y - static_cast<float>(b.top));
        bottom = Collision_RoundNearest(h + self->i_y - static_cast<float>(b.bottom));
    }
    const int32_t hsnap = ZRGetInt32(args, 0), vsnap = ZRGetInt32(args, 1);
    const int64_t rangeX = right - left, rangeY = bottom - top;
    // Gives up after 100 tries and leaves the instance where it was.
    for (int tries = 0; tries < 100; ++tries) {
        const int64_t rx = Draw(rangeX);
        const int64_t ry = Draw(rangeY);
        // Snapping comes after the offset is added, so grid lines count from the room's origin and
        // not from left: 16 + 40 = 56 with a snap of 32 becomes 32.
        const int64_t x = Snap(left + rx, hsnap), y = Snap(top + ry, vsnap);
        if (PlaceFree(self, static_cast<float>(x), static_cast<float>(y))) {
            self->SetPosition(static_cast<float>(x), static_cast<float>(y));
            return;
        }
    }
}

void F_PlaceFree(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const float x = ZRGetFloat(args, 0), y = ZRGetFloat(args, 1);
    SetBool(result, PlaceFree(self, x, y));
}

void F_PlaceEmpty(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const float x = ZRGetFloat(args, 0), y = ZRGetFloat(args, 1);
    SetBool(result, PlaceEmpty(self, x, y));
}

void F_PlaceMeeting(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    int32_t target = ZRGetInt32(args, 2);
    // Replaces self and other with instance ids before the noone test and the placement query see
    // the target.
    if (self != nullptr && target == TARGET_SELF) target = self->i_id;
    if (other != nullptr && target == TARGET_OTHER) target = other->i_id;
    if (target == TARGET_NOONE) {
        SetBool(result, false);
        return;
    }
    const float x = ZRGetFloat(args, 0), y = ZRGetFloat(args, 1);
    SetBool(result, self != nullptr && PlaceMeeting(self, target, x, y));
}

void F_PlaceSnapped(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    // The answer starts as 0, so both early returns below report not snapped.
    Result_SetNumber(result, 0.0);
    const double hs = ZRGetReal(args, 0), vs = ZRGetReal(args, 1);
    if (self == nullptr) return;
    // Compares v with its nearest multiple of snap. For snap 16, 47.9995 is 0.0005 from 48 and
    // counts as snapped, while 47.9 is 0.1 away and does not. The negated < makes a NaN count as
    // off, and a snap of 0 or less accepts any position on that axis.
    auto off = [](double v, double snap) { return snap > 0.0 && !(std::fabs(v - std::nearbyint(v / snap) * snap) < 0.001); };
    if (off(self->i_x, hs) || off(self->i_y, vs)) return;
    Result_SetNumber(result, 1.0);
}

void F_MoveSnap(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const float hs = ZRGetFloat(args, 0), vs = ZRGetFloat(args, 1);
    if (self != nullptr) MoveSnap(self, hs, vs);
}

void F_MoveTowardsPoint(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const float x = ZRGetFloat(args, 0), y = ZRGetFloat(args, 1), speed = ZRGetFloat(args, 2);
    if (self != nullptr) MoveTowardsPoint(self, x, y, speed);
}

void F_MoveContact(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const float direction = ZRGetFloat(args, 0);
    if (self == nullptr) return;
    // The current place decides the move: if it is free, go toward contact, otherwise move out of
    // what is overlapped. Both get -1 where the sibling built-ins pass the script's maximum.
    if (PlaceFree(self, self->i_x, self->i_y)) {
        MoveContact(self, false, direction, -1.0f);
    } else {
        MoveOutside(self, false, direction, -1.0f);
    }
}

void F_MoveContactSolid(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const float direction = ZRGetFloat(args, 0), maximum = ZRGetFloat(args, 1);
    // Passes false for the flag where F_MoveContactAll passes true; the outside and bounce pairs
    // below differ in the same way.
    if (self != nullptr) MoveContact(self, false, direction, maximum);
}

void F_MoveContactAll(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const float direction = ZRGetFloat(args, 0), maximum = ZRGetFloat(args, 1);
    if (self != nullptr) MoveContact(self, true, direction, maximum);
}

void F_MoveOutsideSolid(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const float direction = ZRGetFloat(args, 0), maximum = ZRGetFloat(args, 1);
    if (self != nullptr) MoveOutside(self, false, direction, maximum);
}

void F_MoveOutsideAll(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const float direction = ZRGetFloat(args, 0), maximum = ZRGetFloat(args, 1);
    if (self != nullptr) MoveOutside(self, true, direction, maximum);
}

void F_MoveBounce(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const bool advanced = ZRGetBool(args, 0);
    if (self != nullptr) MoveBounce(self, advanced, false);
}

void F_MoveBounceAll(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const bool advanced = ZRGetBool(args, 0);
    if (self != nullptr) MoveBounce(self, advanced, true);
}

void F_MoveWrap(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const bool horizontal = ZRGetBool(args, 0), vertical = ZRGetBool(args, 1);
    const float margin = ZRGetFloat(args, 2);
    if (self == nullptr) return;
    const float w = g_pCurrentRoom != nullptr ? static_cast<float>(g_pCurrentRoom->m_width) : 0.0f;
    const float h = g_pCurrentRoom != nullptr ? static_cast<float>(g_pCurrentRoom->m_height) : 0.0f;
    if (horizontal) {
        // Jumps by the room width plus both margins. With width 640 and margin 16, x -17 becomes
        // -17 + 32 + 640 = 655, still within 656, so the next test does not send it back. A
        // position exactly on the margin stays, and each test shifts by one span at most.
        if (self->i_x < -margin) self->SetPosition(self->i_x + 2.0f * margin + w, self->i_y);
        if (self->i_x > w + margin) self->SetPosition(self->i_x - 2.0f * margin - w, self->i_y);
    }
    if (vertical) {
        // Reads i_x again, so a horizontal wrap made just above is kept.
        if (self->i_y < -margin) self->SetPosition(self->i_x, self->i_y + 2.0f * margin + h);
        if (self->i_y > h + margin) self->SetPosition(self->i_x, self->i_y - 2.0f * margin - h);
    }
}

void F_MotionSet(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const float direction = ZRGetFloat(args, 0), speed = ZRGetFloat(args, 1);
    if (self == nullptr) return;
    self->SetDirection(direction);
    self->SetSpeed(speed);
}

void F_MotionAdd(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const float direction = ZRGetFloat(args, 0), speed = ZRGetFloat(args, 1);
    if (self != nullptr) self->AddMotion(direction, speed);
}

void F_DistanceToPoint(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const double x = ZRGetReal(args, 0), y = ZRGetReal(args, 1);
    // Returns with result unwritten when there is no calling instance.
    if (self == nullptr) return;
    const InstanceBBox& b = FreshBox(self);
    // Signed gap to the nearer edge, 0 between the edges: for a box from 10 to 20, x 25 gives 5, x
    // 7 gives -3 and x 15 gives 0.
    const double dx = x < b.left ? x - b.left : (x > b.right ? x - b.right : 0.0);
    const double dy = y < b.top ? y - b.top : (y > b.bottom ? y - b.bottom : 0.0);
    Result_SetNumber(result, std::sqrt(dx * dx + dy * dy));
}

void F_DistanceToObject(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    const int32_t target = ZRGetInt32(args, 0);
    // Also the answer when nothing matches the target or there is no calling instance. Real
    // distances above it are capped to it by the minimum.
    float best = 1000000.0f;
    if (self != nullptr) {
        CInstanceIterator it;
        it.Init(target, self, other, false);
        for (CInstance* i; (i = it.Current()) != nullptr; it.Next()) {
            if (i->i_marked || i->i_deactivated) continue;
            best = std::min(best, BBoxDistance(i, self));
        }
    }
    Result_SetNumber(result, best);
}
