#include "world/object/object.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "value/abi/event_context.h"
#include "value/abi/runtime_error.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "vm/code_object.h"
#include "world/event/event.h"
#include "world/instance/instance.h"
#include "world/object/event_lists.h"
#include "value/chash.h"
#include "world/instance/instance_set_stamp.h"

int32_t g_ObjectSlotCount = 0;
uint32_t g_ObjectMarkerWord = 0;

namespace {

constexpr int32_t kObjectBuckets = 512;

CHash<CObject>* s_objects = nullptr;
// The objects by index beside the table, the one each index finds there (its
// oldest), so that the look-up every instance and event makes is one read.
// Indices outside 0..OBJECT_INDEX_LIMIT-1 are looked up in the table. (Plain
// memory, not a vector: look-ups made while the program exits must not read
// a destroyed one.)
CObject** s_byIndex = nullptr;
uint32_t s_byIndexSize = 0;
int32_t s_outOfRange = 0;

void NoteInserted(CObject* object) {
    const int32_t index = object->m_index;
    if (index < 0 || index >= OBJECT_INDEX_LIMIT) {
        ++s_outOfRange;
        return;
    }
    const auto at = static_cast<uint32_t>(index);
    if (at >= s_byIndexSize) {
        uint32_t size = s_byIndexSize < 64 ? 64 : s_byIndexSize;
        while (size <= at) size *= 2;
        auto* grown = static_cast<CObject**>(std::realloc(s_byIndex, sizeof(CObject*) * size));
        if (grown == nullptr) {
            // Without the memory the index is found in the table.
            ++s_outOfRange;
            return;
        }
        std::fill(grown + s_byIndexSize, grown + size, nullptr);
        s_byIndex = grown;
        s_byIndexSize = size;
    }
    if (s_byIndex[at] == nullptr) s_byIndex[at] = object;
}

void NoteDeleted(int32_t index) {
    if (static_cast<uint32_t>(index) < s_byIndexSize) s_byIndex[index] = s_objects->Find(index);
}

void ForgetIndices() {
    std::free(s_byIndex);
    s_byIndex = nullptr;
    s_byIndexSize = 0;
    s_outOfRange = 0;
}

bool ValidType(int32_t type) { return type >= 0 && type < OBJECT_EVENT_TYPE_COUNT; }

// The loaded event of (type, subtype) on this object alone, without the
// argument check.
CEvent* OwnEvent(const CObject* object, int32_t type, int32_t subtype) {
    const CObjectEventList& list = object->m_events[type];
    if (subtype < 0 || subtype >= list.count) return nullptr;
    CEvent* event = list.events[subtype];
    return event != nullptr && event->IsLoaded() ? event : nullptr;
}

// The first object of the chain from `object` up through the parent indices
// that has the event. The walk takes at most one step per object in the
// table, so a loop of parents ends it.
CEvent* ChainEvent(CObject* object, int32_t type, int32_t subtype) {
    int32_t steps = Object_Count();
    while (object != nullptr && steps-- >= 0) {
        if (CEvent* event = OwnEvent(object, type, subtype)) return event;
        if (object->m_parentIndex < 0) return nullptr;
        object = Object_Get(object->m_parentIndex);
    }
    return nullptr;
}

// Takes the object's instances out of every list they are in (its own and
// its ancestors') and leaves every instance that points at the object
// without it, so that nothing points at a record about to go. Instances may
// point at an object without being in its lists (made unlinked, or after the
// lists were emptied for a saved game): the script object table finds them.
void DetachInstances(CObject* object) {
    while (object->m_instances.m_pFirst != nullptr) {
        object->RemoveInstance(object->m_instances.m_pFirst->m_pItem);
    }
    const ObjectTable& table = GetObjectTable();
    for (int32_t i = 0; i < table.capacity; ++i) {
        ZRObjectBase* entry = table.entries[i];
        if (entry == nullptr || entry->m_kind != OBJECT_KIND_INSTANCE) continue;
        auto* instance = dynamic_cast<CInstance*>(entry);
        if (instance == nullptr) continue;
        if (instance->m_pObject == object) instance->m_pObject = nullptr;
        if (instance->m_pOldObject == object) instance->m_pOldObject = nullptr;
    }
}

}  // namespace

// ------------------------------------------------------------------ CObject

CObject::CObject(int32_t index) : m_index(index) {}

CObject::~CObject() {
    Clear();
    ClearPhysics();
}

void CObject::ClearEvents() {
    ++g_EventTableGeneration;
    for (CObjectEventList& list : m_events) {
        for (int32_t s = 0; s < list.count; ++s) Event_Retire(list.events[s]);
        MM_FREE(list.events);
        list.events = nullptr;
        list.count = 0;
    }
}

