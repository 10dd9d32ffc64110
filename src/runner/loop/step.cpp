/*
 * Runs one game step: it collects garbage, reads input, animates the active instances, then runs
 * the begin step, the phases of a table in order, particles, drawing and background scrolling. The
 * walk that animates also notes whether a timeline or a path is in use, and later phases rely on
 * those flags. Events only queue changes of activation, object and depth; these are applied
 * between phases, when no phase is walking the lists. A pending room change ends the step before
 * the next phase or before particles and drawing.
 */
#include "runner/loop/step.h"

#include "runner/loop/input_events.h"

#include "value/garbage_collector.h"

#include <cmath>

#include "world/pending_room.h"
#include "builtins/platform/platform_state.h"
#include "builtins/game/saved_game.h"
#include "foundation/profile_sections.h"
#include "foundation/timing.h"
#include "graphics/debug_overlay.h"
#include "graphics/frame.h"
#include "graphics/gl/gpu_state.h"
#include "platform/gesture/gesture.h"
#include "platform/input_state.h"
#include "room/camera/view_area.h"
#include "room/draw/room_draw.h"
#include "room/room.h"
#include "world/header_chunk.h"
#include "world/instance/change_lists.h"
#include "world/instance/instance.h"
#include "world/instance/room_instance_lists.h"
#include "world/object/object.h"
#include "runner/startup.h"
#include "world/event/event.h"
#include "sprite/sprite.h"
#include "net/sockets/network_table.h"
#include "net/steam/steam_core.h"
#include "room/collision/collision_events.h"
#include "room/particles/particle_system.h"

// Time from the start of the previous step to the start of this one, in the units of Timing_Time.
int64_t g_StepDelta = 0;
// Counts finished steps; one cut short by a room change before drawing is not counted.
int64_t g_StepCounter = 0;
// Off skips only the drawing; particles, scrolling and the step count go on.
bool g_DrawEventsEnabled = true;

namespace {

constexpr int32_t kOtherAnimationEnd = 7;

// Told the name of a phase just before it runs; null when nobody listens.
StepPhaseObserver s_observer = nullptr;

// What the walk before the begin step saw.
bool s_anyTimeline = false;
bool s_anyPath = false;
// Set by Motion and read when Collisions is due, so Motion has to stay ahead of it in the table.
bool s_physicsStepped = false;

void Enter(const char* phase) {
    if (s_observer != nullptr) s_observer(phase);
}

bool RoomChangePending() { return g_PendingRoomCode != ROOM_NONE; }

// Sockets and servers deliver what arrived (their events run at once); Steam
// runs its callbacks, whose results reach the game in the async phase.
void PhaseNetwork() {
    Network_Poll();
    Steam_Process();
}
void PhaseTimelines() {
    // The flag dates from the walk before the begin step. If no timeline ran then, one started by
    // a begin-step event waits for the next step.
    if (s_anyTimeline) HandleTimelines();
}
void PhaseAlarms() { HandleAlarm(); }
void PhaseKeyboard() { HandleKeyboard(); }
void PhaseMouse() { HandleMouse(); }
// The argument picks the step event: 1 is the begin step, 0 the step, 2 the end step.
void PhaseStep() { HandleStep(0); }
void PhaseMotion() { s_physicsStepped = HandleInstanceMovement(s_anyPath); }
void PhaseOther() { HandleOther(); }
void PhaseAsync() { HandleAsync(); }
void PhaseCollisions() { CollisionEvents(); }
// A room whose physics world stepped reports its contacts as collision
// events itself.
bool PhysicsStepped() { return s_physicsStepped; }
void PhaseEndStep() { HandleStep(2); }

}  // namespace

// Table order is running order. The skip function is asked only when its phase is due, so it can
// depend on earlier phases; a skipped phase is not announced to the observer.
const StepPhase kStepPhases[] = {
    {"Network", PhaseNetwork, nullptr},
    {"Timelines", PhaseTimelines, nullptr},
    {"Alarms", PhaseAlarms, nullptr},
    {"Keyboard", PhaseKeyboard, nullptr},
    {"Mouse", PhaseMouse, nullptr},
    {"Step", PhaseStep, nullptr},
    {"Motion", PhaseMotion, nullptr},
    {"Other", PhaseOther, nullptr},
    {"Async", PhaseAsync, nullptr},
    {"Collisions", PhaseCollisions, PhysicsStepped},
    {"End Step", PhaseEndStep, nullptr},
};
const int kStepPhaseCount = static_cast<int>(sizeof(kStepPhases) / sizeof(kStepPhases[0]));

void Step_SetPhaseObserver(StepPhaseObserver observer) { s_observer = observer; }

// Applies the queues in a fixed order: activation, object, then depth. Call it only when nothing
// is walking instances, since it moves them between lists and frees deleted objects and retired
// events.
void UpdateActiveLists() {
    const ProfilerSectionScope section(kSectionUpdateActiveLists);
    if (g_ActivationChangeList.count > 0) {
        if (g_pCurrentRoom != nullptr) g_pCurrentRoom->UpdateActiveLists();
        ChangeList_Clear(&g_ActivationChangeList);
    }
    // Applying a change may queue nothing new, but walk a copy of the count
    // so that the loop ends whatever the instances do.
    for (int32_t i = 0; i < g_ObjectChangeList.count; ++i) {
        CInstance* instance = g_ObjectChangeList.items[i];
        if (instance != nullptr) instance->ApplyObjectChange();
    }
    ChangeList_Clear(&g_ObjectChangeList);
    RoomInstanceLists* lists = g_pCurrentRoomLists;
    if (g_DepthChangeList.count > 0 && lists != nullptr) {
        RoomList_Resort(lists, g_DepthChangeList.items, g_DepthChangeList.count);
    }
    // Emptied even when there was no room to sort, so that entries do not wait for the lists of a
    // later room.
    ChangeList_Clear(&g_DepthChangeList);
    // No phase walks instances here: what the game deleted while its code
    // ran can go now.
    Object_FreeDeleted();
    Event_FreeRetired();
}

