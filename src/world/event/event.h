// Object events and event performing: looking an event up along the parent
// chain, the current event context, the nesting limit and the gate that a
// pending room change puts on events.
#pragma once
#include <cstdint>

class CCode;
class CInstance;

class CEvent {
public:
    CEvent() = default;
    virtual ~CEvent();
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    // Reads the action list at file offset actionList of the game data block
    // (u32 count, then offsets of action records; the code index is word 8
    // of the first record) and loads the event with that code. False when
    // the list or the record does not fit the block. An empty list loads an
    // event without code.
    bool Load(const uint8_t* file, uint64_t fileSize, uint64_t actionList);
    // In a program with compiled code or a code chunk: marks the event loaded
    // and gives it the code object of the index (replacing an earlier one).
    // Otherwise nothing.
    bool LoadCode(int32_t codeIndex);
    bool Compile() { return true; }
    void Clear() {}
    // Runs the code for self with the actions' relative flag cleared.
    void Execute(CInstance* self, CInstance* other);
    bool IsLoaded() const;

    CCode* m_pCode = nullptr;
    const void* m_pLoadedMarker = nullptr;
};

// The code index the action list at file offset actionList names (word 8 of
// its first action record), -1 for an empty list. False when the list or the
// record does not fit the block.
bool Event_ActionListCode(const uint8_t* file, uint64_t fileSize, uint64_t actionList, int32_t* codeIndex);

// An event the game deleted while code runs (a timeline's moment clearing
// itself, an object deleted in its own event) waits here, so that no running
// code is freed; it is freed at once when no code runs. Event_FreeRetired
// frees the waiting ones where no event phase holds any: between phases and
// at the game's end.
void Event_Retire(CEvent* event);
void Event_FreeRetired();

// The events that are running, nested; at most EVENT_DEPTH_LIMIT.
constexpr int32_t EVENT_DEPTH_LIMIT = 32;
extern int32_t g_EventDepth;

CEvent* Event_FindInherited(int32_t objectIndex, int32_t type, int32_t subtype, int32_t* owner);
// Moves whenever an object's events or parents may have changed: a walk that
// looked an event up once can tell that its answer may be stale.
extern uint64_t g_EventTableGeneration;
// The answer of one look-up of (type, subtype), kept by a walk over many
// instances (mostly of one object): it holds while the object index and the
// generation are the same. A memo lives for one walk and one event kind.
struct EventMemo {
    int32_t objectIndex = -1;
    int32_t owner = -1;
    uint64_t generation = ~uint64_t(0);
    CEvent* event = nullptr;
};
// PerformInstanceEvent (gated) or PerformAsyncEvent for self, self's object,
// with the look-up taken from the memo when it still holds.
void PerformEventMemo(EventMemo* memo, CInstance* self, int32_t type, int32_t subtype, bool gated);
// The memo's event for the object (Event_FindInherited's), looked up again
// only where the memo no longer holds.
CEvent* EventMemo_Find(EventMemo* memo, int32_t objectIndex, int32_t type, int32_t subtype);
void PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype);
// PerformEvent without the pending-room-change gate.
void PerformAsyncEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype);
void PerformInstanceEvent(CInstance* self, CInstance* other, int32_t type, int32_t subtype);
// Every instance of the current room's active list, skipping marked and
// deactivated ones; nothing while a room change is pending or without a room.
void PerformEventAll(int32_t type, int32_t subtype);
// True when some object of the game has or inherits the event (and for
// arguments that name no event, whose error each look-up reports): a walk of
// the instances to run it is worth making only then.
bool Event_AnyObjectAnswers(int32_t type, int32_t subtype);

// Display texts for error reports, in static buffers the next call overwrites.
const char* Event_GetName(int32_t type, int32_t subtype);
const char* Event_GetKeyName(int32_t key);

// Gives the error report its event and object names.
struct ErrorPathLinks;
void Event_LinkErrorPath(ErrorPathLinks& links);
