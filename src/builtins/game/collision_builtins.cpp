// Collision and position queries: one instance id (or noone) or, for the
// _list forms, every match appended to a ds_list, optionally nearest first.
#include <algorithm>
#include <cmath>

#include "value/abi/builtin_result.h"
#include "builtins/game/collision_builtins.h"
#include "builtins/instance/instance_commands.h"
#include "room/collision/collision_queries.h"
#include "room/collision/collision_shapes.h"
#include "room/collision/placement.h"
#include "value/ds/ds_list.h"
#include "value/ds/ds_pool.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"
#include "world/instance/instance.h"
#include "world/instance/instance_iterator.h"

namespace {

// Turns script arguments into calls on the collision and placement queries and writes the answer
// into result. Single forms pass no hit list and answer with the found instance's id, or
// TARGET_NOONE. List forms look up the ds_list first and return with result unwritten when there
// is none; otherwise they collect hits in a local CollisionHitList, answer with its size and
// append the ids through FillCollisionList. Rectangle, ellipse and line share two helpers that
// take the query as a function pointer, and the circle forms run the ellipse query on a box built
// from the radius.
void SetId(RValue& result, const CInstance* found) { Result_SetNumber(result, found != nullptr ? found->i_id : TARGET_NOONE); }

// One sort entry: the id is copied out beside its distance, so sorting does not go back to the
// instances.
struct DistancePair {
    int32_t id;
    // Squared distance. No root is taken because squaring keeps the order of distances, which is
    // all the sort needs.
    float distance;
};

// Ascending, distances that are not numbers last: a strict weak order
// whatever the positions hold.
bool Nearer(const DistancePair& a, const DistancePair& b) {
    // Only a NaN differs from itself. A plain < would make a NaN tie with every number while those
    // numbers still differ among themselves, and std::sort requires ties to be consistent. With
    // these two tests NaNs tie only with each other.
    if (a.distance != a.distance) return false;
    if (b.distance != b.distance) return true;
    return a.distance < b.distance;
}

void AppendId(CDS_List* list, int32_t id) {
    RValue v{};
    v.kind = KIND_REAL;
    v.val = id;
    list->Add(&v);
}

// Adds to whatever the list already holds, since nothing is cleared here. With ordered false the
// ids go in as the query reported them, and x and y are not used.
void FillCollisionList(const CollisionHitList& found, CDS_List* list, bool ordered, float x, float y) {
    if (found.empty()) return;
    if (!ordered) {
        for (CInstance* i : found) AppendId(list, i->i_id);
        return;
    }
    std::vector<DistancePair> pairs;
    pairs.reserve(found.size());
    for (CInstance* i : found) {
        // Measured to the instance's position, not to its bounding box or the point of contact, so
        // a large instance covering (x, y) can sort behind a small one. From (10, 20) an instance
        // at (13, 24) gets 9 + 16 = 25.
        const float dx = i->i_x - x, dy = i->i_y - y;
        pairs.push_back({i->i_id, dx * dx + dy * dy});
    }
    // std::sort is not stable, so instances at equal distance may come out in either order.
    std::sort(pairs.begin(), pairs.end(), Nearer);
    for (const DistancePair& p : pairs) AppendId(list, p.id);
}

using ShapeQuery = CInstance* (*)(CInstance*, int32_t, bool, bool, CollisionHitList*, float, float, float, float);

// x1, y1, x2, y2, target, precise, notme.
void RectangleShapeQuery(RValue& result, CInstance* self, RValue* args, ShapeQuery query) {
    // The first four arguments are passed on as given: the corners are not put in order here.
    const float x1 = ZRGetFloat(args, 0), y1 = ZRGetFloat(args, 1), x2 = ZRGetFloat(args, 2), y2 = ZRGetFloat(args, 3);
    const int32_t target = ZRGetInt32(args, 4);
    const bool precise = ZRGetBool(args, 5), notme = ZRGetBool(args, 6);
    SetId(result, query(self, target, precise, notme, nullptr, x1, y1, x2, y2));
}

// The same with list and ordered (arguments 7 and 8); ordered from (rx, ry)
// worked out from the corners.
void RectangleShapeListQuery(RValue& result, CInstance* self, RValue* args, ShapeQuery query, bool fromCentre) {
    // Checked before anything else is read or searched: an unknown list index means no query is
    // run.
    CDS_List* list = DsListFromIndex(ZRGetInt32(args, 7));
    if (list == nullptr) return;
    const bool ordered = ZRGetBool(args, 8);
    const float x1 = ZRGetFloat(args, 0), y1 = ZRGetFloat(args, 1), x2 = ZRGetFloat(args, 2), y2 = ZRGetFloat(args, 3);
    CollisionHitList found;
    const int32_t target = ZRGetInt32(args, 4);
    const bool precise = ZRGetBool(args, 5), notme = ZRGetBool(args, 6);
    // The returned instance is ignored. In the list form the hits come back through found.
    query(self, target, precise, notme, &found, x1, y1, x2, y2);
    // Counts this query's hits, not the length of the ds_list, which may have held entries before
    // the call.
    Result_SetNumber(result, static_cast<double>(found.size()));
    // Corners (10, 20) and (30, 60) give the centre (20, 40), whichever corner comes first.
    // Without fromCentre the first point (10, 20) is used, as the line form wants.
    const float rx = fromCentre ? (x1 + x2) / 2.0f : x1, ry = fromCentre ? (y1 + y2) / 2.0f : y1;
    FillCollisionList(found, list, ordered, rx, ry);
}

// Whether a coordinate truncates to an int pixel: one that is not a number
// or lies beyond the int range (which would wrap onto another pixel, 2^32 onto
// 0) meets nothing on the tree, as on the lists.
bool HasIntPixel(const RValue& v) {
    // Both bounds are exclusive and allow a fraction past the int range, because truncation goes
    // toward zero: 2147483647.9 still becomes 2147483647, while 2147483648.0 does not fit. val is
    // examined only for a real; values of other kinds pass without a range test.
    return (v.kind & KIND_MASK) != KIND_REAL || (v.val > -2147483649.0 && v.val < 2147483648.0);
}

// Gives the point query the parameter list of ShapeQuery. The last two coordinates are unnamed and
// ignored, so the caller simply repeats the point.
CInstance* PointQuery(CInstance* self, int32_t target, bool precise, bool notme, CollisionHitList* list, float x,
                      float y, float, float) {
    return CollisionPoint(self, target, precise, notme, list, x, y);
}

}  // namespace

