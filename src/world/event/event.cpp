/*
 * Finds the event an object has or inherits and runs its code with the event context set. A
 * perform usually passes a gate for room changes, then a look-up along the parent chain, then
 * RunFoundEvent, which limits the nesting and puts the context back afterwards. Look-ups are
 * remembered in a small table and in callers' memos, both valid only while g_EventTableGeneration
 * stands still, so a change to objects, parents or events must move it. Events dropped while code
 * runs are parked, and Event_FreeRetired must be called only when none of them is still executing.
 */
#include "world/event/event.h"

#include <vector>

#include "vm/code_object.h"
#include "value/abi/error_report.h"
#include "value/abi/event_context.h"
#include "value/abi/function_registry.h"
#include "world/pending_room.h"
#include "value/abi/runtime_error.h"
#include "world/code_chunks.h"
#include "foundation/data_bytes.h"
#include "world/instance/instance.h"
#include "world/instance/room_instance_lists.h"
#include "world/object/object.h"
#include "value/code_main.h"
#include "value/rvalue.h"

int32_t g_EventDepth = 0;
uint64_t g_EventTableGeneration = 0;

namespace {

// The mark of a loaded event; an event without it counts as absent.
const char kLoadedMarker = 0;

// The subtype has no upper bound here; ChainLookup compares it with the length of each object's
// list.
bool ValidArguments(int32_t type, int32_t subtype) {
    return type >= 0 && type < OBJECT_EVENT_TYPE_COUNT && subtype >= 0;
}

// The first object on the chain from `start` with the loaded event, its
// index in *owner. At most one step per object, so looping parents end it.
CEvent* ChainLookup(CObject* start, int32_t type, int32_t subtype, int32_t* owner) {
    // With 3 objects the test passes at 3, 2, 1 and 0, so a chain without a loop is walked to its
    // end and a looping one still stops.
    int32_t steps = Object_Count();
    for (CObject* object = start; object != nullptr && steps-- >= 0;) {
        const CObjectEventList& list = object->m_events[type];
        // An entry that is not loaded does not hide the parent's event: the walk goes on.
        if (subtype < list.count && list.events[subtype] != nullptr && list.events[subtype]->IsLoaded()) {
            *owner = object->m_index;
            return list.events[subtype];
        }
        if (object->m_parentIndex < 0) break;
        object = Object_Get(object->m_parentIndex);
    }
    return nullptr;
}

// Null means there is no such object, an empty string that the object has no name.
const char* ErrorObjectName(int32_t index) {
    CObject* object = Object_Get(index);
    if (object == nullptr) return nullptr;
    return object->m_pName != nullptr ? object->m_pName : "";
}

// Steps 3 to 5 of a perform: count the depth, run with the event context
// set, restore.
void RunFoundEvent(CInstance* self, CInstance* other, CEvent* event, int32_t owner, int32_t type, int32_t subtype) {
    // The depth goes up even when the event is refused, and the decrement at the end serves both
    // paths, so a return added between them would leave the count too high.
    if (g_EventDepth++ >= EVENT_DEPTH_LIMIT) {
        Error_Show_Action("PerformEvent recursion depth failure - check for infinite loops, check objects for parenting",
                          true);
    } else {
        EventContext& ctx = g_CurrentEventContext;
        // Kept on the stack, so events nested to any allowed depth each give their caller its own
        // context back.
        const int32_t savedObject = ctx.object, savedType = ctx.type, savedSubtype = ctx.subtype;
        // The object that holds the event, which for an inherited one is the ancestor and not the
        // instance's own object.
        ctx.object = owner;
        ctx.type = type;
        ctx.subtype = subtype;
        event->Execute(self, other);
        ctx.object = savedObject;
        ctx.type = savedType;
        ctx.subtype = savedSubtype;
    }
    --g_EventDepth;
}

// Step 2, the look-up, then the rest.
void RunEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype) {
    int32_t owner = objectIndex;
    CEvent* event = Event_FindInherited(objectIndex, type, subtype, &owner);
    if (event != nullptr) RunFoundEvent(self, other, event, owner, type, subtype);
}

bool EventGated(int32_t type) {
    // Cleanup ignores a pending room change; only the code error flag stops it.
    if (type == EVENT_CLEANUP) return g_CodeErrorFlag;
    if (g_PendingRoomCode == ROOM_NONE) return false;
    // While the room changes only the events that belong to creating,
    // destroying and leaving run, whether the instance or the room is
    // persistent or not.
    return !(type == EVENT_CREATE || type == EVENT_DESTROY || type == EVENT_ALARM || type == EVENT_OTHER ||
             type == EVENT_PRECREATE);
}

}  // namespace

// ------------------------------------------------------------------ CEvent

namespace {
// Owned events waiting for Event_FreeRetired.
std::vector<CEvent*> s_retired;
}  // namespace

