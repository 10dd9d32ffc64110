#include "world/instance/instance.h"

#include <cmath>
#include <new>

#include "value/abi/variable_names.h"
#include "foundation/memory_manager.h"
#include "foundation/slab_pool.h"
#include "world/code_chunks.h"
#include "world/header_chunk.h"
#include "world/instance/change_lists.h"
#include "world/instance/instance_links.h"
#include "world/instance/room_instance_lists.h"
#include "world/object/object.h"
#include "world/running_game.h"
#include "value/chash.h"
#include "value/variable_map.h"
#include "world/instance/instance_set_stamp.h"

int64_t g_DispatchPass = 0;
int32_t g_MarkedInstanceCount = 0;
InstanceLinks g_InstanceLinks{};
bool g_SkeletonSpriteMade = false;

namespace {

void SelfLink(InstanceListLink& link, CInstance* owner) {
    link.next = &link;
    link.prev = &link;
    link.list = nullptr;
    link.owner = owner;
}

void CollisionMarkDirty(CInstance* instance) {
    if (g_InstanceLinks.collisionMarkDirty != nullptr && Options_UseCollisionTree()) {
        g_InstanceLinks.collisionMarkDirty(instance);
    }
}

// Drops the variable map and the values it holds (the dense slots stay).
void ReleaseVariableMap(ZRObjectBase* object) {
    CHashMap* map = object->m_pVariableMap;
    if (map == nullptr) return;
    object->m_pVariableMap = nullptr;
    for (int32_t i = 0; i < map->m_capacity; ++i) {
        CHashMapEntry& e = map->m_elements[i];
        if (e.m_hash == 0) continue;
        if (RValue_NeedsFree(*e.m_pValue)) RValue_Free(e.m_pValue);
        ValueCellPool_Free(e.m_pValue);
    }
    delete map;
}

bool SpriteExists(int32_t sprite, int32_t* frames) {
    const int32_t n = g_InstanceLinks.spriteFrameCount != nullptr ? g_InstanceLinks.spriteFrameCount(sprite) : -1;
    if (n < 0) return false;
    *frames = n;
    return true;
}

bool IsSkeletonSprite(int32_t sprite) {
    int32_t frames;
    // (the rare answer first: most sprites are not skeletons, and then one
    // look-up is enough)
    return g_SkeletonSpriteMade && g_InstanceLinks.spriteIsSkeleton != nullptr &&
           g_InstanceLinks.spriteIsSkeleton(sprite) && SpriteExists(sprite, &frames);
}

void DeleteSkeleton(CInstance* instance) {
    if (instance->m_pSkeleton == nullptr) return;
    if (g_InstanceLinks.deleteSkeleton != nullptr) g_InstanceLinks.deleteSkeleton(instance->m_pSkeleton);
    instance->m_pSkeleton = nullptr;
}

void DestroyPhysicsBody(CInstance* instance) {
    if (instance->m_pPhysicsBody == nullptr) return;
    if (g_InstanceLinks.destroyPhysicsBody != nullptr) g_InstanceLinks.destroyPhysicsBody(instance);
    instance->m_pPhysicsBody = nullptr;
}

// v := the nearest integer (ties to even) when within 0.0001 of it.
float Snap(float v) {
    const float n = std::nearbyint(v);
    return std::fabs(v - n) < 0.0001f ? n : v;
}

constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.295776f;

}  // namespace

// -------------------------------------------------------------- record memory

namespace {

// Records come from slabs (main thread only): records of deleted instances
// serve the next ones, and a room of very many instances ends with a free per
// slab rather than one per record. A slab is a huge page (2 MiB, near three
// thousand records): a step that makes thousands of instances takes a page
// fault per slab, not one every few records, and walks over the room's
// records miss the TLB less. Records start on a cache line, so that the
// fields the room's walks read (the front of the record) fall on the same
// lines of every record. Emptied slabs are held, up to 128 MiB (some two
// hundred thousand records), so that a restarted game or the next room makes
// its instances in memory already in place; beyond that, or once not reused
// for a while, they go back.
constexpr size_t kRecordAlign = alignof(CInstance) > 64 ? alignof(CInstance) : 64;
constinit CSlabPool s_records(sizeof(CInstance), kRecordAlign, size_t(2) << 20, size_t(128) << 20, true);

}  // namespace