void CObject::ClearPhysics() {
    m_usesPhysics = false;
    m_sensor = false;
    m_shapeKind = 0;
    m_collisionGroup = 0;
    m_density = m_restitution = m_linearDamping = m_angularDamping = 0.0f;
    m_friction = 0.2f;
    m_awake = true;
    m_kinematic = false;
    MM_FREE(m_pPoints);
    m_pPoints = nullptr;
    m_pointCount = 0;
}

void CObject::Clear() {
    MM_FREE(m_pName);
    m_pName = nullptr;
    ClearEvents();
    m_instances.Clear();
    m_instancesRecursive.Clear();
    InstanceSet_Changed();
}

void CObject::SetName(const char* text) {
    MM_FREE(m_pName);
    m_pName = nullptr;
    if (text == nullptr || text[0] == '\0') return;
    size_t len = strlen(text);
    m_pName = static_cast<char*>(MM_ALLOC(len + 1));
    memcpy(m_pName, text, len + 1);
}

void CObject::TakeName(char* text) {
    MM_FREE(m_pName);
    m_pName = text;
}

bool CObject::Compile() {
    for (int32_t t = 0; t < OBJECT_EVENT_TYPE_COUNT; ++t) {
        const CObjectEventList& list = m_events[t];
        for (int32_t s = 0; s < list.count; ++s) {
            if (list.events[s] == nullptr) continue;
            g_CurrentEventContext.type = t;
            g_CurrentEventContext.subtype = s;
            if (!list.events[s]->Compile()) return false;
        }
    }
    return true;
}

CEvent* CObject::GetEvent(int32_t type, int32_t subtype) {
    if (!ValidType(type) || subtype < 0) {
        Error_Show_Action("Invalid event argument", true);
        return nullptr;
    }
    return OwnEvent(this, type, subtype);
}

CEvent* CObject::FindEvent(CObject* object, int32_t type, int32_t subtype) {
    if (object == nullptr) return nullptr;
    if (!ValidType(type) || subtype < 0) {
        Error_Show_Action("Invalid event argument", true);
        return nullptr;
    }
    if (CEvent* event = ChainEvent(object, type, subtype)) return event;
    if (type != EVENT_COLLISION) return nullptr;
    CObject* other = Object_Get(subtype);
    if (other == nullptr) return nullptr;
    int32_t steps = Object_Count();
    for (int32_t a = other->m_parentIndex; a >= 0 && steps-- >= 0;) {
        CObject* ancestor = Object_Get(a);
        if (ancestor == nullptr) return nullptr;
        if (CEvent* event = ChainEvent(object, type, a)) return event;
        a = ancestor->m_parentIndex;
    }
    return nullptr;
}

bool CObject::HasEvent(int32_t type, int32_t subtype) {
    if (!ValidType(type)) return false;
    return ChainEvent(this, type, subtype) != nullptr;
}

namespace {
// A parent changed at run time: the lists of instances with descendants'
// were filled along the chains as they were, and are refilled where no walk
// of them runs (Object_FreeDeleted). Until then an instance that leaves
// leaves every such list, so that none keeps it past its end.
bool s_parentChanged = false;
}  // namespace

void CObject::SetParent(int32_t index, CObject* parent) {
    m_parentIndex = index;
    m_pParent = parent;
    s_parentChanged = true;
    ++g_EventTableGeneration;
}

uint32_t CObject::WorkOutChainEventTypes() {
    uint32_t types = 0;
    // The chain the look-ups walk: parent indices, one step per object at most.
    int32_t steps = Object_Count();
    for (CObject* object = this; object != nullptr && steps-- >= 0;) {
        for (int32_t t = 0; t < OBJECT_EVENT_TYPE_COUNT; ++t)
            if (object->m_events[t].count > 0) types |= 1u << t;
        if (object->m_parentIndex < 0) break;
        object = Object_Get(object->m_parentIndex);
    }
    m_chainTypes = types;
    m_chainTypesGeneration = g_EventTableGeneration;
    return types;
}

bool CObject::HasAncestor(int32_t index) {
    int32_t steps = Object_Count();
    for (int32_t p = m_parentIndex; p >= 0 && steps-- >= 0;) {
        if (p == index) return true;
        CObject* parent = Object_Get(p);
        if (parent == nullptr) return false;
        p = parent->m_parentIndex;
    }
    return false;
}

