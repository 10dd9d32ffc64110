/*
 * Keeps the game's timelines in a table of two parallel arrays, objects and names, and runs their
 * moments. Loading the chunk fills the table, the preparation compiles the events, and
 * PerformTimelineMoment later finds an action by timeline and moment index. A timeline holds its
 * steps and actions in two arrays of the same order, with the steps ascending because the lookups
 * are binary searches. An action is one word whose lowest bit tells a script reference from an
 * event pointer, so that bit is tested before the word is used as a pointer.
 */
#include "runner/loop/timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "value/abi/event_context.h"
#include "world/pending_room.h"
#include "vm/script.h"
#include "foundation/memory_manager.h"
#include "foundation/data_bytes.h"
#include "world/event/event.h"
#include "value/rvalue.h"

namespace {

// Both arrays have s_count entries. A null timeline marks an index the chunk left empty; the index
// stays taken, so the ones after it keep their numbers.
CTimeLine** s_timelines = nullptr;
char** s_names = nullptr;
int32_t s_count = 0;

char* CopyText(const char* text) {
    const size_t len = strlen(text);
    char* copy = static_cast<char*>(MM_ALLOC(len + 1));
    memcpy(copy, text, len + 1);
    return copy;
}

// The event may be the moment that is running: it is retired, not freed.
void DeleteAction(TimeLineAction a) {
    if (a != 0 && !CTimeLine::IsScript(a)) Event_Retire(CTimeLine::EventOf(a));
}

// Callers only grow the table; a smaller count would drop entries without freeing them. After a
// TimeLine_Delete the slot past the end still holds an old pointer, which the loop clears before
// TimeLine_Add fills it.
void ResizeTable(int32_t count) {
    s_timelines = static_cast<CTimeLine**>(MM_REALLOC(s_timelines, sizeof(CTimeLine*) * (count > 0 ? count : 1)));
    s_names = static_cast<char**>(MM_REALLOC(s_names, sizeof(char*) * (count > 0 ? count : 1)));
    for (int32_t i = s_count; i < count; ++i) {
        s_timelines[i] = nullptr;
        s_names[i] = nullptr;
    }
    s_count = count;
}

}  // namespace

// ---------------------------------------------------------------- CTimeLine

CTimeLine::~CTimeLine() { Clear(); }

void CTimeLine::Clear() {
    for (int32_t i = 0; i < m_count; ++i) DeleteAction(m_pActions[i]);
    MM_FREE(m_pActions);
    MM_FREE(m_pSteps);
    m_pActions = nullptr;
    m_pSteps = nullptr;
    m_count = m_capacity = 0;
}

