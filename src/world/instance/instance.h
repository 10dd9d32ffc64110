// One live instance of an object type: identity, sprite and image state,
// position and motion, bounding box, alarms, path and timeline state, depth,
// flags, and its links in its object's lists, the room's depth-ordered list
// and the collision tree. It is a script object, so game code can give it
// variables of its own.
#pragma once
#include <cstdint>

#include "value/chash.h"
#include "world/instance/instance_links.h"
#include "value/script_object.h"

class CCode;
class CObject;
class CSkeletonInstance;

constexpr int32_t INSTANCE_ALARM_COUNT = 12;
// Ids at and above this address single instances.
constexpr int32_t INSTANCE_ID_BASE = 100000;

struct InstanceBBox {
    int32_t left, top, right, bottom;  // room pixels, right and bottom inclusive
};

// An instance's rotated rectangle: corners in outline order (top-left,
// top-right, bottom-right, bottom-left in sprite space), whole-pixel values.
struct OrientedBox {
    double x[4], y[4];
};

// Intrusive link by which the collision tree keeps lists of instances to
// refresh; self-linked while in no list (list null).
struct InstanceListLink {
    InstanceListLink* next;
    InstanceListLink* prev;
    void* list;
    CInstance* owner;
};

// Code may run with a script object as its self or other that is no
// instance: the global object (global initialisation) or a struct. Whatever
// acts on the calling instance sees none then.
class CInstance;
inline CInstance* Instance_OrNull(CInstance* self);
inline const CInstance* Instance_OrNull(const CInstance* self);

