// Timelines: lists of moments (a step number with an action) that an
// instance runs as its timeline position passes them; the timeline table
// with its names, the TMLN chunk reader and the preparation at start-up.
#pragma once
#include <cstdint>

class CEvent;
class CInstance;

// A moment's action: an event, none, or a script reference stored as the odd
// value 2 * script + 1 (never a pointer).
using TimeLineAction = uintptr_t;

class CTimeLine {
public:
    CTimeLine() = default;
    virtual ~CTimeLine();
    CTimeLine(const CTimeLine&) = delete;
    CTimeLine& operator=(const CTimeLine&) = delete;

    // Drops script references, deletes every event, frees both arrays.
    void Clear();
    // Reads the entry at file offset `entry` (name offset, moment count,
    // {step, action list offset} pairs). False when the entry, a pair or an
    // action list does not fit the file; the timeline is then empty.
    bool LoadFromData(const uint8_t* file, uint64_t fileSize, uint64_t entry);
    bool Compile();

    // The action of moment i: an event pointer, a script reference or 0.
    TimeLineAction GetEvent(int32_t i) const;
    int32_t GetMomentTime(int32_t i) const;
    int32_t GetMomentCount() const { return m_count; }
    int32_t FindMoment(int32_t step) const;
    int32_t FindMomentAtOrAfter(double position) const;
    int32_t FindMomentBefore(double position) const;
    void AddMomentScript(int32_t step, int32_t script);
    void SetMomentScript(int32_t step, int32_t script);
    void AddMoment(int32_t step);
    void ClearMoment(int32_t step);

    static bool IsScript(TimeLineAction a) { return (a & 1u) != 0; }
    static int32_t ScriptOf(TimeLineAction a) { return static_cast<int32_t>(a >> 1); }
    static CEvent* EventOf(TimeLineAction a) { return IsScript(a) ? nullptr : reinterpret_cast<CEvent*>(a); }

private:
    void InsertAt(int32_t at, int32_t step, TimeLineAction action);
    void RemoveAt(int32_t at);

    TimeLineAction* m_pActions = nullptr;
    int32_t* m_pSteps = nullptr;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
};

void TimeLine_Init();
// The TMLN reader: u32 count, then per index a file offset (0: none).
bool TimeLine_Load(const uint8_t* payload, uint32_t size, const uint8_t* file, uint64_t fileSize);
bool TimeLine_Prepare();
int32_t TimeLine_Count();
bool TimeLine_Exists(int32_t index);
CTimeLine* TimeLine_Get(int32_t index);
const char* TimeLine_GetName(int32_t index);
int32_t TimeLine_Find(const char* name);
int32_t TimeLine_Add();
bool TimeLine_Delete(int32_t index);
void TimeLine_Free();

// Runs moment `moment` of the timeline for self: the event, or the script
// with no arguments; the event context shows the timeline and the step.
// Nothing while a room change is pending or when there is no such action.
void PerformTimelineMoment(CInstance* self, CInstance* other, int32_t timeline, int32_t moment);
