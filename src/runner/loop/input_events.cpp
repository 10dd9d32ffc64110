/*
 * Turns the input state of the current frame into events for instances. HandleKeyboard scans the
 * key codes, while HandleMouse samples the room position once and runs the held, pressed,
 * released, enter/leave and wheel stages against it. Events tied to a place go through
 * DispatchWhere, which walks the instances of the objects listed for a subtype and asks a filter
 * about each; the others go to Object_DispatchEvent. Enter and leave rest on i_mouseover, which
 * must be brought up to date before either of the two events is dispatched.
 */
#include "runner/loop/input_events.h"

#include <algorithm>

#include "graphics/window_module.h"
#include "foundation/profile_sections.h"
#include "platform/input_state.h"
#include "world/event/event.h"
#include "world/header_chunk.h"
#include "world/instance/instance.h"
#include "world/object/event_lists.h"
#include "world/object/object.h"

int32_t g_MousePhaseX = 0, g_MousePhaseY = 0;
int (*g_MouseRoomPosition)(int device, bool y) = [](int device, bool y) {
    return y ? ViewsMouseY(device) : ViewsMouseX(device);
};
void (*g_HandleGestures)() = nullptr;

namespace {

constexpr int32_t kMouseEnter = 10;
constexpr int32_t kMouseLeave = 11;
// i_mouseover: bits 0..1 the state (1 inside, 2 outside), bits 2..3 the change.
constexpr int32_t kInside = 1;
constexpr int32_t kOutside = 2;

bool Valid(int32_t type, int32_t subtype) { return subtype >= 0 && subtype < EVENT_LIST_SUBTYPES && type >= 0; }

// The dispatch rule, limited to instances the filter accepts.
template <typename Filter>
void DispatchWhere(int32_t type, int32_t subtype, Filter accept) {
    if (!Valid(type, subtype)) return;
    // Taking the pass number before the walk keeps out instances with a later creation pass, so
    // those an event creates during this dispatch can wait for the next one.
    const int64_t pass = g_DispatchPass++;
    const EventDispatchList& list = g_EventLists[type][subtype];
    EventMemo memo;
    for (int32_t k = 0; k < list.count; ++k) {
        CObject* object = Object_Get(list.objects[k]);
        if (object == nullptr) continue;
        for (SLinkedListNode* node = object->m_instances.m_pFirst; node != nullptr;) {
            // Read before the event runs, because its code may take the instance out of this list.
            SLinkedListNode* next = node->m_pNext;
            CInstance* instance = node->m_pItem;
            if (instance != nullptr && !instance->i_marked && !instance->i_deactivated &&
                instance->i_creationpass <= pass && accept(instance)) {
                PerformEventMemo(&memo, instance, type, subtype, true);
            }
            node = next;
        }
    }
}

bool UnderMouse(CInstance* instance) {
    return instance->ContainsPoint(true, static_cast<float>(g_MousePhaseX), static_cast<float>(g_MousePhaseY));
}

bool Pressed(int b) { return IO_MouseButtonPressed(b, 0); }
bool Held(int b) { return IO_MouseButtonDown(b, 0); }
bool Released(int b) { return IO_MouseButtonReleased(b, 0); }

// A press counts as held, so a button that went down and up within one frame still gets its held
// events. Button 1 gives subtype 0 at the point and 50 everywhere; subtype 3 goes out only when
// none of the three buttons qualified.
void HeldBlock() {
    bool any = false;
    for (int b = 1; b <= 3; ++b) {
        if (!Held(b) && !Pressed(b)) continue;
        any = true;
        DispatchMouseEventAtPoint(b - 1);
        DispatchMouseEvent(49 + b);
    }
    if (!any) DispatchMouseEventAtPoint(3);
}

void UpdateMouseOver(CInstance* instance) {
    const int32_t now = UnderMouse(instance) ? kInside : kOutside;
    // The old state XOR the new one becomes the change bits. Going from outside (2) to inside (1)
    // gives 3 * 4 + 1 = 13, the reverse gives 3 * 4 + 2 = 14, and staying inside gives 0 * 4 + 1 =
    // 1, with no change bits.
    instance->i_mouseover = ((instance->i_mouseover & 3) ^ now) * 4 + now;
}

}  // namespace

void DispatchKeyEvent(int32_t key) { Object_DispatchEvent(EVENT_KEYBOARD, key); }
void DispatchKeyPressEvent(int32_t key) { Object_DispatchEvent(EVENT_KEYPRESS, key); }
void DispatchKeyReleaseEvent(int32_t key) { Object_DispatchEvent(EVENT_KEYRELEASE, key); }
void DispatchMouseEvent(int32_t subtype) { Object_DispatchEvent(EVENT_MOUSE, subtype); }
void DispatchMouseEventAtPoint(int32_t subtype) { DispatchWhere(EVENT_MOUSE, subtype, UnderMouse); }

