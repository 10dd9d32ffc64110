/*
 * Holds the keyboard and mouse state and moves it from the pending copy to the frame copy once per
 * frame. IO_Init prepares it at game load; after that each IO_Update drops the flags of the last
 * frame, then takes either a recorded frame or the latch with the linked modules, and last writes
 * the record. Queries read the frame copy and answer false or 0 for an index out of range, the key
 * map excepted. A setter whose value must outlive the next latch writes the pending copy as well,
 * as the latch overwrites the frame's keys and string.
 */
#include "platform/input_state.h"

#include <cstring>

#include "foundation/text_utf8.h"
#include "platform/input_recording.h"
#include "platform/touch_feed.h"

IOPendingInput g_IOPending{};
IOFrameInput g_IOFrame{};
STouchPoint g_TouchPoints[kIOTouchPoints]{};
IOInputLinks g_IOInputLinks{};

namespace {

int32_t s_keyMap[kIOKeyCount];
bool s_keyMapReady = false;

bool ValidKey(int key) { return key >= 0 && key < kIOKeyCount; }
bool ValidDevice(int device) { return device >= 0 && device < kIOMouseDevices; }
bool ValidButton(int button) { return button >= 1 && button <= kIOMouseButtons; }

// Filled on first use, so a lookup made before IO_Init finds the identity map too.
void EnsureKeyMap() {
    if (s_keyMapReady) return;
    for (int i = 0; i < kIOKeyCount; ++i) s_keyMap[i] = i;
    s_keyMapReady = true;
}

// The game's keyboard string is the one the next latch keeps.
void CopyFrameStringToPending() {
    memcpy(g_IOPending.keyboardString, g_IOFrame.keyboardString, sizeof(g_IOPending.keyboardString));
}

}  // namespace

// Only mouse device 0 is cleared. The pending held flags stay, so a key that is still down is held
// again after the next latch; a left or right button still down also comes back as held but not as
// newly pressed, since previousMouseButtons is kept.
void IO_Clear() {
    memset(g_IOFrame.keyboardString, 0, sizeof(g_IOFrame.keyboardString));
    g_IOFrame.keyboardStringLength = 0;
    CopyFrameStringToPending();
    g_IOFrame.lastKey = 0;
    g_IOFrame.currentKey = 0;
    g_IOFrame.lastChar = 0;
    g_IOPending.lastKey = 0;
    g_IOPending.currentKey = 0;
    // Cleared here too, or the next latch would bring the character back.
    g_IOPending.lastChar = 0;
    memset(g_IOFrame.keysHeld, 0, sizeof(g_IOFrame.keysHeld));
    memset(g_IOFrame.keysPressed, 0, sizeof(g_IOFrame.keysPressed));
    memset(g_IOFrame.keysReleased, 0, sizeof(g_IOFrame.keysReleased));
    g_IOFrame.lastMouseButton[0] = 0;
    g_IOFrame.currentMouseButton[0] = 0;
    memset(g_IOFrame.mouseHeld[0], 0, sizeof(g_IOFrame.mouseHeld[0]));
    memset(g_IOFrame.mousePressed[0], 0, sizeof(g_IOFrame.mousePressed[0]));
    memset(g_IOFrame.mouseReleased[0], 0, sizeof(g_IOFrame.mouseReleased[0]));
    g_IOFrame.wheelUp[0] = 0;
    g_IOFrame.wheelDown[0] = 0;
}

void IO_Init() {
    IO_Clear();
    memset(g_TouchPoints, 0, sizeof(g_TouchPoints));
    // Dropping the flag makes the next call refill the map, which forgets the mappings of an
    // earlier game.
    s_keyMapReady = false;
    EnsureKeyMap();
    IO_OpenRecordingStream();
    if (g_IOInputLinks.virtualKeysCreate != nullptr) g_IOInputLinks.virtualKeysCreate();
}

void IO_End() {
    if (g_IOInputLinks.gamepadShutdown != nullptr) g_IOInputLinks.gamepadShutdown();
    IO_CloseRecordingStream();
    if (g_IOInputLinks.virtualKeysFree != nullptr) g_IOInputLinks.virtualKeysFree();
}