void F_CollisionPoint(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const float x = ZRGetFloat(args, 0), y = ZRGetFloat(args, 1);
    const int32_t target = ZRGetInt32(args, 2);
    const bool precise = ZRGetBool(args, 3), notme = ZRGetBool(args, 4);
    SetId(result, CollisionPoint(self, target, precise, notme, nullptr, x, y));
}

// Arguments are x, y, target, precise, notme, list, ordered. The point itself is the origin for
// nearest-first order.
void F_CollisionPointList(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CDS_List* list = DsListFromIndex(ZRGetInt32(args, 5));
    if (list == nullptr) return;
    const bool ordered = ZRGetBool(args, 6);
    const float x = ZRGetFloat(args, 0), y = ZRGetFloat(args, 1);
    CollisionHitList found;
    const int32_t target = ZRGetInt32(args, 2);
    const bool precise = ZRGetBool(args, 3), notme = ZRGetBool(args, 4);
    PointQuery(self, target, precise, notme, &found, x, y, x, y);
    Result_SetNumber(result, static_cast<double>(found.size()));
    FillCollisionList(found, list, ordered, x, y);
}

void F_CollisionRectangle(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    RectangleShapeQuery(result, self, args, CollisionRectangle);
}

void F_CollisionRectangleList(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    // Nearest first is measured from the rectangle's centre.
    RectangleShapeListQuery(result, self, args, CollisionRectangle, true);
}

void F_CollisionEllipse(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    RectangleShapeQuery(result, self, args, CollisionEllipse);
}

void F_CollisionEllipseList(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    RectangleShapeListQuery(result, self, args, CollisionEllipse, true);
}

void F_CollisionLine(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    RectangleShapeQuery(result, self, args, CollisionLine);
}

void F_CollisionLineList(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    // A line is ordered from its first point rather than its middle, so hits run outward from
    // where the line starts.
    RectangleShapeListQuery(result, self, args, CollisionLine, false);
}

void F_CollisionCircle(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const float x = ZRGetFloat(args, 0), y = ZRGetFloat(args, 1), r = ZRGetFloat(args, 2);
    const int32_t target = ZRGetInt32(args, 3);
    const bool precise = ZRGetBool(args, 4), notme = ZRGetBool(args, 5);
    // The circle is the ellipse of a square box around the centre: (10, 20) with radius 5 gives
    // corners (5, 15) and (15, 25).
    SetId(result, CollisionEllipse(self, target, precise, notme, nullptr, x - r, y - r, x + r, y + r));
}

void F_CollisionCircleList(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CDS_List* list = DsListFromIndex(ZRGetInt32(args, 6));
    if (list == nullptr) return;
    const bool ordered = ZRGetBool(args, 7);
    const float x = ZRGetFloat(args, 0), y = ZRGetFloat(args, 1), r = ZRGetFloat(args, 2);
    CollisionHitList found;
    const int32_t target = ZRGetInt32(args, 3);
    const bool precise = ZRGetBool(args, 4), notme = ZRGetBool(args, 5);
    CollisionEllipse(self, target, precise, notme, &found, x - r, y - r, x + r, y + r);
    Result_SetNumber(result, static_cast<double>(found.size()));
    // The centre is taken straight from the arguments, so it need not be worked out again from the
    // box corners.
    FillCollisionList(found, list, ordered, x, y);
}