CEvent* CObject::GetOrAddEvent(int32_t type, int32_t subtype) {
    if (!ValidType(type) || subtype < 0 || subtype >= OBJECT_INDEX_LIMIT) return nullptr;
    ++g_EventTableGeneration;
    CObjectEventList& list = m_events[type];
    if (subtype >= list.count) {
        const int32_t count = subtype + 1;
        auto* grown = static_cast<CEvent**>(MM_REALLOC(list.events, sizeof(CEvent*) * static_cast<uint64_t>(count)));
        for (int32_t s = list.count; s < count; ++s) grown[s] = new CEvent();
        list.events = grown;
        list.count = count;
    }
    if (list.events[subtype] == nullptr) list.events[subtype] = new CEvent();
    return list.events[subtype];
}

void CObject::AddInstance(CInstance* instance) {
    InstanceSet_Changed();
    m_instances.Append(instance);
    int32_t steps = Object_Count();
    for (CObject* o = this; o != nullptr && steps-- >= 0; o = o->m_pParent) o->m_instancesRecursive.Append(instance);
}

void CObject::RemoveInstance(CInstance* instance) {
    InstanceSet_Changed();
    m_instances.Remove(instance);
    if (s_parentChanged && s_objects != nullptr) {
        for (CHashNode* n = s_objects->First(); n != nullptr; n = s_objects->Next(n)) {
            if (CObject* o = CHash<CObject>::ValueOf(n)) o->m_instancesRecursive.Remove(instance);
        }
        return;
    }
    int32_t steps = Object_Count();
    for (CObject* o = this; o != nullptr && steps-- >= 0; o = o->m_pParent) o->m_instancesRecursive.Remove(instance);
}

// ------------------------------------------------------------- object table

void Object_Init() {
    Object_Free();
    g_ObjectSlotCount = 0;
    s_objects = new CHash<CObject>(kObjectBuckets);
}

int32_t Object_Count() { return s_objects != nullptr ? s_objects->m_count : 0; }

CObject* Object_Get(int32_t index) {
    if (static_cast<uint32_t>(index) < s_byIndexSize) return s_byIndex[index];
    return s_outOfRange > 0 && s_objects != nullptr ? s_objects->Find(index) : nullptr;
}

bool Object_Exists(int32_t index) { return Object_Get(index) != nullptr; }

const char* Object_GetName(int32_t index) {
    CObject* object = Object_Get(index);
    if (object == nullptr) return "<undefined>";
    return object->m_pName != nullptr ? object->m_pName : "";
}

void Object_Insert(CObject* object) {
    if (s_objects == nullptr) s_objects = new CHash<CObject>(kObjectBuckets);
    s_objects->Insert(object->m_index, object);
    NoteInserted(object);
    ++g_EventTableGeneration;
}

void Object_LinkParents() {
    ++g_EventTableGeneration;
    if (s_objects == nullptr) return;
    for (CHashNode* n = s_objects->First(); n != nullptr; n = s_objects->Next(n)) {
        CObject* object = CHash<CObject>::ValueOf(n);
        if (object == nullptr) continue;
        const int32_t p = object->m_parentIndex;
        if (p < 0 || p >= OBJECT_INDEX_LIMIT) continue;
        if (CObject* parent = Object_Get(p)) object->m_pParent = parent;
    }
}

bool Object_Prepare() {
    NullConsole->Output("Preparing %d objects:\n", g_ObjectSlotCount);
    if (s_objects != nullptr) {
        for (CHashNode* n = s_objects->First(); n != nullptr; n = s_objects->Next(n)) {
            CObject* object = CHash<CObject>::ValueOf(n);
            if (object == nullptr) continue;
            NullConsole->Output("\tObjects %d: %s\n", object->m_index, object->m_pName != nullptr ? object->m_pName : "");
            g_CurrentEventContext.object = object->m_index;
            if (!object->Compile()) return false;
        }
    }
    Object_LinkParents();
    return true;
}

int32_t Object_Find(const char* name) {
    if (s_objects == nullptr || name == nullptr) return -1;
    for (CHashNode* n = s_objects->First(); n != nullptr; n = s_objects->Next(n)) {
        CObject* object = CHash<CObject>::ValueOf(n);
        if (object != nullptr && object->m_pName != nullptr && strcmp(object->m_pName, name) == 0) return object->m_index;
    }
    return -1;
}

int32_t Object_Add() {
    if (s_objects == nullptr) s_objects = new CHash<CObject>(kObjectBuckets);
    if (g_ObjectSlotCount >= OBJECT_INDEX_LIMIT) return -1;  // indices beyond are instance ids
    const int32_t index = g_ObjectSlotCount;
    auto* object = new CObject(index);
    char name[32];
    snprintf(name, sizeof(name), "__newobject%d", index);
    const size_t len = strlen(name);
    char* text = static_cast<char*>(MM_ALLOC(len + 1));
    memcpy(text, name, len + 1);
    object->TakeName(text);
    s_objects->Insert(index, object);
    NoteInserted(object);
    ++g_EventTableGeneration;
    ++g_ObjectSlotCount;
    return index;
}