void Event_Retire(CEvent* event) {
    if (event == nullptr) return;
    // The running code may belong to this very event, and deleting the event would delete that
    // code with it.
    if (Code_IsRunning()) {
        s_retired.push_back(event);
    } else {
        delete event;
    }
}

void Event_FreeRetired() {
    std::vector<CEvent*> waiting;
    // Emptied before the deletes, so the loop walks a list that nothing else can add to.
    waiting.swap(s_retired);
    for (CEvent* e : waiting) delete e;
}

CEvent::~CEvent() { delete m_pCode; }

// Compares addresses; the marker's value plays no part.
bool CEvent::IsLoaded() const { return m_pLoadedMarker == &kLoadedMarker; }

// Reads an action count, then that many 32-bit offsets, and takes the code index 32 bytes into the
// first action; later actions are not looked at. An empty list succeeds with -1, and false means a
// read would leave the file.
bool Event_ActionListCode(const uint8_t* file, uint64_t fileSize, uint64_t actionList, int32_t* codeIndex) {
    uint32_t actions;
    if (!ReadU32At(file, fileSize, actionList, &actions)) return false;
    // The product is 64-bit: a count of 0x40000000 would wrap to 0 in 32 bits and pass the check.
    if (!RangeFits(fileSize, actionList + 4, 4ull * actions)) return false;
    *codeIndex = -1;
    if (actions > 0) {
        uint32_t first, code;
        if (!ReadU32At(file, fileSize, actionList + 4, &first)) return false;
        if (!ReadU32At(file, fileSize, static_cast<uint64_t>(first) + 32, &code)) return false;
        *codeIndex = static_cast<int32_t>(code);
    }
    return true;
}

bool CEvent::Load(const uint8_t* file, uint64_t fileSize, uint64_t actionList) {
    int32_t codeIndex;
    if (!Event_ActionListCode(file, fileSize, actionList, &codeIndex)) return false;
    return LoadCode(codeIndex);
}

bool CEvent::LoadCode(int32_t codeIndex) {
    // Succeeds without setting the marker, so look-ups treat the event as absent.
    if (!g_CompiledCodePresent && !g_HasCodeChunk) return true;
    // Remembered answers, "no event" among them, may be wrong once this event counts as loaded.
    ++g_EventTableGeneration;
    m_pLoadedMarker = &kLoadedMarker;
    // Deleted at once and not retired, so the event must not be executing when it is loaded again.
    delete m_pCode;
    m_pCode = new CCode(codeIndex, 0);
    return true;
}

void CEvent::Execute(CInstance* self, CInstance* other) {
    // The event starts with the flag off and the caller gets its own value back, so nested events
    // do not disturb each other.
    const bool relative = g_ActionRelative;
    g_ActionRelative = false;
    RValue result{};
    result.kind = KIND_UNDEFINED;
    if (m_pCode != nullptr) Code_ExecuteEvent(self, other, m_pCode, &result);
    // The event's result is not used, but it may own memory that has to be released.
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    g_ActionRelative = relative;
}

// ------------------------------------------------------------- performing

namespace {

// Recent answers, by object, type and subtype, while the event tables stay
// as they were (every change of an object, a parent or an event moves the
// generation): making and destroying an instance asks for the same few
// events of its object every time.
struct FoundEvent {
    // No real generation is expected to reach this value. With 0 here, an unused slot would match
    // a query for object 0, type 0, subtype 0 at generation 0 and answer "none".
    uint64_t generation = ~uint64_t{0};
    int32_t objectIndex = 0, type = 0, subtype = 0, owner = 0;
    CEvent* event = nullptr;
};
FoundEvent s_found[64];

FoundEvent& FoundSlot(int32_t objectIndex, int32_t type, int32_t subtype) {
    const uint32_t h = static_cast<uint32_t>(objectIndex) * 0x9E3779B1u ^ static_cast<uint32_t>(type) * 0x85EBCA77u ^
                       static_cast<uint32_t>(subtype) * 0xC2B2AE3Du;
    // The shift leaves the top 6 bits, 0 to 63, one for each slot of s_found; the two sizes must
    // change together. Different keys can share a slot, so the caller compares the full key.
    return s_found[h >> 26];
}

CEvent* FindInheritedUncached(CObject* start, int32_t objectIndex, int32_t type, int32_t subtype, int32_t* owner) {
    if (CEvent* event = ChainLookup(start, type, subtype, owner)) return event;
    // A collision's subtype is the other object's index, so that object's ancestors are tried too,
    // nearest first. If object 5 has parent 2 and object 7 has parent 3, the order is event 7 on
    // 5, event 7 on 2, event 3 on 5, event 3 on 2.
    if (type != EVENT_COLLISION) return nullptr;
    CObject* other = Object_Get(subtype);
    if (other == nullptr) return nullptr;
    int32_t steps = Object_Count();
    for (int32_t a = other->m_parentIndex; a >= 0 && steps-- >= 0;) {
        CObject* ancestor = Object_Get(a);
        if (ancestor == nullptr) return nullptr;
        *owner = objectIndex;
        if (CEvent* event = ChainLookup(start, type, a, owner)) return event;
        a = ancestor->m_parentIndex;
    }
    *owner = objectIndex;
    return nullptr;
}

}  // namespace

