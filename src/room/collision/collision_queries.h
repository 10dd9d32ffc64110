// Which instances of the current room meet a point, a rectangle, an
// ellipse or a segment. Targets: -3 every instance (the room's active list),
// 100000 and above one instance id, 0 .. 99999 an object with its
// descendants; anything else finds nothing. Marked and deactivated
// instances never count, nor the caller when notme is set. Rectangles and
// segments go through the collision tree when it is in use and the target
// large enough; the other shapes walk the lists.
#pragma once
#include <cstdint>
#include <vector>

class CInstance;
class CObject;

// The hits of a _list query, in the order found.
using CollisionHitList = std::vector<CInstance*>;

// Without a list: the first hit or null. With one: every hit appended, null.
CInstance* CollisionPoint(CInstance* self, int32_t target, bool precise, bool notme, CollisionHitList* list, float x,
                          float y);
CInstance* CollisionRectangle(CInstance* self, int32_t target, bool precise, bool notme, CollisionHitList* list,
                              float x1, float y1, float x2, float y2);
// The ellipse inscribed in the rectangle of the two corners.
CInstance* CollisionEllipse(CInstance* self, int32_t target, bool precise, bool notme, CollisionHitList* list,
                            float x1, float y1, float x2, float y2);
CInstance* CollisionLine(CInstance* self, int32_t target, bool precise, bool notme, CollisionHitList* list,
                         float x1, float y1, float x2, float y2);
// Precise point test, no caller.
CInstance* InstancePosition(int32_t target, CollisionHitList* list, float x, float y);
// Live instances of the target; an object also counts the instances changed
// into exactly that object during the current pass.
int32_t InstanceNumber(int32_t target);
// By squared distance from the instance's position; the first met wins ties.
CInstance* InstanceNearest(int32_t target, float x, float y);
CInstance* InstanceFurthest(int32_t target, float x, float y);

// 1 search the tree, 2 walk the lists, -1 no such object (`object` gets the
// object of an object target).
int32_t CollisionChooseSearch(int32_t target, CObject** object);
// Whether an instance of the target contains the point (precise test),
// through the lists.
bool PositionMeeting(int32_t target, float x, float y);
// The same through the tree, at whole pixels.
bool PositionMeetingTree(int32_t target, int32_t x, int32_t y);

// Whether an instance found in the tree matches a target (-3 all, an object
// with descendants, an id). Other negative targets match nothing, after
// writing `oddTargetLine` (when given) to the debug console.
bool Collision_TargetMatches(CInstance* instance, int32_t target, const char* oddTargetLine);
// Whether a tree entry stands for a live instance whose object keeps
// collisions on.
bool Collision_TreeEntryLive(CInstance* instance);