// Sets the mouse pressed and released flags but never resets them: IO_Update has to clear them
// first.
void IO_Latch() {
    IOFrameInput& f = g_IOFrame;
    IOPendingInput& p = g_IOPending;
    f.mouseX[0] = p.rawMouseX;
    f.mouseY[0] = p.rawMouseY;

    // A button pressed and let go between two latches (a quick click, a tap)
    // shows as pressed in this frame and released in the next, so that no
    // click is lost; one let go and pressed again shows as released, then
    // pressed.
    const int32_t bits = p.mouseButtons;
    int32_t shown = 0;
    for (int b = 0; b < 2; ++b) {
        const int32_t mask = 1 << b;
        const bool now = (bits & mask) != 0;
        const bool was = (f.previousMouseButtons & mask) != 0;
        bool held = now;
        // Quick click: was 0, now 0, pressed bit set, so held becomes 1 and the frame sees a
        // press. The next latch finds was 1 and now 0 and reports the release.
        if (!was && !now && (p.mouseButtonsPressed & mask) != 0) held = true;
        if (was && now && (p.mouseButtonsReleased & mask) != 0) held = false;
        f.mouseHeld[0][b] = held ? 1 : 0;
        if (held != was) {
            if (held) {
                f.mousePressed[0][b] = 1;
            } else {
                f.mouseReleased[0][b] = 1;
            }
        }
        if (held) shown |= mask;
    }
    // Used up here; a bit left set would make a second click out of the same press.
    p.mouseButtonsPressed = 0;
    p.mouseButtonsReleased = 0;

    // An up and a down turn in one frame count as up.
    f.wheelUp[0] = p.wheelUp;
    if (f.wheelUp[0] == 0) f.wheelDown[0] = p.wheelDown;
    p.wheelUp = 0;
    p.wheelDown = 0;

    memcpy(f.keyboardString, p.keyboardString, sizeof(f.keyboardString));
    f.lastChar = static_cast<uint16_t>(p.lastChar);
    // Keeps the shown state, not the real one: with the real bits, the quick click above would
    // never report its release.
    f.previousMouseButtons = shown;
    f.currentKey = p.currentKey;
    f.lastKey = p.lastKey;

    // Every code, 255 included: a key that is held in the pending state must
    // be seen as held by the frame.
    memcpy(f.keysHeld, p.keysHeld, sizeof(f.keysHeld));
    memcpy(f.keysPressed, p.keysPressed, sizeof(f.keysPressed));
    memcpy(f.keysReleased, p.keysReleased, sizeof(f.keysReleased));
    // The held flags stay in the pending copy, as they last until the key goes up; only the press
    // and release marks are used up.
    memset(p.keysPressed, 0, sizeof(p.keysPressed));
    memset(p.keysReleased, 0, sizeof(p.keysReleased));
    // The other fingers of a touch surface.
    Touch_LatchDevices();
}

void IO_Update() {
    memset(g_IOFrame.keysPressed, 0, sizeof(g_IOFrame.keysPressed));
    memset(g_IOFrame.keysReleased, 0, sizeof(g_IOFrame.keysReleased));
    memset(g_IOFrame.mousePressed, 0, sizeof(g_IOFrame.mousePressed));
    memset(g_IOFrame.mouseReleased, 0, sizeof(g_IOFrame.mouseReleased));
    memset(g_IOFrame.wheelUp, 0, sizeof(g_IOFrame.wheelUp));
    memset(g_IOFrame.wheelDown, 0, sizeof(g_IOFrame.wheelDown));

    // Playback replaces the latch and the linked modules altogether, so this step mixes no live
    // input into the replayed frame.
    if (IO_IsPlayingBack()) {
        IO_PlaybackFrame();
    } else {
        IO_Latch();
        if (g_IOInputLinks.gamepadUpdate != nullptr) g_IOInputLinks.gamepadUpdate();
        if (g_IOInputLinks.virtualKeysUpdate != nullptr) g_IOInputLinks.virtualKeysUpdate();
    }
    if (IO_IsRecording()) IO_RecordFrame();
}

// The text goes into the pending string but its length lives in the frame copy, and the two must
// agree. A code outside 32..255 only sets lastChar to 0 and leaves the string alone.
void IO_AppendTypedCharacter(uint32_t c) {
    IOPendingInput& p = g_IOPending;
    int32_t& length = g_IOFrame.keyboardStringLength;
    if (c < 32 || c > 255) {
        p.lastChar = 0;
        return;
    }
    p.lastChar = static_cast<int32_t>(c);
    if (length < 0 || length > kIOStringUnits - 1) length = 0;  // never index outside the string
    // A full string starts over with its character at index 1022: at length 1023 that is the last
    // one in the string, so the next character lands at index 1 and the length becomes 2.
    if (length > 1022) {
        uint16_t keep = p.keyboardString[1022];
        memset(p.keyboardString, 0, sizeof(p.keyboardString));
        p.keyboardString[0] = keep;
        length = 1;
    }
    if (c == 127) {
        // Delete removes the last character; on an empty string it does nothing.
        if (length > 0) --length;
    } else {
        p.keyboardString[length] = static_cast<uint16_t>(c);
        ++length;
    }
    p.keyboardString[length] = 0;
}

bool IO_KeyDown(int key) { return ValidKey(key) && g_IOFrame.keysHeld[key] != 0; }
bool IO_KeyPressed(int key) { return ValidKey(key) && g_IOFrame.keysPressed[key] != 0; }
bool IO_KeyReleased(int key) { return ValidKey(key) && g_IOFrame.keysReleased[key] != 0; }