CEvent* Event_FindInherited(int32_t objectIndex, int32_t type, int32_t subtype, int32_t* owner) {
    FoundEvent& found = FoundSlot(objectIndex, type, subtype);
    if (found.generation == g_EventTableGeneration && found.objectIndex == objectIndex && found.type == type &&
        found.subtype == subtype) {
        *owner = found.owner;
        return found.event;
    }
    *owner = objectIndex;
    CObject* start = Object_Get(objectIndex);
    // A missing object returns quietly, before the arguments are checked. Neither this nor an
    // invalid argument is remembered, so the error shows on each call.
    if (start == nullptr) return nullptr;
    if (!ValidArguments(type, subtype)) {
        Error_Show_Action("Invalid event argument", true);
        return nullptr;
    }
    CEvent* event = FindInheritedUncached(start, objectIndex, type, subtype, owner);
    // A null event is stored as well, so repeated questions about an event the object lacks are
    // also quick.
    found = FoundEvent{g_EventTableGeneration, objectIndex, type, subtype, *owner, event};
    return event;
}

void PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype) {
    if (EventGated(type)) return;
    RunEvent(self, other, objectIndex, type, subtype);
}

namespace {
// (out of line, so that the callers' early outs save no registers)
[[gnu::noinline]] void PerformEventOutOfLine(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type,
                                             int32_t subtype) {
    PerformEvent(self, other, objectIndex, type, subtype);
}
}  // namespace

CEvent* EventMemo_Find(EventMemo* memo, int32_t objectIndex, int32_t type, int32_t subtype) {
    // The type and subtype are not part of the key, so a memo must be used with one pair only;
    // another pair would get the first one's event.
    if (memo->objectIndex != objectIndex || memo->generation != g_EventTableGeneration) {
        memo->objectIndex = objectIndex;
        memo->generation = g_EventTableGeneration;
        memo->event = Event_FindInherited(objectIndex, type, subtype, &memo->owner);
    }
    return memo->event;
}

void PerformEventMemo(EventMemo* memo, CInstance* self, int32_t type, int32_t subtype, bool gated) {
    // With gated false the event runs even where a pending room change would stop it.
    if (self == nullptr || (gated && EventGated(type))) return;
    if (EventMemo_Find(memo, self->i_objindex, type, subtype) != nullptr)
        RunFoundEvent(self, self, memo->event, memo->owner, type, subtype);
}

void PerformAsyncEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype) {
    // Goes past EventGated, so a pending room change does not hold these events back.
    RunEvent(self, other, objectIndex, type, subtype);
}

void PerformInstanceEvent(CInstance* caller, CInstance* other, int32_t type, int32_t subtype) {
    CInstance* self = Instance_OrNull(caller);
    if (self == nullptr) return;
    // Making and destroying an instance asks for events most objects have
    // none of: the object's record tells so without a look-up.
    CObject* object = self->m_pObject;
    // The record is used only if it still matches the instance's object index. ValidArguments must
    // come before the shift, to keep it in range; invalid arguments go on to the full path, which
    // reports them. Type 3 tests bit 8.
    if (object != nullptr && object->m_index == self->i_objindex && ValidArguments(type, subtype) &&
        (object->ChainEventTypes() & (1u << type)) == 0)
        return;
    PerformEventOutOfLine(self, other, self->i_objindex, type, subtype);
}

bool Event_AnyObjectAnswers(int32_t type, int32_t subtype) {
    // Answers true so that the caller goes on and the look-up reports the bad arguments.
    if (!ValidArguments(type, subtype)) return true;
    const int32_t count = Object_Count();
    for (int32_t objectIndex = 0; objectIndex < count; ++objectIndex) {
        int32_t owner = objectIndex;
        if (Event_FindInherited(objectIndex, type, subtype, &owner) != nullptr) return true;
    }
    return false;
}

void PerformEventAll(int32_t type, int32_t subtype) {
    if (g_PendingRoomCode != ROOM_NONE || g_pCurrentRoomLists == nullptr) return;
    if (!Event_AnyObjectAnswers(type, subtype)) return;  // a cost per object, not per instance
    CInstance* instance = g_pCurrentRoomLists->activeFirst;
    while (instance != nullptr) {
        // Read before the event runs, since the event may change this instance's links.
        CInstance* next = instance->m_pNext;
        // Tested when the walk arrives, so an instance marked or deactivated by an earlier event
        // in the same walk is skipped.
        if (!instance->i_marked && !instance->i_deactivated) {
            PerformEvent(instance, instance, instance->i_objindex, type, subtype);
        }
        instance = next;
    }
}

void Event_LinkErrorPath(ErrorPathLinks& links) {
    links.eventName = &Event_GetName;
    links.objectName = &ErrorObjectName;
}