void* CInstance::operator new(size_t size) {
    if (size == sizeof(CInstance)) {
        if (void* p = s_records.Take()) return p;
        throw std::bad_alloc();
    }
    return ::operator new(size);
}

void CInstance::operator delete(void* p, size_t size) {
    if (p == nullptr) return;
    if (size == sizeof(CInstance)) {
        s_records.Give(p);
        return;
    }
    ::operator delete(p);
}

// -------------------------------------------------------------- lifetime

CInstance::CInstance(int32_t id, int32_t objectIndex, bool link, float x, float y)
    : ZRObjectBase(g_VariInstanceCount > 0 ? static_cast<uint32_t>(g_VariInstanceCount) : 0, KIND_UNSET) {
    if (m_slotCount > 0) {
        m_slots = static_cast<RValue*>(MM_ALLOC_CLEAR(sizeof(RValue) * m_slotCount));
        for (uint32_t i = 0; i < m_slotCount; ++i) m_slots[i].kind = KIND_UNSET;
    }
    for (int32_t& t : i_timer) t = -1;
    for (InstanceListLink& l : m_collisionLinks) SelfLink(l, this);
    i_creationpass = g_DispatchPass;

    SetObjectIndex(objectIndex, link);

    i_x = x;
    i_y = y;
    i_id = id;
    i_xstart = i_xprevious = x;
    i_ystart = i_yprevious = y;

    ObjectTable_Register(this);
    if (g_ScriptObjectRuntime && g_InstanceLinks.addBuiltinAccessors != nullptr) {
        g_InstanceLinks.addBuiltinAccessors(this);
    }
    m_kind = OBJECT_KIND_INSTANCE;
}

CInstance::~CInstance() {
    UpdateActiveLists_Forget(this);
    DestroyPhysicsBody(this);
    // An object change not yet applied leaves the instance in the lists of
    // the object it came from: it leaves those too.
    if (m_pOldObject != nullptr) {
        m_pOldObject->RemoveInstance(this);
        m_pOldObject = nullptr;
    }
    if (m_pObject != nullptr) {
        m_pObject->RemoveInstance(this);
        m_pObject = nullptr;
    }
    DeleteSkeleton(this);
    ObjectTable_Unregister(this);
    if (g_InstanceLinks.collisionTreeRemove != nullptr) g_InstanceLinks.collisionTreeRemove(this);
    // The collision lists run through the record itself: it leaves them
    // whatever is wired, so that no list walks into a record that is gone.
    // The mask says which links to read.
    for (int32_t slot = 0; i_collisionlists != 0 && slot < 3; ++slot) {
        InstanceListLink& l = m_collisionLinks[slot];
        i_collisionlists &= static_cast<uint8_t>(~(1u << slot));
        if (l.list == nullptr) continue;
        l.prev->next = l.next;
        l.next->prev = l.prev;
        SelfLink(l, this);
    }
}

void CInstance::SetId(int32_t id, bool move) {
    if (!move) {
        i_id = id;
        return;
    }
    InstanceIdTable_Remove(this);
    i_id = id;
    InstanceIdTable_Insert(this);
}

// ------------------------------------------------------- object and activation

void CInstance::SetObjectIndex(int32_t objectIndex, bool link) {
    i_objindex = objectIndex == -1 ? 0 : objectIndex;
    if (m_pObject != nullptr) {
        m_pObject->RemoveInstance(this);
        m_pObject = nullptr;
    }
    CObject* object = Object_Get(objectIndex);
    if (object == nullptr) return;
    m_pObject = object;
    if (link) object->AddInstance(this);
    i_maskindex = object->m_maskIndex;
    i_depth = static_cast<float>(object->m_depth);
    i_solid = (object->m_flags & OBJECT_SOLID) != 0;
    i_visible = (object->m_flags & OBJECT_VISIBLE) != 0;
    i_persistent = (object->m_flags & OBJECT_PERSISTENT) != 0;
    SetSpriteIndex(object->m_spriteIndex);
    MarkDirty();
}

