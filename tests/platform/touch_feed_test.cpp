// Finger events from the window system become mouse devices 0 to 9 of the
// frame input, and the gesture step turns two of them into a pinch.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "input_fixture.h"
#include "platform/event_pump.h"
#include "platform/gesture/gesture.h"
#include "platform/shell_window.h"
#include "platform/touch_feed.h"
#include "value/buffer/buffer_test_support.h"

namespace {

// Pushes SDL finger events through Shell_HandleEvent and reads the outcome as mouse devices, or as
// gesture events after Gesture_Step. Events only queue up a change; Frame() has to run before the
// IO_ functions show it. Touch, gesture and window state are global, so set-up and tear-down both
// reset the touch and gesture parts around the base fixture's own work. SDL gives finger positions
// as fractions of the window, and the drawable size of 1000 x 500 turns 0.1, 0.2 into 100, 100.
class TouchFeed : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        Touch_Reset();
        Gesture_Reset();
        // Offers one made-up target for each subtype at any position, so that gestures have
        // something to be reported to.
        g_GestureLinks.targetsAt = [](int subtype, float, float, std::vector<int32_t>* ids) {
            ids->push_back(100000 + subtype);
        };
        g_ShellWindow.drawableWidth = 1000;
        g_ShellWindow.drawableHeight = 500;
    }
    void TearDown() override {
        g_GestureLinks = GestureLinks{};
        Gesture_Reset();
        Touch_Reset();
        InputTest::TearDown();
    }
    static void Push(Uint32 type, SDL_FingerID finger, float x, float y) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.fingerId = finger;
        e.tfinger.x = x;
        e.tfinger.y = y;
        Shell_HandleEvent(e);
    }
};

// The finger ids are arbitrary; a finger gets the lowest free device. 77, 78 and 79 take 0, 1 and
// 2, and once 78 has lifted, 80 takes device 1.
TEST_F(TouchFeed, FingersTakeDevicesInOrder) {
    Push(SDL_FINGERDOWN, 77, 0.1f, 0.2f);
    Push(SDL_FINGERDOWN, 78, 0.5f, 0.5f);
    Push(SDL_FINGERDOWN, 79, 0.9f, 0.9f);
    Frame();
    // The first argument is the button and the second the device.
    EXPECT_TRUE(IO_MouseButtonDown(1, 0));
    EXPECT_EQ(IO_GetMouseX(0), 100);
    EXPECT_EQ(IO_GetMouseY(0), 100);
    EXPECT_TRUE(IO_MouseButtonPressed(1, 1));
    EXPECT_EQ(IO_GetMouseX(1), 500);
    EXPECT_TRUE(IO_MouseButtonDown(1, 2));
    EXPECT_EQ(IO_GetMouseY(2), 450);
    // The second finger lifts; its device is free for the next finger.
    Push(SDL_FINGERUP, 78, 0.5f, 0.5f);
    Frame();
    EXPECT_FALSE(IO_MouseButtonDown(1, 1));
    EXPECT_TRUE(IO_MouseButtonReleased(1, 1));
    // Device 2 is still held, but a press is reported only in the frame it began.
    EXPECT_FALSE(IO_MouseButtonPressed(1, 2));
    Push(SDL_FINGERDOWN, 80, 0.3f, 0.3f);
    Push(SDL_FINGERMOTION, 12345, 0.3f, 0.3f);  // a finger never seen down is ignored
    Frame();
    EXPECT_TRUE(IO_MouseButtonDown(1, 1));
    EXPECT_EQ(IO_GetMouseX(1), 300);
    Push(SDL_FINGERUP, 77, 0.1f, 0.2f);
    Frame();
    EXPECT_FALSE(IO_MouseButtonDown(1, 0));
    EXPECT_TRUE(IO_MouseButtonReleased(1, 0));
}

TEST_F(TouchFeed, TwoPushedFingersPinch) {
    std::vector<std::map<std::string, std::string>> outs;
    int64_t t = 0;
    // The frame has to come first: it turns the pushed events into the device state that the
    // gesture step works on.
    auto frame = [&] {
        Frame();
        Gesture_Step(t);
        t += 16000;
        // Only subtype 8 is collected, the event whose map holds the scales.
        for (const GestureEvent& e : Gesture_Events()) {
            if (e.subtype == 8) outs.push_back(MapContents(e.map));
        }
    };
    Push(SDL_FINGERDOWN, 1, 0.1f, 0.2f);  // (100, 100)
    Push(SDL_FINGERDOWN, 2, 0.2f, 0.2f);  // (200, 100)
    frame();
    Push(SDL_FINGERMOTION, 2, 0.3f, 0.2f);  // moves away: a pinch
    frame();
    frame();
    Push(SDL_FINGERMOTION, 2, 0.5f, 0.2f);  // distance 200 -> 400
    frame();
    // Exactly one event shows that neither the start of the pinch nor the frame without movement
    // produced a scale. Both scales are 400 / 200 = 2, as this is the first change since the
    // start.
    ASSERT_EQ(outs.size(), 1u);
    EXPECT_EQ(outs[0].at("relativescale"), "2");
    EXPECT_EQ(outs[0].at("absolutescale"), "2");
    EXPECT_EQ(outs[0].at("rawposX2"), "500");
    EXPECT_EQ(outs[0].at("touch1"), "0");
    EXPECT_EQ(outs[0].at("touch2"), "1");
}

}  // namespace