bool CTimeLine::LoadFromData(const uint8_t* file, uint64_t fileSize, uint64_t entry) {
    Clear();
    uint32_t moments;
    // The count follows the name offset, and the pairs start 8 bytes into the entry. 8ull makes
    // the product 64-bit, so a huge count cannot wrap to a small size. An entry at 100 with 3
    // moments needs the bytes from 108 up to 132.
    if (!ReadU32At(file, fileSize, entry + 4, &moments) || !RangeFits(fileSize, entry + 8, 8ull * moments)) {
        return ReportBadChunk("TMLN", "the timeline entry at %llu does not fit the file",
                              static_cast<unsigned long long>(entry));
    }
    if (moments == 0) return true;
    m_pActions = static_cast<TimeLineAction*>(MM_ALLOC_CLEAR(sizeof(TimeLineAction) * moments));
    m_pSteps = static_cast<int32_t*>(MM_ALLOC_CLEAR(sizeof(int32_t) * moments));
    m_capacity = static_cast<int32_t>(moments);
    for (uint32_t k = 0; k < moments; ++k) {
        const uint8_t* pair = file + entry + 8 + 8ull * k;
        const int32_t step = static_cast<int32_t>(LoadU32(pair));
        const uint32_t list = LoadU32(pair + 4);
        // A list offset of 0 leaves the action 0: the moment exists and is found by its step, but
        // running it does nothing.
        TimeLineAction action = 0;
        if (list != 0) {
            auto* event = new CEvent();
            if (!event->Load(file, fileSize, list)) {
                delete event;
                Clear();
                return ReportBadChunk("TMLN", "the actions of moment %u of the timeline entry at %llu do not fit the file",
                                      k, static_cast<unsigned long long>(entry));
            }
            // An aligned object has an even address, so the lowest bit is free to mark script
            // references.
            action = reinterpret_cast<TimeLineAction>(event);
        }
        m_pSteps[k] = step;
        m_pActions[k] = action;
        // The count rises only after the pair is stored, so when a later action list fails, Clear
        // deletes just the events read so far.
        m_count = static_cast<int32_t>(k + 1);
    }
    // The lookups need ascending steps; a file that lists them out of order
    // is put in order here (equal steps keep their file order).
    bool sorted = true;
    for (int32_t i = 1; i < m_count; ++i) sorted = sorted && m_pSteps[i - 1] <= m_pSteps[i];
    if (!sorted) {
        // An insertion sort that moves each step with its action. The strict comparison below
        // keeps equal steps in order: 5, 2, 5 becomes 2, 5, 5 with the first 5 still ahead of the
        // second.
        for (int32_t i = 1; i < m_count; ++i) {
            const int32_t step = m_pSteps[i];
            const TimeLineAction action = m_pActions[i];
            int32_t j = i;
            while (j > 0 && m_pSteps[j - 1] > step) {
                m_pSteps[j] = m_pSteps[j - 1];
                m_pActions[j] = m_pActions[j - 1];
                --j;
            }
            m_pSteps[j] = step;
            m_pActions[j] = action;
        }
    }
    return true;
}

// TimeLine_Prepare has already put the timeline's index into the context; the type and step are
// added here, so each event compiles under its own moment. EventOf answers null for scripts and
// empty actions, which are skipped.
bool CTimeLine::Compile() {
    g_CurrentEventContext.type = EVENT_TYPE_TIMELINE;
    for (int32_t i = 0; i < m_count; ++i) {
        g_CurrentEventContext.subtype = m_pSteps[i];
        CEvent* event = EventOf(m_pActions[i]);
        if (event != nullptr && !event->Compile()) return false;
    }
    return true;
}

// An index out of range answers 0, the same as no action. RunTimeline relies on this, since a
// moment may shorten the timeline after the range was worked out.
TimeLineAction CTimeLine::GetEvent(int32_t i) const { return i >= 0 && i < m_count ? m_pActions[i] : 0; }

int32_t CTimeLine::GetMomentTime(int32_t i) const { return i >= 0 && i < m_count ? m_pSteps[i] : 0; }

// The steps ascend (see LoadFromData and InsertAt): the lookups halve, so
// that a timeline built moment by moment stays linear.
int32_t CTimeLine::FindMoment(int32_t step) const {
    const int32_t i = FindMomentAtOrAfter(step);
    return i < m_count && m_pSteps[i] == step ? i : -1;
}

// The first moment whose step is not below the position, or m_count when there is none, which
// serves as an exclusive end for loops. For steps 0, 5 and 10, position 5 gives 1, 5.5 gives 2 and
// 11 gives 3. NaN is caught first because each comparison with it is false and the search would
// answer 0.
int32_t CTimeLine::FindMomentAtOrAfter(double position) const {
    if (m_count == 0) return 0;
    if (std::isnan(position)) return m_count;
    const int32_t* steps = m_pSteps;
    const int32_t* end = steps + m_count;
    return static_cast<int32_t>(
        std::lower_bound(steps, end, position, [](int32_t step, double p) { return double(step) < p; }) - steps);
}

// The last moment at or below the position, one before the first step above it; -1 when there is
// none. For steps 0, 5, 5 and 10, position 5 gives 2, the later of the equal pair.
int32_t CTimeLine::FindMomentBefore(double position) const {
    if (m_count == 0 || std::isnan(position)) return -1;
    const int32_t* steps = m_pSteps;
    const int32_t* end = steps + m_count;
    const int32_t* after =
        std::upper_bound(steps, end, position, [](double p, int32_t step) { return p < double(step); });
    return static_cast<int32_t>(after - steps) - 1;
}