void CInstance::ChangeObject(int32_t objectIndex) {
    ChangeList_Add(&g_ObjectChangeList, this);
    i_objindex = objectIndex;
    if (m_pOldObject == nullptr) m_pOldObject = m_pObject;
    CObject* object = Object_Get(objectIndex);
    if (object == nullptr) {
        m_pObject = nullptr;
        return;
    }
    m_pObject = object;
    i_maskindex = object->m_maskIndex;
    if (!g_NewRuntime) i_depth = static_cast<float>(object->m_depth);
    i_solid = (object->m_flags & OBJECT_SOLID) != 0;
    i_visible = (object->m_flags & OBJECT_VISIBLE) != 0;
    i_persistent = (object->m_flags & OBJECT_PERSISTENT) != 0;
    SetSpriteIndex(object->m_spriteIndex);
    if (!g_NewRuntime) ChangeList_Add(&g_DepthChangeList, this);
    DestroyPhysicsBody(this);
    if (object->m_usesPhysics) CreatePhysicsBody();
    MarkDirty();
}

void CInstance::ApplyObjectChange() {
    if (m_pOldObject != nullptr) {
        m_pOldObject->RemoveInstance(this);
        m_pOldObject = nullptr;
    }
    // A change to an index without an object leaves the instance in no list,
    // and so does a deactivated instance's (its activation adds it).
    if (m_pObject != nullptr && !i_deactivated) m_pObject->AddInstance(this);
    if (i_deactivated || g_pCurrentRoomLists == nullptr) return;
    RoomList_Unlink(g_pCurrentRoomLists, this);
    RoomList_InsertByDepth(g_pCurrentRoomLists, this);
}

void Instance_MarkForRemoval(CInstance* instance) {
    const bool wasLive = instance->IsLive();
    instance->i_marked = true;
    InstanceSet_Marked(instance, wasLive);
    ++g_MarkedInstanceCount;
}

void CInstance::SetDeactivated(bool flag) {
    if (Options_UseCollisionTree() && !flag && i_deactivated) CollisionMarkDirty(this);
    const bool wasLive = IsLive();
    i_deactivated = flag;
    // A live instance set aside stays in its lists until the step moves it,
    // and every walk passes over it from now on, as over a destroyed one.
    if (flag && wasLive) {
        InstanceSet_Marked(this, true);
    } else {
        InstanceSet_Changed();
    }
    if (g_NewRuntime && g_InstanceLinks.layerActivationChanged != nullptr) g_InstanceLinks.layerActivationChanged(this);
}

void CInstance::Copy(CInstance* source, bool link) {
    if (source == nullptr || source == this) return;
    if (m_pObject != nullptr) {
        m_pObject->RemoveInstance(this);
        m_pObject = nullptr;
    }
    i_carried = false;

    i_id = source->i_id;
    i_spriteindex = source->i_spriteindex;
    i_imageindex = source->i_imageindex;
    i_imagespeed = source->i_imagespeed;
    i_imagescalex = source->i_imagescalex;
    i_imagescaley = source->i_imagescaley;
    i_imageangle = source->i_imageangle;
    i_imagealpha = source->i_imagealpha;
    i_imageblend = source->i_imageblend;
    i_maskindex = source->i_maskindex;
    i_depth = source->i_depth;
    i_precise = source->i_precise;
    i_x = source->i_x;
    i_y = source->i_y;
    i_xstart = source->i_xstart;
    i_ystart = source->i_ystart;
    i_xprevious = source->i_xprevious;
    i_yprevious = source->i_yprevious;
    i_direction = source->i_direction;
    i_speed = source->i_speed;
    i_friction = source->i_friction;
    i_gravitydir = source->i_gravitydir;
    i_gravity = source->i_gravity;
    i_hspeed = source->i_hspeed;
    i_vspeed = source->i_vspeed;

    i_bboxdirty = source->i_bboxdirty;
    if (i_bboxdirty) CollisionMarkDirty(this);
    i_bbox = source->i_bbox;
    i_visible = source->i_visible;
    i_solid = source->i_solid;
    i_persistent = source->i_persistent;
    i_objindex = source->i_objindex;
    m_pObject = source->m_pObject;
    if (m_pObject != nullptr && link) m_pObject->AddInstance(this);

    for (int32_t i = 0; i < INSTANCE_ALARM_COUNT; ++i) i_timer[i] = source->i_timer[i];

    if (source->m_pVariableMap != nullptr) {
        // The copy's own variables go; the source's are duplicated by the
        // value copy rules.
        ReleaseVariableMap(this);
        CopyVariableMap(this, source);
    }
    // The game's variables that live in the slot array travel too.
    if (m_slots != nullptr && source->m_slots != nullptr) {
        const uint32_t n = m_slotCount < source->m_slotCount ? m_slotCount : source->m_slotCount;
        for (uint32_t i = 0; i < n; ++i) ValueAssign(&m_slots[i], &source->m_slots[i]);
    }

    if (source->i_marked && !i_marked) ++g_MarkedInstanceCount;
    i_marked = source->i_marked;
    i_deactivated = source->i_deactivated;
    InstanceSet_Changed();
    i_pathindex = source->i_pathindex;
    i_pathposition = source->i_pathposition;
    i_pathpositionprevious = source->i_pathpositionprevious;
    i_pathspeed = source->i_pathspeed;
    i_pathscale = source->i_pathscale;
    i_pathorientation = source->i_pathorientation;
    i_pathend = source->i_pathend;
    i_pathxstart = source->i_pathxstart;
    i_pathystart = source->i_pathystart;
    i_timelineindex = source->i_timelineindex;
    i_timelinepositionprevious = source->i_timelinepositionprevious;
    i_timelineposition = source->i_timelineposition;
    i_timelinespeed = source->i_timelinespeed;
    i_timelinerunning = source->i_timelinerunning;
    i_timelineloop = source->i_timelineloop;
    m_pCreationCode = source->m_pCreationCode;
    m_pPreCreateCode = source->m_pPreCreateCode;
    i_outsideroom = source->i_outsideroom;

    if (source->m_pSkeleton != nullptr) {
        DeleteSkeleton(this);
        if (g_InstanceLinks.copySkeleton != nullptr) m_pSkeleton = g_InstanceLinks.copySkeleton(source->m_pSkeleton);
    }
    i_layer = source->i_layer;
}