void F_InstancePosition(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const float x = ZRGetFloat(args, 0), y = ZRGetFloat(args, 1);
    // The calling instance is not handed to the query, so unlike the collision forms there is no
    // notme choice.
    SetId(result, InstancePosition(ZRGetInt32(args, 2), nullptr, x, y));
}

void F_InstancePositionList(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    CDS_List* list = DsListFromIndex(ZRGetInt32(args, 3));
    if (list == nullptr) return;
    const bool ordered = ZRGetBool(args, 4);
    const float x = ZRGetFloat(args, 0), y = ZRGetFloat(args, 1);
    CollisionHitList found;
    InstancePosition(ZRGetInt32(args, 2), &found, x, y);
    Result_SetNumber(result, static_cast<double>(found.size()));
    FillCollisionList(found, list, ordered, x, y);
}

void F_InstanceNearest(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const float x = ZRGetFloat(args, 0), y = ZRGetFloat(args, 1);
    SetId(result, InstanceNearest(ZRGetInt32(args, 2), x, y));
}

void F_InstanceFurthest(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const float x = ZRGetFloat(args, 0), y = ZRGetFloat(args, 1);
    SetId(result, InstanceFurthest(ZRGetInt32(args, 2), x, y));
}

void F_InstancePlace(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const float x = ZRGetFloat(args, 0), y = ZRGetFloat(args, 1);
    const int32_t target = ZRGetInt32(args, 2);
    // Placement tests the caller itself at (x, y), so without a calling instance the answer is
    // TARGET_NOONE.
    SetId(result, self != nullptr ? InstancePlace(self, target, nullptr, x, y) : nullptr);
}

void F_InstancePlaceList(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CDS_List* list = DsListFromIndex(ZRGetInt32(args, 3));
    if (list == nullptr) return;
    const bool ordered = ZRGetBool(args, 4);
    const float x = ZRGetFloat(args, 0), y = ZRGetFloat(args, 1);
    CollisionHitList found;
    const int32_t target = ZRGetInt32(args, 2);
    // Without a calling instance found stays empty: the result is 0 and the ds_list keeps its
    // contents.
    if (self != nullptr) InstancePlace(self, target, &found, x, y);
    Result_SetNumber(result, static_cast<double>(found.size()));
    FillCollisionList(found, list, ordered, x, y);
}

void F_PositionEmpty(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const float x = ZRGetFloat(args, 0), y = ZRGetFloat(args, 1);
    // The inverse of a meeting test against every target: 1 when nothing is met, 0 otherwise.
    Result_SetNumber(result, PositionMeeting(TARGET_ALL, x, y) ? 0.0 : 1.0);
}

void F_PositionMeeting(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    int32_t target = ZRGetInt32(args, 2);
    Result_SetNumber(result, 0.0, KIND_BOOL);
    // The searches below receive only a target and no instances, so self and other must be turned
    // into instance ids here. When the matching instance is null the target is left as it was.
    if (self != nullptr && target == TARGET_SELF) target = self->i_id;
    if (other != nullptr && target == TARGET_OTHER) target = other->i_id;
    // Picks the search: 2 uses the exact float position, 1 uses the tree with integer coordinates,
    // and any other value leaves hit false.
    const int32_t choice = CollisionChooseSearch(target, nullptr);
    bool hit = false;
    if (choice == 2) {
        const float x = ZRGetFloat(args, 0), y = ZRGetFloat(args, 1);
        hit = PositionMeeting(target, x, y);
    } else if (choice == 1 && HasIntPixel(args[0]) && HasIntPixel(args[1])) {
        // The tree is searched at whole pixels.
        const int32_t x = ZRGetInt32(args, 0), y = ZRGetInt32(args, 1);
        // Coordinates of 10.7 and 20.2 are looked up here as pixel (10, 20), whereas the other
        // branch would test the fractions too.
        hit = PositionMeetingTree(target, x, y);
    }
    Result_SetNumber(result, hit ? 1.0 : 0.0, KIND_BOOL);
}

// Acts on the room only; the result parameter is unnamed and never written.
void F_PositionDestroy(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const float x = ZRGetFloat(args, 0), y = ZRGetFloat(args, 1);
    PositionDestroy(x, y);
}

void F_PositionChange(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const float x = ZRGetFloat(args, 0), y = ZRGetFloat(args, 1);
    const int32_t object = ZRGetInt32(args, 2);
    // Arguments are x, y, object, run events, but PositionChange takes the object and the flag
    // ahead of the coordinates.
    const bool runEvents = ZRGetBool(args, 3);
    PositionChange(object, runEvents, x, y);
}
