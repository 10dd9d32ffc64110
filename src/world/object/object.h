// Object types: the template every instance is made from (sprite, mask,
// depth, flags, parent, physics settings), its events by type and subtype,
// and the lists of its live instances. The object table holds them keyed by
// object index; the OBJT chunk of the game data file fills it.
#pragma once
#include <cstdint>

#include "world/event/event.h"
#include "world/object/instance_link_list.h"

class CEvent;
class CInstance;

constexpr int32_t OBJECT_EVENT_TYPE_COUNT = 15;

// Event types.
enum : int32_t {
    EVENT_CREATE = 0,
    EVENT_DESTROY = 1,
    EVENT_ALARM = 2,
    EVENT_STEP = 3,
    EVENT_COLLISION = 4,
    EVENT_KEYBOARD = 5,
    EVENT_MOUSE = 6,
    EVENT_OTHER = 7,
    EVENT_DRAW = 8,
    EVENT_KEYPRESS = 9,
    EVENT_KEYRELEASE = 10,
    EVENT_TRIGGER = 11,
    EVENT_CLEANUP = 12,
    EVENT_GESTURE = 13,
    EVENT_PRECREATE = 14,
};

// Bits of CObject::m_flags.
constexpr uint32_t OBJECT_SOLID = 1u << 0;
constexpr uint32_t OBJECT_VISIBLE = 1u << 1;
constexpr uint32_t OBJECT_PERSISTENT = 1u << 2;
constexpr uint32_t OBJECT_COLLISION_PAIR = 1u << 3;  // takes part in a collision-event pair
constexpr uint32_t OBJECT_COLLISION_TREE = 1u << 4;  // its instances have collision-tree entries
constexpr uint32_t OBJECT_DEFAULT_FLAGS = OBJECT_VISIBLE | OBJECT_COLLISION_TREE;

// Object indices at or above this are instance ids.
constexpr int32_t OBJECT_INDEX_LIMIT = 100000;

struct ObjectShapePoint {
    float x;
    float y;
};

// The events of one type, indexed by subtype; entries may be null.
struct CObjectEventList {
    int32_t count;
    CEvent** events;
};

class CObject {
public:
    explicit CObject(int32_t index);
    ~CObject();
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;

    // Back to the defaults: no name, no events, empty instance lists (the
    // entries, not the instances).
    void Clear();
    // Replaces the name by a copy; null or empty leaves no name.
    void SetName(const char* text);
    // Takes an allocated text (memory manager) over as the name.
    void TakeName(char* text);

    // Reads the object entry at file offset `entry` of the game data block.
    // False when the entry, its points or its event table do not fit the
    // block, or an event is out of range (the error console says which).
    bool LoadFromData(const uint8_t* file, uint64_t fileSize, uint64_t entry);
    bool Compile();

    // This object's loaded event, or null. A type outside 0..14 or a negative
    // subtype is the fatal "Invalid event argument".
    CEvent* GetEvent(int32_t type, int32_t subtype);
    // The event found on the object, its ancestors, and for collisions on the
    // ancestors of the other object (the subtype).
    static CEvent* FindEvent(CObject* object, int32_t type, int32_t subtype);
    bool HasEvent(int32_t type, int32_t subtype);
    // True when the index is on the parent chain (the object itself excluded).
    bool HasAncestor(int32_t index);
    // The parent (index -1, null: none); looked-up events may change with it.
    void SetParent(int32_t index, CObject* parent);
    // The entry (type, subtype), made (with empty events up to it) when
    // missing. Null for a type outside 0..14 or a subtype outside
    // 0..OBJECT_INDEX_LIMIT-1.
    CEvent* GetOrAddEvent(int32_t type, int32_t subtype);

    void AddInstance(CInstance* instance);
    void RemoveInstance(CInstance* instance);
    // A bit for every event type that it or an ancestor has entries of (a
    // superset of those it answers), so that callers skip a look-up no event
    // can answer; worked out again after any change of the event tables.
    uint32_t ChainEventTypes() {
        return m_chainTypesGeneration == g_EventTableGeneration ? m_chainTypes : WorkOutChainEventTypes();
    }

    uint32_t m_flags = OBJECT_DEFAULT_FLAGS;
    // Whether its instances may take part in a collision event: it or an
    // ancestor has one, or one names it or an ancestor. Worked out with the
    // event lists; true until then, so that no object is passed over.
    bool m_mayCollide = true;
    int32_t m_spriteIndex = -1;
    int32_t m_depth = 0;
    int32_t m_parentIndex = -1;
    int32_t m_maskIndex = -1;
    char* m_pName = nullptr;
    int32_t m_index;
    bool m_usesPhysics = false;
    bool m_sensor = false;
    int32_t m_shapeKind = 0;  // 0 circle, 1 box, 2 polygon
    int32_t m_collisionGroup = 0;
    float m_density = 0.0f;
    float m_restitution = 0.0f;
    float m_linearDamping = 0.0f;
    float m_angularDamping = 0.0f;
    float m_friction = 0.2f;
    bool m_awake = true;
    bool m_kinematic = false;
    int32_t m_pointCount = 0;
    ObjectShapePoint* m_pPoints = nullptr;
    CObject* m_pParent = nullptr;
    CObjectEventList m_events[OBJECT_EVENT_TYPE_COUNT]{};
    SLinkedList m_instances;            // own instances, oldest first
    SLinkedList m_instancesRecursive;   // with those of every descendant

private:
    void ClearEvents();
    void ClearPhysics();
    uint32_t WorkOutChainEventTypes();
    uint64_t m_chainTypesGeneration = ~uint64_t{0};
    uint32_t m_chainTypes = 0;
};

// Number of object indices: the OBJT entry count (some may be empty), raised
// by Object_Add. Walks over all objects go through 0 .. count - 1.
extern int32_t g_ObjectSlotCount;
// Bit 31 of sprite words that carried the marker (see the OBJT reader).
extern uint32_t g_ObjectMarkerWord;

void Object_Init();
// The OBJT reader: payload inside a game data block of fileSize bytes whose
// offsets are file offsets. False, after a message, when it is damaged.
bool Object_Load(const uint8_t* payload, uint32_t size, const uint8_t* file, uint64_t fileSize);
// Whether an event of the OBJT chunk's objects runs code (its first action
// names a code index), for the version the header scan found. Damaged
// records are passed over quietly: the loader reports them.
bool Object_ChunkRunsCode(const uint8_t* payload, uint32_t size, const uint8_t* file, uint64_t fileSize);
// Enters a record under its index (the OBJT reader).
void Object_Insert(CObject* object);
void Object_LinkParents();
bool Object_Prepare();
bool Object_Exists(int32_t index);
// The record, or null.
CObject* Object_Get(int32_t index);
// The name, or "<undefined>".
const char* Object_GetName(int32_t index);
int32_t Object_Find(const char* name);
int32_t Object_Add();
// Takes the object out of the table; while code runs (it may be this
// object's event) the record itself is kept until Object_FreeDeleted.
bool Object_Delete(int32_t index);
// Destroys the objects deleted while code ran; called where no event phase
// walks instance lists (between phases, at the game's end).
void Object_FreeDeleted();
void Object_ClearInstanceLists();
void Object_Free();
// The number of records in the table; bounds every walk up a parent chain,
// so that parents which loop (object_set_parent) cannot hang a walk.
int32_t Object_Count();
