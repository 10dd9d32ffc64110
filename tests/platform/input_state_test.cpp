/*
 * Drives the input layer the way a window would and checks what a game can read from it. View_
 * calls and IO_AppendTypedCharacter change pending input, Frame() latches it, and the IO_ getters
 * then answer from the latched copy, so a test feeds, calls Frame() and reads, in that order. IO_
 * setters and clears show at once, and what the next latch does with them depends on whether the
 * pending input changed too. The touch tests call View_UpdateEvents() instead and read
 * g_TouchPoints directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "input_fixture.h"

namespace {

struct KeyFlags {
    bool held, pressed, released;
};

KeyFlags Flags(int key) { return {IO_KeyDown(key), IO_KeyPressed(key), IO_KeyReleased(key)}; }

// Failures here are reported at the lines of this helper, so the text in when is what tells which
// step of a test went wrong.
void ExpectFlags(int key, KeyFlags want, const char* when) {
    KeyFlags got = Flags(key);
    EXPECT_EQ(got.held, want.held) << when;
    EXPECT_EQ(got.pressed, want.pressed) << when;
    EXPECT_EQ(got.released, want.released) << when;
}

// Sends each byte as one character code, so the text is Latin-1 and not UTF-8. The loop variable
// is unsigned because a plain char may be signed, and 0xe9 would then arrive as a negative number.
void Type(const std::string& text) {
    for (unsigned char c : text) IO_AppendTypedCharacter(c);
}

}  // namespace

TEST_F(InputTest, KeyFlagsAcrossFrames) {
    // A key pressed and released between two frames shows both edges, not held.
    View_KeyDown(65);
    View_KeyUp(65);
    Frame();
    ExpectFlags(65, {false, true, true}, "down and up between frames");
    Frame();
    ExpectFlags(65, {false, false, false}, "next frame");

    // Held over several frames: pressed only in the first; a repeated key-down
    // of a held key presses nothing again.
    EXPECT_TRUE(View_KeyDown(66));
    Frame();
    ExpectFlags(66, {true, true, false}, "first frame down");
    EXPECT_FALSE(View_KeyDown(66));
    Frame();
    ExpectFlags(66, {true, false, false}, "repeat while held");
    View_KeyUp(66);
    Frame();
    ExpectFlags(66, {false, false, true}, "released");
}

TEST_F(InputTest, CurrentAndLastKey) {
    View_KeyDown(65);
    View_KeyDown(66);
    View_KeyUp(65);  // not the current key: current stays
    Frame();
    EXPECT_EQ(IO_GetCurrentKey(), 66);
    EXPECT_EQ(IO_GetLastKey(), 66);
    View_KeyUp(66);
    Frame();
    EXPECT_EQ(IO_GetCurrentKey(), 0);
    EXPECT_EQ(IO_GetLastKey(), 66);

    // keyboard_key: out-of-range values are refused; a stored one lasts until
    // the next latch brings back the pending current key.
    View_KeyDown(70);
    Frame();
    IO_SetCurrentKey(300);
    EXPECT_EQ(IO_GetCurrentKey(), 70);
    IO_SetCurrentKey(65);
    EXPECT_EQ(IO_GetCurrentKey(), 65);
    Frame();
    EXPECT_EQ(IO_GetCurrentKey(), 70);

    // keyboard_lastkey: stored in both copies; the pending current key ends.
    IO_SetLastKey(90);
    Frame();
    EXPECT_EQ(IO_GetLastKey(), 90);
    EXPECT_EQ(IO_GetCurrentKey(), 0);
}

TEST_F(InputTest, HighestKeyCodeIsLatched) {
    View_KeyDown(255);
    Frame();
    ExpectFlags(255, {true, true, false}, "code 255");
}

TEST_F(InputTest, RangeChecks) {
    View_KeyDown(65);
    View_MouseDown(1, false);
    Frame();
    for (int key : {-1, 256, 1000}) {
        EXPECT_FALSE(IO_KeyDown(key));
        EXPECT_FALSE(IO_KeyPressed(key));
        EXPECT_FALSE(IO_KeyReleased(key));
        IO_KeyClear(key);  // ignored
    }
    // Button 1 is held on device 0, so the false answers for devices -1 and 10 below come from the
    // device range and not from a lack of input.
    EXPECT_TRUE(IO_MouseButtonDown(1, 0));
    struct {
        int button, device;
    } bad[] = {{0, 0}, {4, 0}, {-1, 0}, {1, -1}, {1, 10}};
    for (auto b : bad) {
        EXPECT_FALSE(IO_MouseButtonDown(b.button, b.device)) << b.button << "," << b.device;
        IO_MouseButtonClear(b.button, b.device);
    }
    EXPECT_FALSE(IO_MouseWheelUp(10));
    EXPECT_EQ(IO_GetMouseButton(-1), 0);
    EXPECT_EQ(IO_KeyMapGet(300), 300);
    EXPECT_EQ(IO_KeyMapGet(-4), -4);
}

TEST_F(InputTest, KeyClearAndIoClear) {
    View_KeyDown(65);
    Frame();
    IO_KeyClear(65);
    EXPECT_FALSE(IO_KeyDown(65));
    Frame();
    EXPECT_TRUE(IO_KeyDown(65)) << "still down: held again after the next latch";

    View_TypeCharacter('x');
    Frame();
    EXPECT_EQ(IO_GetLastChar(), 'x');
    // Drops the latched flags and also the pending character and text, but not the fact that key
    // 65 is down. The next latch therefore brings the key back as held, with no new press edge.
    IO_Clear();
    EXPECT_FALSE(IO_KeyDown(65));
    EXPECT_EQ(IO_GetLastKey(), 0);
    EXPECT_EQ(IO_GetLastChar(), 0);
    EXPECT_STREQ(IO_GetKeyboardString(), "");
    Frame();
    EXPECT_TRUE(IO_KeyDown(65));
    EXPECT_FALSE(IO_KeyPressed(65));
    EXPECT_EQ(IO_GetLastChar(), 0) << "the cleared character does not come back";
    EXPECT_STREQ(IO_GetKeyboardString(), "");
}

TEST_F(InputTest, TypedCharacters) {
    // The last character is checked apart from the text because the two can differ: a delete
    // shortens the text to ab yet is itself the last character, 127, and the control characters
    // leave the text at a but the last character at 0. The code 0xe9 is stored as the two UTF-8
    // bytes C3 A9. The literal with two deletes is split because a is a hex digit and would join
    // the escape before it.
    struct Case {
        const char* name;
        std::string typed;
        const char* want;
        int lastChar;
    } cases[] = {
        {"plain", "abc", "abc", 'c'},
        {"delete removes one", "abc\x7f", "ab", 127},
        {"delete on empty does nothing", "\x7f\x7f" "a", "a", 'a'},
        {"parenthesis is a character", "f(", "f(", '('},
        {"control characters type nothing", "a\r\t", "a", 0},
        {"latin-1", "\xe9", "\xc3\xa9", 0xe9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The keyboard string grows from frame to frame, so without this the text of one case
        // would begin the next.
        IO_Clear();
        Type(c.typed);
        Frame();
        EXPECT_STREQ(IO_GetKeyboardString(), c.want);
        EXPECT_EQ(IO_GetLastChar(), c.lastChar);
    }
    IO_Clear();
    IO_AppendTypedCharacter(0x263A);  // beyond 255
    Frame();
    EXPECT_EQ(IO_GetLastChar(), 0);
    EXPECT_STREQ(IO_GetKeyboardString(), "");
}

TEST_F(InputTest, TypingPastTheStringLimit) {
    std::string typed;
    for (int i = 0; i < 1100; ++i) typed += static_cast<char>('A' + i % 26);
    for (int i = 0; i < 1023; ++i) IO_AppendTypedCharacter(static_cast<unsigned char>(typed[i]));
    Frame();
    EXPECT_EQ(std::string(IO_GetKeyboardString()), typed.substr(0, 1023));
    // The 1024th restarts the string as the 1023rd character and the new one.
    IO_AppendTypedCharacter(static_cast<unsigned char>(typed[1023]));
    Frame();
    EXPECT_EQ(std::string(IO_GetKeyboardString()), typed.substr(1022, 2));
    for (int i = 1024; i < 1100; ++i) IO_AppendTypedCharacter(static_cast<unsigned char>(typed[i]));
    Frame();
    EXPECT_EQ(std::string(IO_GetKeyboardString()), typed.substr(1022));
}

TEST_F(InputTest, KeyboardStringSetter) {
    IO_SetKeyboardString("h\xc3\xa9llo");
    EXPECT_STREQ(IO_GetKeyboardString(), "h\xc3\xa9llo");
    Frame();
    EXPECT_STREQ(IO_GetKeyboardString(), "h\xc3\xa9llo") << "kept by the next latch";
    IO_AppendTypedCharacter('!');
    Frame();
    EXPECT_STREQ(IO_GetKeyboardString(), "h\xc3\xa9llo!") << "typing continues after the set text";

    IO_SetKeyboardString(nullptr);
    EXPECT_STREQ(IO_GetKeyboardString(), "");
    // The literal is split because c is a hex digit and would be read into the escape \x80.
    IO_SetKeyboardString("ab\xc0\x80" "cd");  // an encoded zero ends the text
    EXPECT_STREQ(IO_GetKeyboardString(), "ab");
    EXPECT_EQ(g_IOFrame.keyboardStringLength, 2);
    std::string longText(1500, 'q');
    // The setter keeps up to 1024 characters, one more than typing can reach. The next typed
    // character then restarts the string from the last q and itself, which gives qz.
    IO_SetKeyboardString(longText.c_str());
    EXPECT_EQ(std::string(IO_GetKeyboardString()), longText.substr(0, 1024));
    EXPECT_EQ(g_IOFrame.keyboardStringLength, 1024);
    IO_AppendTypedCharacter('z');  // the counter is past the typing limit
    Frame();
    EXPECT_EQ(std::string(IO_GetKeyboardString()), "qz");

    IO_SetLastChar('k');
    EXPECT_EQ(IO_GetLastChar(), 'k');
    Frame();
    EXPECT_EQ(IO_GetLastChar(), 'k');
}

TEST_F(InputTest, MouseButtonsWheelAndPosition) {
    View_UpdateMousePos(100, 50, 640, 480, 640, 480);
    View_MouseDown(1, false);
    Frame();
    EXPECT_TRUE(IO_MouseButtonDown(1, 0));
    EXPECT_TRUE(IO_MouseButtonPressed(1, 0));
    EXPECT_EQ(IO_GetMouseX(0), 100);
    EXPECT_EQ(IO_GetMouseY(0), 50);
    Frame();
    EXPECT_TRUE(IO_MouseButtonDown(1, 0));
    EXPECT_FALSE(IO_MouseButtonPressed(1, 0));
    View_MouseUp(1);
    View_MouseDown(2, false);
    Frame();
    EXPECT_TRUE(IO_MouseButtonReleased(1, 0));
    EXPECT_FALSE(IO_MouseButtonDown(1, 0));
    EXPECT_TRUE(IO_MouseButtonPressed(2, 0));

    // A press and release between frames leaves no trace in the bits.
    View_MouseUp(2);
    Frame();
    EXPECT_TRUE(IO_MouseButtonReleased(2, 0));

    // Up and down in one frame count as up; the flags last one frame.
    View_ScrollWheel(1.0f);
    View_ScrollWheel(-1.0f);
    Frame();
    EXPECT_TRUE(IO_MouseWheelUp(0));
    EXPECT_FALSE(IO_MouseWheelDown(0));
    View_ScrollWheel(-2.0f);
    Frame();
    EXPECT_FALSE(IO_MouseWheelUp(0));
    EXPECT_TRUE(IO_MouseWheelDown(0));
    View_ScrollWheel(0.0f);  // a horizontal-only turn
    Frame();
    EXPECT_FALSE(IO_MouseWheelUp(0));
    EXPECT_FALSE(IO_MouseWheelDown(0));
}

// A button that goes down and up between two frames (a touchpad tap, a quick
// click) shows as pressed in one frame and released in the next, so that a
// game reading either edge sees the click; one let go and pressed again
// between two frames shows the release first.
TEST_F(InputTest, ClicksBetweenTwoFramesSpreadOverTwoFrames) {
    struct MouseFlags {
        bool held, pressed, released;
        bool operator==(const MouseFlags&) const = default;
    };
    const auto flags = [](int button) {
        return MouseFlags{IO_MouseButtonDown(button, 0), IO_MouseButtonPressed(button, 0),
                          IO_MouseButtonReleased(button, 0)};
    };
    struct Case {
        const char* name;
        int button;
        bool heldBefore;
        void (*between)(int button);
        MouseFlags first, second;
    };
    const Case cases[] = {
        {"left click", 1, false, [](int b) { View_MouseDown(b, false); View_MouseUp(b); },
         {true, true, false}, {false, false, true}},
        {"right click", 2, false, [](int b) { View_MouseDown(b, false); View_MouseUp(b); },
         {true, true, false}, {false, false, true}},
        {"let go and pressed again", 1, true, [](int b) { View_MouseUp(b); View_MouseDown(b, false); },
         {false, false, true}, {true, true, false}},
        {"pressed and kept down", 1, false, [](int b) { View_MouseDown(b, false); },
         {true, true, false}, {true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case with the button up and no edges left: the first frame may show the
        // release, the second ends it. The fourth case needs this, as the third leaves button 1
        // held.
        View_MouseUp(c.button);
        Frame();
        Frame();
        if (c.heldBefore) {
            View_MouseDown(c.button, false);
            Frame();
            Frame();
        }
        c.between(c.button);
        Frame();
        EXPECT_EQ(flags(c.button), c.first);
        Frame();
        EXPECT_EQ(flags(c.button), c.second);
    }
    // The click touches too, for one frame (virtual keys and gestures read
    // the touch point).
    View_MouseUp(1);
    View_UpdateEvents();
    View_MouseDown(1, false);
    View_MouseUp(1);
    View_UpdateEvents();
    EXPECT_EQ(static_cast<uint32_t>(g_TouchPoints[0].state), 0x80000003u);
    View_UpdateEvents();
    EXPECT_EQ(g_TouchPoints[0].state, 0);
}

TEST_F(InputTest, MouseButtonWords) {
    // The rows share the stored words and build on each other. 2 is stored, 0 and 4 are refused
    // and leave it, 3 replaces it. The last two rows aim at device 9 and at device 10, which is
    // out of range, so device 0 keeps 3.
    struct {
        int value, device;
        int want;
    } cases[] = {{2, 0, 2}, {0, 0, 2}, {4, 0, 2}, {3, 0, 3}, {1, 9, 3}, {1, 10, 3}};
    for (auto c : cases) {
        IO_SetMouseButton(c.value, c.device);
        IO_SetLastMouseButton(c.value, c.device);
        EXPECT_EQ(IO_GetMouseButton(0), c.want) << c.value << " on " << c.device;
        EXPECT_EQ(IO_GetLastMouseButton(0), c.want) << c.value << " on " << c.device;
    }
    EXPECT_EQ(IO_GetMouseButton(9), 1);
    // Live input never writes them.
    View_MouseDown(1, false);
    Frame();
    EXPECT_EQ(IO_GetMouseButton(0), 3);
}

TEST_F(InputTest, KeyMap) {
    IO_KeyMapSet(65, 66);
    EXPECT_EQ(IO_KeyMapGet(65), 66);
    View_KeyDown(65);
    Frame();
    EXPECT_TRUE(IO_KeyDown(66));
    EXPECT_FALSE(IO_KeyDown(65));
    // The key goes up while the map still stands, so that the release is turned into 66 as the
    // press was. After the reset it would name 65, and 66 would stay held in the loop over all
    // keys below.
    View_KeyUp(65);
    IO_KeyMapReset();
    EXPECT_EQ(IO_KeyMapGet(65), 65);

    // A target that is no key code makes the key silent.
    IO_KeyMapSet(67, 400);
    EXPECT_FALSE(View_KeyDown(67));
    ShellFakeKeyDown(67);
    Frame();
    for (int k = 0; k < 256; ++k) ASSERT_FALSE(IO_KeyDown(k)) << k;
    IO_KeyMapSet(300, 1);  // ignored
    EXPECT_EQ(IO_KeyMapGet(300), 300);
}

TEST_F(InputTest, TouchPointFollowsTheMouse) {
    View_UpdateMousePos(10, 20, 100, 100, 100, 100);
    View_MouseDown(1, false);
    View_UpdateEvents();
    // The lowest bit is set in the update that first sees the press and is gone in the next, which
    // gives 0x80000002 while the button stays down. The cast lets the state be compared as
    // unsigned, since the top bit is set.
    EXPECT_EQ(static_cast<uint32_t>(g_TouchPoints[0].state), 0x80000003u);
    EXPECT_EQ(g_TouchPoints[0].x, 10);
    EXPECT_EQ(g_TouchPoints[0].y, 20);
    View_UpdateEvents();
    EXPECT_EQ(static_cast<uint32_t>(g_TouchPoints[0].state), 0x80000002u);
    View_MouseUp(1);
    View_UpdateEvents();
    EXPECT_EQ(g_TouchPoints[0].state, 0);
}

TEST_F(InputTest, GamepadAndVirtualKeyStepsRunWithLiveInputOnly) {
    // Static, so that the lambdas can count without capturing; they are set to 0 below because
    // static values outlive one run of the test.
    static int s_gamepad = 0;
    static int s_virtual = 0;
    s_gamepad = s_virtual = 0;
    g_IOInputLinks.gamepadUpdate = [] { ++s_gamepad; };
    g_IOInputLinks.virtualKeysUpdate = [] { ++s_virtual; };
    Frame();
    EXPECT_EQ(s_gamepad, 1);
    EXPECT_EQ(s_virtual, 1);
    // With a playback file named and IO_Init() run, a frame calls neither step, so both counts
    // stay at 1.
    IO_SetPlaybackFile("/nonexistent/recording");
    IO_Init();
    Frame();
    EXPECT_EQ(s_gamepad, 1);
    EXPECT_EQ(s_virtual, 1);
    // The links are global, so these counters would be called in later tests too if they stayed.
    g_IOInputLinks = IOInputLinks{};
}