// The caller picks a place from 0 to m_count that keeps the steps ascending. Both arrays grow
// together, from 0 to 4 and then by doubling, so a loaded timeline of 3 moments grows to 6.
void CTimeLine::InsertAt(int32_t at, int32_t step, TimeLineAction action) {
    if (m_count == m_capacity) {
        m_capacity = m_capacity == 0 ? 4 : m_capacity * 2;
        m_pActions = static_cast<TimeLineAction*>(MM_REALLOC(m_pActions, sizeof(TimeLineAction) * m_capacity));
        m_pSteps = static_cast<int32_t*>(MM_REALLOC(m_pSteps, sizeof(int32_t) * m_capacity));
    }
    const size_t after = static_cast<size_t>(m_count - at);
    memmove(m_pActions + at + 1, m_pActions + at, sizeof(TimeLineAction) * after);
    memmove(m_pSteps + at + 1, m_pSteps + at, sizeof(int32_t) * after);
    m_pActions[at] = action;
    m_pSteps[at] = step;
    ++m_count;
}

// Only closes the gap; the action has to be given to DeleteAction beforehand, or its event is
// lost.
void CTimeLine::RemoveAt(int32_t at) {
    const size_t after = static_cast<size_t>(m_count - at - 1);
    memmove(m_pActions + at, m_pActions + at + 1, sizeof(TimeLineAction) * after);
    memmove(m_pSteps + at, m_pSteps + at + 1, sizeof(int32_t) * after);
    --m_count;
}

void CTimeLine::AddMomentScript(int32_t step, int32_t script) {
    const int32_t last = FindMomentBefore(static_cast<double>(step));
    if (last >= 0 && m_pSteps[last] == step) return;
    // With steps 0, 5 and 10, a new step 7 finds last = 1 and goes in at 2. Script 7 is stored as
    // 15, and ScriptOf shifts it back to 7.
    InsertAt(last + 1, step, static_cast<TimeLineAction>(2 * static_cast<uintptr_t>(script) + 1));
}

void CTimeLine::SetMomentScript(int32_t step, int32_t script) {
    // (the last moment of that step)
    const int32_t i = FindMomentBefore(static_cast<double>(step));
    if (i < 0 || m_pSteps[i] != step) return;
    // The event it held is kept: the moment may be the one running.
    m_pActions[i] = static_cast<TimeLineAction>(2 * static_cast<uintptr_t>(script) + 1);
}

void CTimeLine::AddMoment(int32_t step) {
    const int32_t last = FindMomentBefore(static_cast<double>(step));
    if (last >= 0 && m_pSteps[last] == step) return;
    InsertAt(last + 1, step, reinterpret_cast<TimeLineAction>(new CEvent()));
}

void CTimeLine::ClearMoment(int32_t step) {
    if (m_count == 0) return;
    int32_t k = FindMomentAtOrAfter(static_cast<double>(step));
    // When the step lies past the end, the last moment is compared instead; its step is smaller,
    // so the test below returns without reading beyond the array.
    if (k >= m_count) k = m_count - 1;
    if (m_pSteps[k] != step) return;
    DeleteAction(m_pActions[k]);
    RemoveAt(k);
}

// ----------------------------------------------------------------- the table

void TimeLine_Free() {
    for (int32_t i = 0; i < s_count; ++i) {
        delete s_timelines[i];
        MM_FREE(s_names[i]);
    }
    MM_FREE(s_timelines);
    MM_FREE(s_names);
    s_timelines = nullptr;
    s_names = nullptr;
    s_count = 0;
}

void TimeLine_Init() { TimeLine_Free(); }

