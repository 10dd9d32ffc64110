/*
 * Collects key, mouse and wheel events in g_IOPending and turns the mouse into a touch. Key events
 * pass through the key map and then through Press or a release helper, which keep the held,
 * pressed and released arrays in step. Modifier changes use the same helpers but skip the key map.
 * Mouse handlers keep button bits and a new-click flag, which View_UpdateEvents reads once per
 * frame to fill touch point 0 and then clears.
 */
#include "platform/view_input.h"

#include "foundation/mutex.h"
#include "platform/input_state.h"

namespace {

// The key handlers and the per-frame latch of the view never interleave.
Mutex& ViewLock() {
    // Built on first use, so it does not depend on the order in which static objects are
    // initialised.
    static Mutex s_lock("ZRGLView");
    return s_lock;
}

struct ViewLockGuard {
    ViewLockGuard() { ViewLock().Lock(); }
    ~ViewLockGuard() { ViewLock().Unlock(); }
    ViewLockGuard(const ViewLockGuard&) = delete;
    ViewLockGuard& operator=(const ViewLockGuard&) = delete;
};

// Remembers a press until View_UpdateEvents has shown it, even when the button is already up by
// then.
bool s_newMouseDown = false;
// The button bit that the left button's press set (a control-click sets the
// right one), so that its release clears that same bit.
int s_leftButtonBit = 0;

// The bit a held button (1 left, 2 right) stands at; 0 for the others.
int HeldBit(int button) {
    if (button == 1) return s_leftButtonBit != 0 ? s_leftButtonBit : 1;
    return button == 2 ? 2 : 0;
}

bool ValidKey(int k) { return k >= 0 && k < kIOKeyCount; }

// Expects a code that passed ValidKey, because it indexes the arrays directly. A repeated key-down
// refreshes currentKey and lastKey but sets no new pressed mark, and returns false.
bool Press(int k) {
    IOPendingInput& p = g_IOPending;
    p.currentKey = k;
    p.lastKey = k;
    bool fresh = p.keysHeld[k] == 0;
    if (fresh) p.keysPressed[k] = 1;
    p.keysHeld[k] = 1;
    return fresh;
}

// Marks the release even when the key was not held, unlike ReleaseIfHeld.
void Release(int k, bool clearCurrent) {
    IOPendingInput& p = g_IOPending;
    p.keysReleased[k] = 1;
    p.keysHeld[k] = 0;
    if (clearCurrent && p.currentKey == k) p.currentKey = 0;
}

// View_ModifiersChanged visits every row on each change, so without the held test it would report
// releases of modifiers that were never down.
void ReleaseIfHeld(int k) {
    IOPendingInput& p = g_IOPending;
    if (p.keysHeld[k] != 0) p.keysReleased[k] = 1;
    p.keysHeld[k] = 0;
    if (p.currentKey == k) p.currentKey = 0;
}

struct ModifierRow {
    uint32_t flag;
    int generic;  // 0: none
    int left;
    int right;
};

const ModifierRow kModifierRows[] = {
    {kViewModShift, kKeyShift, kKeyLeftShift, kKeyRightShift},
    {kViewModControl, kKeyControl, kKeyLeftControl, kKeyRightControl},
    {kViewModOption, kKeyAlt, kKeyLeftAlt, kKeyRightAlt},
    {kViewModCommand, 0, kKeyLeftCommand, kKeyRightCommand},
};

}  // namespace

bool View_KeyDown(int key) {
    ViewLockGuard lock;
    // The mapped code is the one checked, since the map's result is what indexes the key arrays.
    int k = IO_KeyMapLookup(key);
    if (!ValidKey(k)) return false;
    return Press(k);
}

void View_KeyUp(int key) {
    ViewLockGuard lock;
    int k = IO_KeyMapLookup(key);
    if (!ValidKey(k)) return;
    Release(k, true);
}

void View_TypeCharacter(uint32_t c) {
    ViewLockGuard lock;
    IO_AppendTypedCharacter(c);
}

// With both shifts held, letting go of the left one arrives with flag 0x20000 still set: code 16
// stays held, 160 is released and 161 is untouched. A changedKey of 0 matches no side, so only the
// generic codes follow.
void View_ModifiersChanged(uint32_t flags, int changedKey, bool changedKeyDown) {
    ViewLockGuard lock;
    for (const ModifierRow& row : kModifierRows) {
        int side = 0;
        if (changedKey == row.left) {
            side = row.left;
        } else if (changedKey == row.right) {
            side = row.right;
        }
        bool flagSet = (flags & row.flag) != 0;
        if (row.generic != 0) {
            if (flagSet) {
                Press(row.generic);
            } else {
                ReleaseIfHeld(row.generic);
            }
        }
        if (side != 0) {
            if (changedKeyDown) {
                Press(side);
            } else {
                ReleaseIfHeld(side);
            }
        }
    }
}

