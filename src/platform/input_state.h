// Keyboard and mouse input in two copies: the pending input that the window's
// event handlers write as events arrive, and the frame input that game code
// reads for a whole frame. IO_Update turns one into the other once per frame.
#pragma once
#include <cstdint>

constexpr int kIOKeyCount = 256;
constexpr int kIOMouseDevices = 10;
constexpr int kIOMouseButtons = 3;       // 1 left, 2 right, 3 middle (index button - 1)
constexpr int kIOStringUnits = 1025;     // 1024 characters and the terminating zero
constexpr int kIOTouchPoints = 128;

struct IOPendingInput {
    uint8_t keysHeld[kIOKeyCount];
    uint8_t keysPressed[kIOKeyCount];
    uint8_t keysReleased[kIOKeyCount];
    int32_t currentKey;   // the key most recently pressed and still down, else 0
    int32_t lastKey;      // the key most recently pressed
    int32_t lastChar;     // character of the last key press that made one (32..255), else 0
    uint16_t keyboardString[kIOStringUnits];
    int32_t mouseButtons;  // bit 0 left, bit 1 right
    // Buttons that went down, and up, since the last latch (same bits).
    int32_t mouseButtonsPressed;
    int32_t mouseButtonsReleased;
    uint8_t wheelUp;
    uint8_t wheelDown;
    int32_t rawMouseX;     // drawable pixels, origin at the top left
    int32_t rawMouseY;
};

struct IOFrameInput {
    uint16_t lastChar;
    uint16_t keyboardString[kIOStringUnits];
    int32_t keyboardStringLength;  // shared by both strings: the append position
    int32_t lastKey;
    int32_t currentKey;
    uint8_t keysHeld[kIOKeyCount];
    uint8_t keysReleased[kIOKeyCount];
    uint8_t keysPressed[kIOKeyCount];
    int32_t lastMouseButton[kIOMouseDevices];
    int32_t currentMouseButton[kIOMouseDevices];
    uint8_t mouseHeld[kIOMouseDevices][kIOMouseButtons];
    uint8_t mouseReleased[kIOMouseDevices][kIOMouseButtons];
    uint8_t mousePressed[kIOMouseDevices][kIOMouseButtons];
    uint8_t wheelUp[kIOMouseDevices];
    uint8_t wheelDown[kIOMouseDevices];
    int32_t mouseX[kIOMouseDevices];
    int32_t mouseY[kIOMouseDevices];
    int32_t previousMouseButtons;  // the buttons the last latch showed held
};

struct STouchPoint {
    int32_t state;  // negative while the point is down
    int32_t x;
    int32_t y;
    int32_t reserved0;
    int32_t reserved1;
};

extern IOPendingInput g_IOPending;
extern IOFrameInput g_IOFrame;
extern STouchPoint g_TouchPoints[kIOTouchPoints];

// The modules that take part in the frame's input step without being part of
// this one (gamepads, virtual keys). An unset entry does nothing.
struct IOInputLinks {
    void (*gamepadUpdate)();
    void (*gamepadShutdown)();
    void (*virtualKeysCreate)();
    void (*virtualKeysUpdate)();
    void (*virtualKeysFree)();
    // The GUI size the game set (display_set_gui_size); -1 x -1 when none.
    void (*guiSize)(int32_t* width, int32_t* height);
};
extern IOInputLinks g_IOInputLinks;

// Game load and game end.
void IO_Init();
void IO_End();

// Once per frame: clears the per-frame flags, then replays one recorded frame
// or latches the pending input (and polls gamepads and virtual keys), then
// records the frame when recording.
void IO_Update();
void IO_Latch();

// Appends a typed character to the pending keyboard string (the rule the
// window's key handler follows for every fresh key press).
void IO_AppendTypedCharacter(uint32_t c);

bool IO_KeyDown(int key);
bool IO_KeyPressed(int key);
bool IO_KeyReleased(int key);
void IO_KeyClear(int key);
int IO_GetCurrentKey();
void IO_SetCurrentKey(int key);
int IO_GetLastKey();
void IO_SetLastKey(int key);
int IO_GetLastChar();
void IO_SetLastChar(int c);
// UTF-8 form of the frame keyboard string; the next call overwrites it.
const char* IO_GetKeyboardString();
void IO_SetKeyboardString(const char* text);

int IO_GetMouseButton(int device);
int IO_GetLastMouseButton(int device);
void IO_SetMouseButton(int value, int device);
void IO_SetLastMouseButton(int value, int device);
bool IO_MouseButtonDown(int button, int device);
bool IO_MouseButtonPressed(int button, int device);
bool IO_MouseButtonReleased(int button, int device);
void IO_MouseButtonClear(int button, int device);
bool IO_MouseWheelUp(int device);
bool IO_MouseWheelDown(int device);
int IO_GetMouseX(int device);
int IO_GetMouseY(int device);

int IO_KeyMapGet(int key);
void IO_KeyMapSet(int key, int target);
void IO_KeyMapReset();
int IO_KeyMapLookup(int key);

void IO_Clear();