class CInstance : public ZRObjectBase {
public:
    // Joins the object's instance lists when `link` is set. Enters neither the
    // instance-id table nor a room list; the room does that.
    CInstance(int32_t id, int32_t objectIndex, bool link, float x, float y);
    ~CInstance() override;
    // Records of deleted instances are kept for new ones (a bounded number):
    // a saved game's load makes as many as it deletes.
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size);

    void SetId(int32_t id, bool move);

    void SetObjectIndex(int32_t objectIndex, bool link);
    void ChangeObject(int32_t objectIndex);
    void ApplyObjectChange();
    void SetDeactivated(bool flag);
    // Neither destroyed nor deactivated: what every walk of a target gives.
    bool IsLive() const { return !i_marked && !i_deactivated; }
    void Copy(CInstance* source, bool link);

    void SetPosition(float x, float y);
    void SetImageXScale(float v);
    void SetImageYScale(float v);
    void SetImageAngle(float v);
    void SetMaskIndex(int32_t index);
    void SetSpriteIndex(int32_t index);

    void SetDirection(float v);
    void SetSpeed(float v);
    void SetHSpeed(float v);
    void SetVSpeed(float v);
    void ComputeSpeedDirection();
    void ComputeHVSpeed();

    int32_t GetAlarm(int32_t index) const;
    void SetAlarm(int32_t index, int32_t value);

    void SetPathPosition(float v);
    void SetPathPositionPrevious(float v);
    void SetPathSpeed(float v) { i_pathspeed = v; }

    // Per-step motion: friction and gravity on the speed, a vector added to
    // the motion, and following a path (true from AdvancePath when the end
    // of the path was reached this step with a path speed other than 0).
    void ApplyFrictionGravity();
    void AddMotion(float direction, float length);
    void StartPath(int32_t path, bool relative, int32_t endAction, float speed, float scale, float orientation);
    bool AdvancePath();

    // A body in the current room's physics world when the object uses
    // physics, the sprite exists and the room has a world.
    void CreatePhysicsBody();
    void RebuildPhysicsBody();

    int32_t GetImageNumber();
    // The skeleton, made on first use when the sprite is a skeleton's (asked
    // for both instances of every collision test, so the common answer, none
    // while no skeleton sprite exists, is found here).
    CSkeletonInstance* GetSkeleton() {
        return m_pSkeleton != nullptr || !g_SkeletonSpriteMade ? m_pSkeleton : MakeSkeleton();
    }
    CSkeletonInstance* MakeSkeleton();

    // The bounding box is stale: set the flag and tell the collision tree.
    void MarkDirty();

    // Geometry and shape tests (the collision code defines them). The box
    // is recomputed from the mask sprite (or the skeleton); with the tree
    // flag the instance's collision-tree entry follows it.
    void ComputeBBox(bool tree);
    OrientedBox ComputeOrientedBox();
    bool ContainsPoint(bool precise, float x, float y);
    bool IntersectsRectangle(bool precise, float x1, float y1, float x2, float y2);
    bool IntersectsEllipse(bool precise, float x1, float y1, float x2, float y2);
    bool IntersectsLine(bool precise, float x1, float y1, float x2, float y2);
    bool CollideSkeleton(CInstance* other, bool precise);

    // Set only while a room's instances leave the instance-id table in bulk
    // (id_table_leave.h): where the instance is in its list, from 1.
    int32_t i_idtableslot = 0;
    bool i_bboxdirty = false;
    bool i_visible = false;
    bool i_solid = false;
    bool i_persistent = false;
    bool i_marked = false;
    bool i_deactivated = false;
    bool i_destroyed = false;
    bool i_carried = false;
    bool i_created = false;
    // Which of the pending-change lists (change_lists.h) hold this instance,
    // so that adding to one needs no search; owned by those lists.
    uint8_t i_changelists = 0;
    // Which collision lists (bit per link slot) hold this instance, so that
    // leaving them reads no link; owned by those lists.
    uint8_t i_collisionlists = 0;
    bool i_onlayer = false;
    CInstance* m_pNext = nullptr;  // room list links, owned by the room
    int32_t i_id = 0;
    int32_t i_objindex = 0;
    // (The flags above, the next link and the id share one cache line of a
    // record, so that the walks over a room's instances read one line each.)
    CInstance* m_pPrev = nullptr;
    CObject* m_pObject = nullptr;
    CObject* m_pOldObject = nullptr;
    void* m_pPhysicsBody = nullptr;
    CSkeletonInstance* m_pSkeleton = nullptr;
    // Membership in the collision tree: the generation of the tree that
    // takes this instance's entries (0: none; instances outside a room
    // never get one); i_treeentry: whether it has an entry now.
    uint32_t i_treegeneration = 0;
    bool i_treeentry = false;
    bool i_undestroyedlisted = false;  // among its room's undestroyed entries
    // In its room's deactivated list rather than its active list. Which list
    // holds it is not what i_deactivated says: the flag changes at once and
    // the step's flush moves the instance later. Owned by the room.
    bool i_deactivatedlisted = false;
    int32_t i_layer = -1;
    float i_sortdepth = 0.0f;
    // (Everything above, with the script-object header, is what a record's
    // deletion reads: it stays together at the front of the record so that
    // deleting touches few cache lines.)
    int64_t i_creationpass = 0;
    int32_t i_spriteindex = -1;
    float i_imageindex = 0.0f;
    float i_imagespeed = 1.0f;
    float i_imagescalex = 1.0f;
    float i_imagescaley = 1.0f;
    float i_imageangle = 0.0f;
    float i_imagealpha = 1.0f;
    uint32_t i_imageblend = 0xFFFFFF;
    int32_t i_maskindex = -1;
    bool i_precise = false;
    float i_x = 0.0f, i_y = 0.0f;
    float i_xstart = 0.0f, i_ystart = 0.0f;
    float i_xprevious = 0.0f, i_yprevious = 0.0f;
    float i_direction = 0.0f;
    float i_speed = 0.0f;
    float i_friction = 0.0f;
    float i_gravitydir = 270.0f;
    float i_gravity = 0.0f;
    float i_hspeed = 0.0f, i_vspeed = 0.0f;
    InstanceBBox i_bbox{0, 0, 0, 0};
    int32_t i_timer[INSTANCE_ALARM_COUNT];
    int32_t i_pathindex = -1;
    float i_pathposition = 0.0f, i_pathpositionprevious = 0.0f;
    float i_pathspeed = 0.0f;
    float i_pathscale = 1.0f;
    float i_pathorientation = 0.0f;
    int32_t i_pathend = 0;
    float i_pathxstart = 0.0f, i_pathystart = 0.0f;
    int32_t i_timelineindex = -1;
    float i_timelinepositionprevious = 0.0f;
    float i_timelineposition = 0.0f;
    float i_timelinespeed = 1.0f;
    bool i_timelinerunning = false, i_timelineloop = false;
    bool i_outsideroom = false;
    CCode* m_pCreationCode = nullptr;
    CCode* m_pPreCreateCode = nullptr;
    int32_t i_mouseover = 2;
    float i_depth = 0.0f;
    int32_t i_collisionpass = -1;
    InstanceListLink m_collisionLinks[3];
    // The box the instance's collision-tree entry is stored under.
    InstanceBBox i_treebox{0, 0, 0, 0};
    // Where each pending-change list holding this instance (i_changelists)
    // put it, so that leaving one takes no search; owned by those lists.
    int32_t i_changeslot[3] = {0, 0, 0};
    // The links of the room's undestroyed entries (room_instance_lists.h),
    // set while i_undestroyedlisted; owned by the room.
    CInstance* m_pUndestroyedNext = nullptr;
    CInstance* m_pUndestroyedPrev = nullptr;
};