void HandleKeyboard() {
    bool held = false, pressed = false, released = false;
    // Codes below 8 are never keys of their own: 0 and 1 are the no-key and
    // any-key events.
    for (int32_t k = 8; k < kIOKeyCount; ++k) {
        if (IO_KeyDown(k) || IO_KeyPressed(k)) {
            DispatchKeyEvent(k);
            held = true;
            // The key state is read again after the held event, whose code has already run by now;
            // a pressed key thus gets its held event before its press event.
            if (IO_KeyPressed(k)) {
                DispatchKeyPressEvent(k);
                pressed = true;
            }
        }
        if (IO_KeyReleased(k)) {
            DispatchKeyReleaseEvent(k);
            released = true;
        }
    }
    // Each of the three kinds ends with one summary event per call: subtype 1 if some key
    // qualified, otherwise 0.
    DispatchKeyEvent(held ? 1 : 0);
    DispatchKeyPressEvent(pressed ? 1 : 0);
    DispatchKeyReleaseEvent(released ? 1 : 0);
}

void DispatchMouseEnterLeave() {
    const EventDispatchList& enter = g_EventLists[EVENT_MOUSE][kMouseEnter];
    const EventDispatchList& leave = g_EventLists[EVENT_MOUSE][kMouseLeave];
    const int64_t pass = g_DispatchPass++;
    // Only states change here and no event is dispatched, so the list can be walked without saving
    // the next node.
    auto update = [pass](int32_t objectIndex) {
        CObject* object = Object_Get(objectIndex);
        if (object == nullptr) return;
        for (SLinkedListNode* node = object->m_instances.m_pFirst; node != nullptr; node = node->m_pNext) {
            CInstance* instance = node->m_pItem;
            if (instance == nullptr || instance->i_marked || instance->i_deactivated ||
                instance->i_creationpass > pass)
                continue;
            UpdateMouseOver(instance);
        }
    };
    // An object in both lists is updated once: its state flips by XOR.
    for (int32_t k = 0; k < enter.count; ++k) update(enter.objects[k]);
    for (int32_t k = 0; k < leave.count; ++k) {
        const int32_t* begin = enter.objects;
        const int32_t* end = begin + enter.count;
        // The search relies on enter.objects being in ascending order. A second update would turn
        // a fresh 13 into 1 and lose the enter event.
        if (!std::binary_search(begin, end, leave.objects[k])) update(leave.objects[k]);
    }
    // Mask 5 asks for inside now (1) plus a change in that bit (4): 13 passes, 1 does not. The
    // leave mask 10 does the same for outside with 2 and 8, so 14 passes.
    DispatchWhere(EVENT_MOUSE, kMouseEnter, [](CInstance* i) { return (i->i_mouseover & 5) == 5; });
    DispatchWhere(EVENT_MOUSE, kMouseLeave, [](CInstance* i) { return (i->i_mouseover & 10) == 10; });
}

void HandleMouse() {
    ProfilerSectionScope section(kSectionHandleMouse);
    if (g_NewRuntime && g_HandleGestures != nullptr) g_HandleGestures();
    // Sampled once, so every point test of this phase uses the same position even if the mouse or
    // a view moves meanwhile.
    g_MousePhaseX = g_MouseRoomPosition(0, false);
    g_MousePhaseY = g_MouseRoomPosition(0, true);
    // The held events come before the press events in the old runtime and after them in the new
    // one; game code can see this order.
    if (!g_NewRuntime) HeldBlock();
    for (int b = 1; b <= 3; ++b) {
        if (!Pressed(b)) continue;
        // Button 1 gives 4 over instances, then 12 and 53 without a position test; its release
        // below gives 7, 13 and 56.
        DispatchMouseEventAtPoint(3 + b);
        DispatchMouseEvent(12);
        DispatchMouseEvent(52 + b);
    }
    if (g_NewRuntime) HeldBlock();
    for (int b = 1; b <= 3; ++b) {
        if (!Released(b)) continue;
        DispatchMouseEventAtPoint(6 + b);
        DispatchMouseEvent(13);
        DispatchMouseEvent(55 + b);
    }
    DispatchMouseEnterLeave();
    if (IO_MouseWheelUp(0)) DispatchMouseEvent(60);
    if (IO_MouseWheelDown(0)) DispatchMouseEvent(61);
}