bool TimeLine_Load(const uint8_t* payload, uint32_t size, const uint8_t* file, uint64_t fileSize) {
    TimeLine_Free();
    if (size < 4) return ReportBadChunk("TMLN", "the chunk is too short for its count");
    const uint32_t count = LoadU32(payload);
    // Dividing the size avoids an overflow in 4 * count, and the check above keeps size - 4 from
    // wrapping. A chunk of 12 bytes holds at most 2 offsets.
    if (count > (size - 4) / 4) return ReportBadChunk("TMLN", "the chunk lists %u timelines, more than it holds", count);
    ResizeTable(static_cast<int32_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = LoadU32(payload + 4 + 4ull * i);
        if (entry == 0) continue;
        uint32_t nameAt;
        if (!ReadU32At(file, fileSize, entry, &nameAt) || !NameFits(file, fileSize, nameAt)) {
            TimeLine_Free();
            return ReportBadChunk("TMLN", "timeline %u: its entry or name lies outside the file", i);
        }
        auto* timeline = new CTimeLine();
        if (!timeline->LoadFromData(file, fileSize, entry)) {
            delete timeline;
            TimeLine_Free();
            return false;
        }
        s_timelines[i] = timeline;
        s_names[i] = CopyText(nameAt != 0 ? reinterpret_cast<const char*>(file + nameAt) : "");
    }
    return true;
}

bool TimeLine_Prepare() {
    for (int32_t i = 0; i < s_count; ++i) {
        if (s_timelines[i] == nullptr) continue;
        g_CurrentEventContext.object = i;
        if (!s_timelines[i]->Compile()) return false;
    }
    return true;
}

int32_t TimeLine_Count() { return s_count; }

bool TimeLine_Exists(int32_t index) { return index >= 0 && index < s_count && s_timelines[index] != nullptr; }

CTimeLine* TimeLine_Get(int32_t index) { return index >= 0 && index < s_count ? s_timelines[index] : nullptr; }

const char* TimeLine_GetName(int32_t index) {
    if (!TimeLine_Exists(index) || s_names[index] == nullptr) return "<undefined>";
    return s_names[index];
}

int32_t TimeLine_Find(const char* name) {
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < s_count; ++i) {
        if (s_timelines[i] != nullptr && s_names[i] != nullptr && strcmp(s_names[i], name) == 0) return i;
    }
    return -1;
}

int32_t TimeLine_Add() {
    const int32_t index = s_count;
    ResizeTable(s_count + 1);
    char name[40];
    snprintf(name, sizeof(name), "__newtimeline%d", index);
    s_names[index] = CopyText(name);
    s_timelines[index] = new CTimeLine();
    return index;
}

// The entries above the index move down by one, so their timelines answer to a lower index from
// here on.
bool TimeLine_Delete(int32_t index) {
    if (!TimeLine_Exists(index)) return false;
    delete s_timelines[index];
    MM_FREE(s_names[index]);
    for (int32_t i = index; i + 1 < s_count; ++i) {
        s_timelines[i] = s_timelines[i + 1];
        s_names[i] = s_names[i + 1];
    }
    --s_count;
    return true;
}

void PerformTimelineMoment(CInstance* self, CInstance* other, int32_t timeline, int32_t moment) {
    // Tested for each moment, so once a moment has asked for a room change the rest of the range
    // does not run.
    if (g_PendingRoomCode != ROOM_NONE) return;
    CTimeLine* t = TimeLine_Get(timeline);
    if (t == nullptr) return;
    const TimeLineAction action = t->GetEvent(moment);
    if (action == 0) return;
    const EventContext saved = g_CurrentEventContext;
    g_CurrentEventContext.object = timeline;
    g_CurrentEventContext.type = EVENT_TYPE_TIMELINE;
    g_CurrentEventContext.subtype = t->GetMomentTime(moment);
    if (CTimeLine::IsScript(action)) {
        RValue result{};
        result.kind = KIND_UNDEFINED;
        ScriptArguments none{0, nullptr};
        Script_Perform(CTimeLine::ScriptOf(action), self, other, 0, &result, &none);
        // Nobody takes the script's return value, so it is released here.
        if (RValue_NeedsFree(result)) RValue_Free(&result);
    } else {
        CTimeLine::EventOf(action)->Execute(self, other);
    }
    // The three fields set above are put back for the code that was running. The timeline itself
    // is not touched after its action, which may have deleted it.
    g_CurrentEventContext.object = saved.object;
    g_CurrentEventContext.type = saved.type;
    g_CurrentEventContext.subtype = saved.subtype;
}