// Signed 64-bit: every dispatch takes its value as its pass and increments
// it; an instance records it at construction, so a dispatch skips instances
// made while it runs.
extern int64_t g_DispatchPass;
// Instances marked for deletion since the last purge (the room's removal
// walk is skipped while it is zero).
extern int32_t g_MarkedInstanceCount;
// Marks the instance for deletion: counted, and the instances targets name
// changed (InstanceSet_Changed).
void Instance_MarkForRemoval(CInstance* instance);

// The instance-id table (shared with the script-object layer).
// The last id looked up and its answer, good while the table is the same
// one and unchanged since (a game mostly asks for one instance several times
// in a row: `o.hp -= 1; if (o.hp <= 0) ...`). Per thread: a thread's answer
// is kept from another's.
struct InstanceLastFound {
    const void* table = nullptr;
    uint64_t changes = 0;
    int32_t id = 0;
    CInstance* instance = nullptr;
};
inline thread_local InstanceLastFound t_instanceLastFound;
CInstance* Instance_FindInTable(int32_t id);
// Whether the memory still holds the answer for the id (then in *found).
inline bool Instance_FindRemembered(int32_t id, CInstance** found) {
    const CHash<CInstanceBase>* const table = GetInstanceIdTable();
    const InstanceLastFound& last = t_instanceLastFound;
    if (id != last.id || table != last.table || table->m_changes != last.changes) return false;
    *found = last.instance;
    return true;
}
inline CInstance* Instance_Find(int32_t id) {
    CInstance* found;
    return Instance_FindRemembered(id, &found) ? found : Instance_FindInTable(id);
}
void InstanceIdTable_Insert(CInstance* instance);
// Removes the entry of the instance under its id (the instance stays).
void InstanceIdTable_Remove(CInstance* instance);
// Whether the instance has an entry under its id (another instance may be
// the one its id finds).
bool InstanceIdTable_Holds(const CInstance* instance);
// Deletes every instance still in the table.
void InstanceIdTable_Clear();

inline CInstance* Instance_OrNull(CInstance* self)
{
    // ZRObjectBase is CInstance's only base: both views share the address.
    return self != nullptr && reinterpret_cast<ZRObjectBase*>(self)->m_kind == OBJECT_KIND_INSTANCE ? self : nullptr;
}

inline const CInstance* Instance_OrNull(const CInstance* self)
{
    return Instance_OrNull(const_cast<CInstance*>(self));
}
