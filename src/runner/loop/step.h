// One step of the game (one frame of logic and drawing): the event phases in
// their fixed order, the flush of pending instance changes after every phase,
// and the per-step image animation.
#pragma once
#include <cstdint>

class CInstance;
struct EventMemo;

// Microseconds between the starts of this step and the previous one (the
// previous start is the frame clock's, reset on entry to the main loop).
extern int64_t g_StepDelta;
// Steps that reached the drawing phase.
extern int64_t g_StepCounter;
// draw_enable_drawevent: drawing runs only while set.
extern bool g_DrawEventsEnabled;

void DoAStep();
// Applies the pending activation, object and depth changes.
void UpdateActiveLists();
// The memo, when given, serves the animation-end look-ups of one walk.
void AdvanceImageIndex(CInstance* instance, EventMemo* animationEnd = nullptr);

// The phases after the begin step, in order. Each runs only while no room
// change is pending and is followed by UpdateActiveLists; a phase whose skip
// test answers true neither runs nor flushes. Phases whose subsystem does
// not exist yet are not listed: particles after the end step.
struct StepPhase {
    const char* name;
    void (*run)();
    bool (*skip)();  // null: never skipped
};
extern const StepPhase kStepPhases[];
extern const int kStepPhaseCount;

// Tests: called with the name of every phase as it starts ("Begin Step",
// the table's names, "Particles", "Draw", "Scroll").
using StepPhaseObserver = void (*)(const char* phase);
void Step_SetPhaseObserver(StepPhaseObserver observer);

// The event phases.
void HandleStep(int32_t kind);  // 0 step, 1 begin step, 2 end step
void HandleAlarm();
void HandleTimelines();
// True when a physics world stepped (no collision events this step).
bool HandleInstanceMovement(bool anyPath);
// Steps the current room's physics world when it has one and answers true;
// false (or unset) when the room has none and instances move themselves.
extern bool (*g_StepRoomPhysicsWorld)(bool anyPath);
// Outside room, boundary and view events.
void HandleOther();
void HandleAsync();
void DispatchAsyncEvent(int32_t subtype);
