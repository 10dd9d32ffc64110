/*
 * Follows keyboard and mouse events from the window into the engine's input state. The
 * KeyTranslation tests look at the pure mapping from scancodes to engine codes and characters. The
 * InputTest ones send events through the Shell_ and View_ calls, run Frame() to take the pending
 * input over, and read the result with the IO_ functions; presses and releases are reported for
 * the frame they fall in, so the place of each Frame() call matters. The mouse position test reads
 * the pending input directly and needs no frame.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include "input_fixture.h"
#include "platform/event_pump.h"
#include "platform/key_translation.h"

namespace {

// A misspelt name gives 0, which translates to -1 just as a key without a code does. Without this
// check a typing error in the "F13" or "Mute" rows would pass unnoticed.
int Scancode(const char* name) {
    int s = Key_ScancodeFromName(name);
    EXPECT_NE(s, 0) << "no key named " << name;
    return s;
}

}  // namespace

// The mapping is not one to one and not regular: Return and Keypad Enter share 13, "-" and Keypad
// - share 109, F10 is 121 but F11 is 128, and the left GUI key has the higher code of its pair. -1
// means that the engine has no code for the key.
TEST(KeyTranslation, EngineCodes) {
    struct {
        const char* name;
        int code;
    } cases[] = {
        {"A", 65},           {"Z", 90},           {"0", 48},           {"1", 49},
        {"9", 57},           {"Return", 13},      {"Keypad Enter", 13}, {"Tab", 9},
        {"Space", 32},       {"Backspace", 8},    {"Delete", 46},      {"Insert", 45},
        {"Escape", 27},      {"F1", 112},         {"F10", 121},        {"F11", 128},
        {"F12", 129},        {"Keypad 0", 96},    {"Keypad 1", 97},    {"Keypad 9", 105},
        {"Keypad .", 110},   {"Keypad *", 106},   {"Keypad +", 107},   {"Keypad -", 109},
        {"Keypad /", 111},   {"Left", 37},        {"Up", 38},          {"Right", 39},
        {"Down", 40},        {"Home", 36},        {"End", 35},         {"PageUp", 33},
        {"PageDown", 34},    {"-", 109},          {"=", 187},          {"[", 219},
        {"]", 221},          {"\\", 220},         {";", 186},          {"'", 222},
        {"`", 192},          {",", 188},          {".", 190},          {"/", 191},
        {"CapsLock", 20},    {"Left Shift", 160}, {"Right Shift", 161}, {"Left Ctrl", 162},
        {"Right Ctrl", 163}, {"Left Alt", 164},   {"Right Alt", 165},  {"Left GUI", 92},
        {"Right GUI", 91},   {"F13", -1},         {"Mute", -1},
    };
    for (auto c : cases) EXPECT_EQ(Key_TranslateScancode(Scancode(c.name)), c.code) << c.name;
    // 0 is SDL's unknown key and 100000 lies far beyond its scancodes; both must give -1.
    EXPECT_EQ(Key_TranslateScancode(0), -1);
    EXPECT_EQ(Key_TranslateScancode(100000), -1);
}

// There are three kinds of answer: 127 for Backspace, 0 for a key that types no character, and -1
// for a key whose character arrives separately as text input.
TEST(KeyTranslation, CharactersOfKeysWithoutText) {
    struct {
        const char* name;
        int c;
    } cases[] = {{"Backspace", 127}, {"Return", 0},  {"Escape", 0},  {"Left", 0},     {"F5", 0},
                 {"Delete", 0},      {"A", -1},      {"7", -1},      {"Space", -1},   {"Keypad 5", -1},
                 {"Keypad Enter", 0}, {"/", -1}};
    for (auto c : cases) EXPECT_EQ(Key_ControlCharacter(Scancode(c.name)), c.c) << c.name;
}

// Keys the engine has no code for still type their text on a fresh press:
// the ISO key ("<" on many European layouts) and the JIS keys.
TEST_F(InputTest, KeysWithoutACodeStillTypeTheirText) {
    struct {
        int scancode;
        const char* text;
    } cases[] = {{SDL_SCANCODE_NONUSBACKSLASH, "<"}, {SDL_SCANCODE_INTERNATIONAL1, "_"},
                 {SDL_SCANCODE_INTERNATIONAL3, "\xC2\xA5"}};
    for (auto c : cases) {
        // The fixture lives through the whole loop, so the typed string is cleared for each case.
        IO_SetKeyboardString("");
        const int lastKey = IO_GetLastKey();
        Shell_OnKeyEvent(c.scancode, 0, true);
        // A fresh press lets the text that follows it through. The same text comes again after the
        // repeat and "x" after the release, so the string equals one copy only if both are
        // dropped.
        Shell_OnTextInput(c.text);
        Shell_OnKeyEvent(c.scancode, 0, true, true);  // auto-repeat types nothing
        Shell_OnTextInput(c.text);
        Shell_OnKeyEvent(c.scancode, 0, false);
        Shell_OnTextInput("x");  // no press before it
        Frame();
        EXPECT_STREQ(IO_GetKeyboardString(), c.text) << c.scancode;
        EXPECT_EQ(IO_GetLastKey(), lastKey) << c.scancode;  // still no key state
    }
}

TEST_F(InputTest, KeyEventsTypeOnlyOnFreshPresses) {
    const int a = Scancode("A");
    Shell_OnKeyEvent(a, 0, true);
    Shell_OnTextInput("a");
    // No repeat flag is passed here, unlike in the test above: a second press without a release in
    // between must count as a repeat by itself.
    Shell_OnKeyEvent(a, 0, true);  // auto-repeat
    Shell_OnTextInput("a");
    Frame();
    EXPECT_STREQ(IO_GetKeyboardString(), "a");
    EXPECT_TRUE(IO_KeyPressed(65));
    Shell_OnKeyEvent(a, 0, false);
    Shell_OnTextInput("x");  // text with no fresh press (an input method) types nothing
    Shell_OnKeyEvent(Scancode("Backspace"), 0, true);
    Frame();
    // An empty string proves two things at once. Had "x" been typed, Backspace would have turned
    // "ax" into "a" and not into nothing.
    EXPECT_STREQ(IO_GetKeyboardString(), "");
    EXPECT_EQ(IO_GetLastChar(), 127);
    EXPECT_TRUE(IO_KeyPressed(8));
    Shell_OnKeyEvent(Scancode("Backspace"), 0, false);
    Shell_OnKeyEvent(Scancode("Left"), 0, true);
    Frame();
    EXPECT_EQ(IO_GetLastChar(), 0);
    EXPECT_EQ(IO_GetCurrentKey(), 37);
    // Keys the engine has no code for do nothing.
    Shell_OnKeyEvent(Scancode("Mute"), 0, true);
    Frame();
    EXPECT_EQ(IO_GetLastKey(), 37);
}

// A shift key sets its own code, 160 or 161, and the generic 16 as well. The second argument gives
// the modifiers still held after the event, which is why the first release below still passes
// kViewModShift and the last one passes 0.
TEST_F(InputTest, ModifierKeys) {
    const int lshift = Scancode("Left Shift");
    const int rshift = Scancode("Right Shift");
    Shell_OnKeyEvent(lshift, kViewModShift, true);
    Frame();
    EXPECT_TRUE(IO_KeyPressed(16));
    EXPECT_TRUE(IO_KeyPressed(160));
    EXPECT_EQ(IO_GetCurrentKey(), 160);
    Shell_OnKeyEvent(rshift, kViewModShift, true);
    Frame();
    EXPECT_FALSE(IO_KeyPressed(16)) << "already held";
    EXPECT_TRUE(IO_KeyPressed(161));
    // Releasing one of two shift keys releases that key; the generic shift
    // stays held while the other is down.
    Shell_OnKeyEvent(lshift, kViewModShift, false);
    Frame();
    EXPECT_TRUE(IO_KeyReleased(160));
    EXPECT_FALSE(IO_KeyDown(160));
    EXPECT_TRUE(IO_KeyDown(16));
    EXPECT_TRUE(IO_KeyDown(161));
    Shell_OnKeyEvent(rshift, 0, false);
    Frame();
    EXPECT_TRUE(IO_KeyReleased(16));
    EXPECT_TRUE(IO_KeyReleased(161));
    EXPECT_FALSE(IO_KeyDown(16));
    EXPECT_EQ(IO_GetCurrentKey(), 0);

    // Command has no generic code.
    Shell_OnKeyEvent(Scancode("Left GUI"), kViewModCommand, true);
    Shell_OnKeyEvent(Scancode("Right Alt"), kViewModCommand | kViewModOption, true);
    Frame();
    EXPECT_TRUE(IO_KeyDown(92));
    EXPECT_TRUE(IO_KeyDown(18));
    EXPECT_TRUE(IO_KeyDown(165));
    EXPECT_EQ(IO_GetLastKey(), 165);
}

TEST_F(InputTest, ControlClickIsARightClick) {
    // The flag says that Control is held. It is given only with the press, so the release has to
    // be matched with the button that the press was turned into.
    View_MouseDown(1, true);
    Frame();
    EXPECT_TRUE(IO_MouseButtonPressed(2, 0));
    EXPECT_FALSE(IO_MouseButtonDown(1, 0));
    // Control let go before the button: the release still ends the right button.
    View_MouseUp(1);
    Frame();
    EXPECT_TRUE(IO_MouseButtonReleased(2, 0));
    EXPECT_FALSE(IO_MouseButtonDown(2, 0));
    EXPECT_FALSE(IO_MouseButtonDown(1, 0));
    // A plain left press is the left button.
    View_MouseDown(1, false);
    // Dragging between press and release must leave the button held.
    View_MouseDragged(1);
    Frame();
    EXPECT_TRUE(IO_MouseButtonDown(1, 0));
    View_MouseUp(1);
    Frame();
    EXPECT_FALSE(IO_MouseButtonDown(1, 0));
    // The middle button is not live input.
    View_MouseDown(3, false);
    Frame();
    EXPECT_FALSE(IO_MouseButtonDown(3, 0));
}

// The fake key calls take engine codes, not scancodes, and no text goes with them: 75 is the code
// of K, yet the typed string stays empty.
TEST_F(InputTest, FakeKeys) {
    ShellFakeKeyDown(75);
    Frame();
    EXPECT_TRUE(IO_KeyPressed(75));
    EXPECT_TRUE(IO_KeyDown(75));
    EXPECT_EQ(IO_GetCurrentKey(), 75);
    EXPECT_STREQ(IO_GetKeyboardString(), "");
    ShellFakeKeyUp(75);
    Frame();
    EXPECT_TRUE(IO_KeyReleased(75));
    EXPECT_FALSE(IO_KeyDown(75));
    EXPECT_EQ(IO_GetCurrentKey(), 75) << "a synthetic release leaves the current key";
    // -3 and 256 lie on either side of the range 0 to 255.
    ShellFakeKeyDown(-3);
    ShellFakeKeyDown(256);
    View_KeyDown(77);
    // The press of 77 is still pending here, as no frame has run since. Clearing has to drop it,
    // so the next frame reports it neither as held nor as pressed.
    View_ClearKeys();
    Frame();
    EXPECT_FALSE(IO_KeyDown(77));
    EXPECT_FALSE(IO_KeyPressed(77));
}

// A position is scaled by drawable size over view size and then cut to a whole number: 100.7 *
// 1280 / 640 is 201.4 and becomes 201, and 479 * 240 / 480 is 239.5 and becomes 239. Positions
// outside the window are not clamped, so negative values come through.
TEST(ViewMouse, PositionInDrawablePixels) {
    struct {
        float x, y, bw, bh;
        int dw, dh;
        int wantX, wantY;
    } cases[] = {
        {100, 50, 640, 480, 640, 480, 100, 50},
        {100.7f, 50.2f, 640, 480, 1280, 960, 201, 100},  // high-density backing store
        {0, 479, 640, 480, 320, 240, 0, 239},
        {-10, -1, 640, 480, 640, 480, -10, -1},           // outside the window, left of and above it
    };
    for (auto c : cases) {
        View_UpdateMousePos(c.x, c.y, c.bw, c.bh, c.dw, c.dh);
        EXPECT_EQ(g_IOPending.rawMouseX, c.wantX) << c.x;
        EXPECT_EQ(g_IOPending.rawMouseY, c.wantY) << c.y;
    }
    // 7 is a marker. With a view width of 0 there is no scale to divide by, so the last position
    // has to stay as it was.
    g_IOPending.rawMouseX = 7;
    View_UpdateMousePos(5, 5, 0, 480, 640, 480);  // a view of no size
    EXPECT_EQ(g_IOPending.rawMouseX, 7);
}