// Moves the image on by one step, wraps it and runs the animation-end event on a wrap. A caller
// walking many instances passes one memo for all of them; null uses a local one.
void AdvanceImageIndex(CInstance* instance, EventMemo* animationEnd) {
    EventMemo own;
    if (animationEnd == nullptr) animationEnd = &own;
    CSprite* sprite = instance->i_spriteindex >= 0 ? Sprite_Data(instance->i_spriteindex) : nullptr;
    if (g_NewRuntime && sprite != nullptr) {
        // Type 1 means images per step; otherwise the speed is per second and is divided by the
        // frame rate. Speed 15 at 60 frames with image speed 1 adds 0.25, a new image every fourth
        // step.
        if (sprite->m_speedType == 1) {
            instance->i_imageindex += sprite->m_speed * instance->i_imagespeed;
        } else {
            const double rate = Timing_GetFPS(&g_GameTimer);
            // A rate of 0 would divide by zero; the image stands still instead.
            if (rate != 0.0) {
                instance->i_imageindex +=
                    static_cast<float>(sprite->m_speed / rate * instance->i_imagespeed);
            }
        }
    } else {
        instance->i_imageindex += instance->i_imagespeed;
    }
    const int32_t frames = instance->GetImageNumber();
    const float index = instance->i_imageindex;
    // With 4 images, 3.9 stays, 4.2 wraps to 0.2, and -0.25 becomes 3.75. The index is wrapped
    // before the event, so its code sees the new value.
    if (std::trunc(static_cast<double>(index)) >= static_cast<double>(frames)) {
        instance->i_imageindex -= static_cast<float>(frames);
        PerformEventMemo(animationEnd, instance, EVENT_OTHER, kOtherAnimationEnd, true);
    } else if (index < 0.0f) {
        instance->i_imageindex += static_cast<float>(frames);
        PerformEventMemo(animationEnd, instance, EVENT_OTHER, kOtherAnimationEnd, true);
    }
}

void DoAStep() {
    const int64_t now = Timing_Time();
    g_StepDelta = now - g_FrameClock.lastStep;
    g_FrameClock.lastStep = now;

    DebugTimingBegin(0xFF808080u, "Garbage Collector");
    GC_Collect();
    DebugTimingEnd();
    GPUForceApplyState(&g_GPUState);
    GameApplyQueuedLoad();

    DebugTimingBegin(0xFF00FF00u, "IO&Zarn");
    IO_Update();
    PlatformFunctions_Step();
    DebugTimingEnd();

    DebugTimingBegin(0xFF0000FFu, "Update");
    // The walk only ever sets these flags, so they are cleared first.
    s_anyTimeline = false;
    s_anyPath = false;
    s_physicsStepped = false;
    if (g_pCurrentRoomLists != nullptr) {
        EventMemo animationEnd;
        CInstance* instance = g_pCurrentRoomLists->activeFirst;
        while (instance != nullptr) {
            // Read before the animation-end event can run and change the list.
            CInstance* next = instance->m_pNext;
            // Saved before this instance's events of the step: one that starts at x 100 and moves
            // to 104 keeps 100 here.
            instance->i_xprevious = instance->i_x;
            instance->i_yprevious = instance->i_y;
            instance->i_pathpositionprevious = instance->i_pathposition;
            AdvanceImageIndex(instance, &animationEnd);
            if (instance->i_timelinerunning) s_anyTimeline = true;
            if (instance->i_pathindex >= 0) s_anyPath = true;
            instance = next;
        }
    }
    UpdateLayers(g_pCurrentRoom);

    Enter("Begin Step");
    HandleStep(1);
    UpdateActiveLists();
    for (int i = 0; i < kStepPhaseCount; ++i) {
        // Tested before each phase, so the rest of the table, particles, drawing and scrolling are
        // left out once a room is asked for. The return must close the timing section opened for
        // the update.
        if (RoomChangePending()) {
            DebugTimingEnd();
            return;
        }
        if (kStepPhases[i].skip != nullptr && kStepPhases[i].skip()) continue;
        Enter(kStepPhases[i].name);
        kStepPhases[i].run();
        UpdateActiveLists();
    }
    // The loop tests only before a phase, so a request made by the last one is caught here.
    if (RoomChangePending()) {
        DebugTimingEnd();
        return;
    }
    Enter("Particles");
    ParticleSystem_UpdateAll();
    DebugTimingEnd();

    DebugTimingBegin(0xFF00FFFFu, "Draw");
    // Marking counts itself: without a mark the walk would find nothing.
    if (g_pCurrentRoom != nullptr && g_MarkedInstanceCount > 0) g_pCurrentRoom->RemoveMarkedInstances();
    if (g_DrawEventsEnabled) {
        Enter("Draw");
        DrawRoom();
        UpdateActiveLists();
    }
    DebugTimingEnd();

    DebugTimingBegin(0xFF008080u, "Scroll");
    // A room change asked for while drawing does not stop the step: scrolling and both counters
    // still finish.
    Enter("Scroll");
    Room_ScrollBackgrounds(g_pCurrentRoom);
    UpdateActiveLists();
    ++g_StepCounter;
    ++g_CursorImageCounter;
    DebugTimingEnd();
}