namespace {

// Objects deleted while code ran: their events may be running and an event
// phase may be walking their instance lists, so they wait for
// Object_FreeDeleted.
std::vector<CObject*> s_deletedWhileRunning;

void DestroyObject(CObject* object) {
    DetachInstances(object);
    // What is left in its with-descendants list are the instances of its
    // descendants: they leave the lists of its ancestors. Children keep their
    // parent index (it names no object now) but not the pointer.
    InstanceSet_Changed();
    for (SLinkedListNode* e = object->m_instancesRecursive.m_pFirst; e != nullptr; e = e->m_pNext) {
        int32_t steps = Object_Count();
        for (CObject* o = object->m_pParent; o != nullptr && steps-- >= 0; o = o->m_pParent) {
            o->m_instancesRecursive.Remove(e->m_pItem);
        }
    }
    if (s_objects != nullptr) {
        for (CHashNode* n = s_objects->First(); n != nullptr; n = s_objects->Next(n)) {
            CObject* child = CHash<CObject>::ValueOf(n);
            if (child != nullptr && child->m_pParent == object) child->m_pParent = nullptr;
        }
    }
    Object_ForgetCollisionPairs(object);
    delete object;
}

}  // namespace

bool Object_Delete(int32_t index) {
    CObject* object = Object_Get(index);
    if (object == nullptr) return true;
    // Out of the table at once: nothing finds it by its index any more.
    s_objects->Delete(index, CHASH_KEEP);
    NoteDeleted(index);
    ++g_EventTableGeneration;
    if (Code_IsRunning()) {
        s_deletedWhileRunning.push_back(object);
    } else {
        DestroyObject(object);
    }
    return true;
}

namespace {

// Every object's list of its own and its descendants' instances filled anew
// along the parents as they are now, oldest instance first; an instance
// counts for the object whose own list holds it, as when it was added.
void RelinkDescendantInstances() {
    s_parentChanged = false;
    if (s_objects == nullptr) return;
    InstanceSet_Changed();
    std::vector<std::pair<CInstance*, CObject*>> held;
    for (CHashNode* n = s_objects->First(); n != nullptr; n = s_objects->Next(n)) {
        CObject* object = CHash<CObject>::ValueOf(n);
        if (object == nullptr) continue;
        object->m_instancesRecursive.Clear();
        for (SLinkedListNode* e = object->m_instances.m_pFirst; e != nullptr; e = e->m_pNext) {
            if (e->m_pItem != nullptr) held.emplace_back(e->m_pItem, object);
        }
    }
    std::stable_sort(held.begin(), held.end(),
                     [](const auto& a, const auto& b) { return a.first->i_id < b.first->i_id; });
    const int32_t count = Object_Count();
    for (const auto& [instance, object] : held) {
        int32_t steps = count;
        for (CObject* o = object; o != nullptr && steps-- >= 0; o = o->m_pParent) o->m_instancesRecursive.Append(instance);
    }
}

}  // namespace

void Object_FreeDeleted() {
    std::vector<CObject*> waiting;
    waiting.swap(s_deletedWhileRunning);
    for (CObject* object : waiting) DestroyObject(object);
    // The same safe point serves the parents changed while code ran.
    if (s_parentChanged) RelinkDescendantInstances();
}

void Object_ClearInstanceLists() {
    InstanceSet_Changed();
    if (s_objects == nullptr) return;
    for (CHashNode* n = s_objects->First(); n != nullptr; n = s_objects->Next(n)) {
        CObject* object = CHash<CObject>::ValueOf(n);
        if (object == nullptr) continue;
        object->m_instances.Clear();
        object->m_instancesRecursive.Clear();
    }
}

void Object_Free() {
    Object_FreeDeleted();
    SLinkedList_FreeRetired();
    ++g_EventTableGeneration;
    if (s_objects != nullptr) {
        for (CHashNode* n = s_objects->First(); n != nullptr; n = s_objects->Next(n)) {
            CObject* object = CHash<CObject>::ValueOf(n);
            if (object == nullptr) continue;
            DetachInstances(object);
            Object_ForgetCollisionPairs(object);
        }
        s_objects->Clear(CHASH_DELETE);
        delete s_objects;
        s_objects = nullptr;
    }
    ForgetIndices();
    g_ObjectSlotCount = 0;
}
