// The step, alarm, timeline and motion phases of the step.
#include "foundation/profile_sections.h"
#include "world/pending_room.h"
#include "world/event/event.h"
#include "world/instance/instance.h"
#include "world/instance/room_instance_lists.h"
#include "runner/loop/step.h"
#include "runner/loop/timeline.h"
#include "world/object/event_lists.h"
#include "world/object/object.h"

namespace {

// The callers take pass from g_DispatchPass before raising it, so an instance stamped with the
// raised value fails the last test and is passed over in that walk.
bool Eligible(const CInstance* instance, int64_t pass) {
    return !instance->i_marked && !instance->i_deactivated && instance->i_creationpass <= pass;
}

// The position, previous position and speed are copied first, so a moment that changes them alters
// neither the range being run nor its direction.
void RunTimeline(CInstance* instance) {
    const int32_t index = instance->i_timelineindex;
    CTimeLine* timeline = TimeLine_Get(index);
    if (timeline == nullptr || timeline->GetMomentCount() == 0) return;
    const float p = instance->i_timelineposition;
    const float q = instance->i_timelinepositionprevious;
    const float s = instance->i_timelinespeed;
    if (s > 0.0f) {
        // The range runs from p up to but not including p + s, so consecutive steps do not run a
        // moment twice. With moments at 0, 5 and 10, p = 4.5 and s = 1 give from = 1 and to = 2,
        // which runs the moment at 5; the next step starts at 5.5.
        const int32_t from = timeline->FindMomentAtOrAfter(p);
        const int32_t to = timeline->FindMomentAtOrAfter(static_cast<double>(p + s));
        for (int32_t m = from; m < to; ++m) PerformTimelineMoment(instance, instance, index, m);
    } else if (s == 0.0f) {
        // At speed zero an assigned position moves the timeline: the moments from the previous
        // position up to the new one run, and a move backwards gives an empty range. The previous
        // position then becomes p, so a position left alone runs nothing in the next step.
        const int32_t from = timeline->FindMomentAtOrAfter(q);
        const int32_t to = timeline->FindMomentAtOrAfter(p);
        for (int32_t m = from; m < to; ++m) PerformTimelineMoment(instance, instance, index, m);
    } else {
        const int32_t from = timeline->FindMomentBefore(p);
        const int32_t to = timeline->FindMomentAtOrAfter(static_cast<double>(p + s));
        for (int32_t m = from; m > to; --m) PerformTimelineMoment(instance, instance, index, m);
    }
    // A moment that set the position itself is obeyed; the speed is added only when the value is
    // still p.
    if (instance->i_timelineposition == p) instance->i_timelineposition = p + s;
    instance->i_timelinepositionprevious = p;
    if (!instance->i_timelineloop) return;
    // A moment may have deleted the timeline or changed the instance's.
    timeline = TimeLine_Get(instance->i_timelineindex);
    if (timeline == nullptr || timeline->GetMomentCount() == 0) return;
    const float last = static_cast<float>(timeline->GetMomentTime(timeline->GetMomentCount() - 1));
    if (s >= 0.0f) {
        // A position equal to the last moment must stay, because the range that reached it left
        // that moment out. With the last moment at 10, 10 stays and 10.5 becomes 0; the excess is
        // dropped.
        if (instance->i_timelineposition > last) instance->i_timelineposition = 0.0f;
    } else if (instance->i_timelineposition < 0.0f) {
        instance->i_timelineposition = last;
    }
}

}  // namespace

void HandleStep(int32_t kind) {
    const ProfilerSectionScope section(kSectionHandleStep);
    Object_DispatchEvent(EVENT_STEP, kind);
}

void HandleAlarm() {
    const ProfilerSectionScope section(kSectionHandleAlarm);
    const int64_t pass = g_DispatchPass++;
    for (int32_t alarm = 0; alarm < INSTANCE_ALARM_COUNT; ++alarm) {
        const EventDispatchList& list = g_EventLists[EVENT_ALARM][alarm];
        for (int32_t k = 0; k < list.count; ++k) {
            CObject* object = Object_Get(list.objects[k]);
            if (object == nullptr) continue;
            SLinkedListNode* node = object->m_instances.m_pFirst;
            while (node != nullptr) {
                // The next node is read before the event, which may unlink this instance.
                SLinkedListNode* next = node->m_pNext;
                CInstance* instance = node->m_pItem;
                if (instance != nullptr && Eligible(instance, pass)) {
                    int32_t& timer = instance->i_timer[alarm];
                    // A timer of 1 drops to 0 and fires. One left at 0 drops to -1 in the next
                    // pass and rests there, so an alarm fires once unless it is set again.
                    if (timer >= 0) --timer;
                    if (timer == 0) PerformInstanceEvent(instance, instance, EVENT_ALARM, alarm);
                }
                node = next;
            }
        }
    }
}

void HandleTimelines() {
    if (g_pCurrentRoomLists == nullptr) return;
    const int64_t pass = g_DispatchPass++;
    CInstance* instance = g_pCurrentRoomLists->activeFirst;
    while (instance != nullptr) {
        CInstance* next = instance->m_pNext;
        if (Eligible(instance, pass) && instance->i_timelinerunning && instance->i_timelineindex >= 0) {
            RunTimeline(instance);
        }
        instance = next;
    }
}

bool (*g_StepRoomPhysicsWorld)(bool anyPath) = nullptr;

bool HandleInstanceMovement(bool anyPath) {
    const ProfilerSectionScope section(kSectionHandleInstanceMovement);
    // A room with a physics world moves its instances through the world.
    if (g_StepRoomPhysicsWorld != nullptr && g_StepRoomPhysicsWorld(anyPath)) return true;
    if (g_pCurrentRoomLists == nullptr) return false;
    const int64_t pass = g_DispatchPass++;
    CInstance* instance = g_pCurrentRoomLists->activeFirst;
    while (instance != nullptr) {
        CInstance* next = instance->m_pNext;
        instance->ApplyFrictionGravity();
        // An instance made during this step's events gets no end-of-path
        // event from this phase.
        if (instance->AdvancePath() && instance->i_creationpass <= pass) {
            PerformInstanceEvent(instance, instance, EVENT_OTHER, 8);
        }
        // The speeds are read after friction, gravity, the path and its event, so what those
        // change counts in this same step.
        instance->SetPosition(instance->i_x + instance->i_hspeed, instance->i_y + instance->i_vspeed);
        instance = next;
    }
    return false;
}