// ---------------------------------------------------------------- setters

void CInstance::MarkDirty() {
    i_bboxdirty = true;
    CollisionMarkDirty(this);
}

void CInstance::SetPosition(float x, float y) {
    // A move is stored before the skeleton is looked at (making one reads
    // only the sprite), so the new position is not held across that call.
    if (x == i_x && y == i_y) {
        if (GetSkeleton() == nullptr) return;
    } else {
        i_x = x;
        i_y = y;
        GetSkeleton();
    }
    MarkDirty();
}

void CInstance::SetImageXScale(float v) {
    if (v == i_imagescalex) return;
    i_imagescalex = v;
    MarkDirty();
}

void CInstance::SetImageYScale(float v) {
    if (v == i_imagescaley) return;
    i_imagescaley = v;
    MarkDirty();
}

void CInstance::SetImageAngle(float v) {
    if (v == i_imageangle) return;
    i_imageangle = v;
    MarkDirty();
}

void CInstance::SetMaskIndex(int32_t index) {
    if (index == i_maskindex) return;
    i_maskindex = index;
    MarkDirty();
}

void CInstance::SetSpriteIndex(int32_t index) {
    i_spriteindex = index;
    int32_t frames = 0;
    if (SpriteExists(index, &frames)) {
        DeleteSkeleton(this);
        if (IsSkeletonSprite(index) && g_InstanceLinks.createSkeleton != nullptr) {
            m_pSkeleton = g_InstanceLinks.createSkeleton(index);
        }
    } else {
        frames = 0;
    }
    // A frame index that cannot be truncated (not a number, far out of range)
    // counts as past the end.
    const float image = i_imageindex;
    if (!(std::fabs(image) < 2147483520.0f) || static_cast<int32_t>(image) >= frames) i_imageindex = 0.0f;
    MarkDirty();
}

CSkeletonInstance* CInstance::MakeSkeleton() {
    if (m_pSkeleton == nullptr && IsSkeletonSprite(i_spriteindex) && g_InstanceLinks.createSkeleton != nullptr) {
        m_pSkeleton = g_InstanceLinks.createSkeleton(i_spriteindex);
    }
    return m_pSkeleton;
}

int32_t CInstance::GetImageNumber() {
    int32_t frames = 0;
    if (!SpriteExists(i_spriteindex, &frames)) return 0;
    if (!IsSkeletonSprite(i_spriteindex)) return frames;
    CSkeletonInstance* skeleton = GetSkeleton();
    if (skeleton == nullptr || g_InstanceLinks.skeletonFrameCount == nullptr) return 0;
    return g_InstanceLinks.skeletonFrameCount(skeleton);
}