// Clears the frame only: a key still down in the pending copy is held again after the next latch.
void IO_KeyClear(int key) {
    if (!ValidKey(key)) return;
    g_IOFrame.keysHeld[key] = 0;
    g_IOFrame.keysPressed[key] = 0;
    g_IOFrame.keysReleased[key] = 0;
}

int IO_GetCurrentKey() { return g_IOFrame.currentKey; }

void IO_SetCurrentKey(int key) {
    if (ValidKey(key)) g_IOFrame.currentKey = key;
}

int IO_GetLastKey() { return g_IOFrame.lastKey; }

// Written to both copies so that the latch keeps it. The pending current key becomes 0, which the
// frame shows from the next latch on.
void IO_SetLastKey(int key) {
    g_IOFrame.lastKey = key;
    g_IOPending.lastKey = key;
    g_IOPending.currentKey = 0;
}

int IO_GetLastChar() { return g_IOFrame.lastChar; }

void IO_SetLastChar(int c) {
    g_IOFrame.lastChar = static_cast<uint16_t>(c);
    g_IOPending.lastChar = c;
}

const char* IO_GetKeyboardString() {
    // Each unit takes at most three bytes.
    static char s_text[kIOStringUnits * 3 + 1];
    char* w = s_text;
    for (int i = 0; i < kIOStringUnits - 1 && g_IOFrame.keyboardString[i] != 0; ++i) {
        Utf8Encode(&w, g_IOFrame.keyboardString[i]);
    }
    *w = '\0';
    return s_text;
}

// Null gives an empty string, and text past 1024 units is dropped.
void IO_SetKeyboardString(const char* text) {
    int n = 0;
    if (text != nullptr) {
        const char* cursor = text;
        while (*cursor != '\0' && n < kIOStringUnits - 1) {
            uint16_t c = Utf8Decode(&cursor);
            if (c == 0) break;  // an overlong zero would hide the rest of the string
            g_IOFrame.keyboardString[n++] = c;
        }
    }
    memset(g_IOFrame.keyboardString + n, 0, sizeof(uint16_t) * static_cast<size_t>(kIOStringUnits - n));
    g_IOFrame.keyboardStringLength = n;
    CopyFrameStringToPending();
}

int IO_GetMouseButton(int device) { return ValidDevice(device) ? g_IOFrame.currentMouseButton[device] : 0; }
int IO_GetLastMouseButton(int device) { return ValidDevice(device) ? g_IOFrame.lastMouseButton[device] : 0; }

// A value of 0 is ignored, so this cannot set the state back to no button.
void IO_SetMouseButton(int value, int device) {
    if (ValidDevice(device) && ValidButton(value)) g_IOFrame.currentMouseButton[device] = value;
}

void IO_SetLastMouseButton(int value, int device) {
    if (ValidDevice(device) && ValidButton(value)) g_IOFrame.lastMouseButton[device] = value;
}

bool IO_MouseButtonDown(int button, int device) {
    return ValidButton(button) && ValidDevice(device) && g_IOFrame.mouseHeld[device][button - 1] != 0;
}

bool IO_MouseButtonPressed(int button, int device) {
    return ValidButton(button) && ValidDevice(device) && g_IOFrame.mousePressed[device][button - 1] != 0;
}

bool IO_MouseButtonReleased(int button, int device) {
    return ValidButton(button) && ValidDevice(device) && g_IOFrame.mouseReleased[device][button - 1] != 0;
}

void IO_MouseButtonClear(int button, int device) {
    if (!ValidButton(button) || !ValidDevice(device)) return;
    g_IOFrame.mouseHeld[device][button - 1] = 0;
    g_IOFrame.mousePressed[device][button - 1] = 0;
    g_IOFrame.mouseReleased[device][button - 1] = 0;
}

bool IO_MouseWheelUp(int device) { return ValidDevice(device) && g_IOFrame.wheelUp[device] != 0; }
bool IO_MouseWheelDown(int device) { return ValidDevice(device) && g_IOFrame.wheelDown[device] != 0; }
int IO_GetMouseX(int device) { return ValidDevice(device) ? g_IOFrame.mouseX[device] : 0; }
int IO_GetMouseY(int device) { return ValidDevice(device) ? g_IOFrame.mouseY[device] : 0; }

// A key outside 0..255 maps to itself.
int IO_KeyMapGet(int key) {
    if (!ValidKey(key)) return key;
    EnsureKeyMap();
    return s_keyMap[key];
}

// The target is stored unchecked, so a lookup can return a value outside 0..255.
void IO_KeyMapSet(int key, int target) {
    if (!ValidKey(key)) return;
    EnsureKeyMap();
    s_keyMap[key] = target;
}

void IO_KeyMapReset() {
    s_keyMapReady = false;
    EnsureKeyMap();
}

int IO_KeyMapLookup(int key) { return IO_KeyMapGet(key); }