void ShellFakeKeyDown(int key) {
    ViewLockGuard lock;
    int k = IO_KeyMapLookup(key);
    if (!ValidKey(k)) return;
    Press(k);
}

void ShellFakeKeyUp(int key) {
    ViewLockGuard lock;
    int k = IO_KeyMapLookup(key);
    if (!ValidKey(k)) return;
    // Passing false leaves currentKey standing after a synthetic release, whereas View_KeyUp
    // clears it.
    Release(k, false);
}

// currentKey and lastKey are not touched.
void View_ClearKeys() {
    ViewLockGuard lock;
    IOPendingInput& p = g_IOPending;
    for (int i = 0; i < kIOKeyCount; ++i) {
        p.keysHeld[i] = 0;
        p.keysPressed[i] = 0;
        p.keysReleased[i] = 0;
    }
}

void View_MouseDown(int button, bool controlHeld) {
    int bit = 0;
    if (button == 1) {
        // A control-click sets bit 2 and records it, so View_MouseUp(1) clears bit 2 even if
        // control was let go in between.
        bit = controlHeld ? 2 : 1;
        s_leftButtonBit = bit;
    } else if (button == 2) {
        bit = 2;
    }
    if (bit == 0) return;
    g_IOPending.mouseButtons |= bit;
    g_IOPending.mouseButtonsPressed |= bit;
    s_newMouseDown = true;
}

void View_MouseUp(int button) {
    // Read before the next line forgets the recorded bit; the other way round, a control-click
    // would release bit 1 and leave bit 2 held.
    const int bit = HeldBit(button);
    if (button == 1) s_leftButtonBit = 0;
    if (bit == 0) return;
    g_IOPending.mouseButtons &= ~bit;
    g_IOPending.mouseButtonsReleased |= bit;
}

// Sets the held bit again without counting as a new press.
void View_MouseDragged(int button) { g_IOPending.mouseButtons |= HeldBit(button); }

bool View_MouseButtonDown(int button) { return (g_IOPending.mouseButtons & HeldBit(button)) != 0; }

void View_ScrollWheel(float deltaY) {
    if (deltaY > 0.0f) {
        g_IOPending.wheelUp = 1;
    } else if (deltaY < 0.0f) {
        g_IOPending.wheelDown = 1;
    }
}

int32_t View_RawMouseCoordinate(float position, float bounds, int drawable) {
    // Position 400 in a view of 800 points with 1600 drawable pixels gives 800. The range tests
    // below are negated so that NaN ends at INT32_MIN instead of reaching the cast.
    const double v = static_cast<double>(drawable) * position / bounds;
    // Truncated toward zero, kept inside the 32-bit range.
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (!(v < 2147483647.0)) return INT32_MAX;
    return static_cast<int32_t>(v);
}

void View_UpdateMousePos(float x, float y, float boundsWidth, float boundsHeight, int drawableWidth,
                         int drawableHeight) {
    // The negated form also turns away NaN sizes.
    if (!(boundsWidth > 0.0f) || !(boundsHeight > 0.0f)) return;
    g_IOPending.rawMouseX = View_RawMouseCoordinate(x, boundsWidth, drawableWidth);
    g_IOPending.rawMouseY = View_RawMouseCoordinate(y, boundsHeight, drawableHeight);
}

void View_UpdateEvents() {
    ViewLockGuard lock;
    STouchPoint& t = g_TouchPoints[0];
    // A click that went down and up since the last frame still touches for
    // one frame.
    if ((g_IOPending.mouseButtons & 3) != 0 || s_newMouseDown) {
        // The top bit makes the state negative, which is how IO_UpdateVirtualKeys recognises a
        // touch. The first frame of a click gives 0x80000003, later frames 0x80000002.
        uint32_t state = 0x80000002u | (s_newMouseDown ? 1u : 0u);
        t.state = static_cast<int32_t>(state);
    } else {
        t.state = 0;
    }
    t.x = g_IOPending.rawMouseX;
    t.y = g_IOPending.rawMouseY;
    s_newMouseDown = false;
}