void CInstance::ComputeHVSpeed() {
    const float a = i_direction * kDegToRad;
    i_hspeed = Snap(std::cos(a) * i_speed);
    i_vspeed = Snap(-(std::sin(a) * i_speed));
    MarkDirty();
}

void CInstance::ComputeSpeedDirection() {
    const float h = i_hspeed;
    const float v = i_vspeed;
    float direction;
    if (h == 0.0f) {
        direction = v > 0.0f ? 270.0f : v == 0.0f ? 0.0f : 90.0f;
    } else {
        const float d = std::atan2(v, h) * kRadToDeg;
        direction = d > 0.0f ? 360.0f - d : -d;
    }
    direction = Snap(direction);
    i_direction = std::fmod(direction, 360.0f);
    i_speed = Snap(std::sqrt(h * h + v * v));
    MarkDirty();
}

void CInstance::SetDirection(float d) {
    // The wrap into [0, 360) by a remainder, not by repeated steps of 360:
    // large values would never get there. A value that is not a number
    // leaves the direction as it is.
    if (std::isfinite(d)) {
        d = std::fmod(d, 360.0f);
        if (d < 0.0f) d += 360.0f;
        d = std::fmod(d, 360.0f);
        i_direction = d;
    }
    ComputeHVSpeed();
}

// The three speed setters store nothing that is not a number: such a value
// equals nothing, so it never counts as a change.
void CInstance::SetSpeed(float s) {
    if (std::isnan(s) || s == i_speed) return;
    i_speed = s;
    ComputeHVSpeed();
}

void CInstance::SetHSpeed(float h) {
    if (std::isnan(h) || h == i_hspeed) return;
    i_hspeed = h;
    ComputeSpeedDirection();
}

void CInstance::SetVSpeed(float v) {
    if (std::isnan(v) || v == i_vspeed) return;
    i_vspeed = v;
    ComputeSpeedDirection();
}

int32_t CInstance::GetAlarm(int32_t index) const {
    return index >= 0 && index < INSTANCE_ALARM_COUNT ? i_timer[index] : -1;
}

void CInstance::SetAlarm(int32_t index, int32_t value) {
    if (index >= 0 && index < INSTANCE_ALARM_COUNT) i_timer[index] = value;
}

// Clamped first to at least 0, then to at most 1: a value that is not a
// number becomes 1.
static float ClampPathPosition(float v) {
    if (v < 0.0f) v = 0.0f;
    return v <= 1.0f ? v : 1.0f;
}

void CInstance::SetPathPosition(float v) { i_pathposition = ClampPathPosition(v); }

void CInstance::SetPathPositionPrevious(float v) { i_pathpositionprevious = ClampPathPosition(v); }

// -------------------------------------------------------- instance-id table

CInstance* Instance_FindInTable(int32_t id) {
    const CHash<CInstanceBase>* const table = GetInstanceIdTable();
    // (the table holds instances only: InstanceIdTable_Insert is its one way in;
    // a checked cast here cost more than the look-up, at every `o.f` of a game)
    CInstance* const instance = static_cast<CInstance*>(table->Find(id));
    t_instanceLastFound = {table, table->m_changes, id, instance};
    return instance;
}

void InstanceIdTable_Insert(CInstance* instance) {
    CHash<CInstanceBase>* const table = GetInstanceIdTable();
    const int32_t id = instance->i_id;
    // The look-up's memory is left naming what a look-up of the id gives now
    // (the oldest entry of an id, where one was there before): a new
    // instance's fields are mostly set right after it is made (`o.x = ...`).
    // (an absent id is mostly told apart by the table's filter, cheaply)
    CInstance* const before = static_cast<CInstance*>(table->Find(id));
    table->Insert(id, instance);
    t_instanceLastFound = {table, table->m_changes, id, before != nullptr ? before : instance};
}

void InstanceIdTable_Remove(CInstance* instance) { GetInstanceIdTable()->Forget(instance->i_id, instance); }

bool InstanceIdTable_Holds(const CInstance* instance) {
    return GetInstanceIdTable()->Holds(instance->i_id, static_cast<const CInstanceBase*>(instance));
}

void InstanceIdTable_Clear() { GetInstanceIdTable()->Clear(CHASH_DELETE); }

