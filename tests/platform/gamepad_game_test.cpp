// A game written by the data writer runs its frames in-process while an SDL
// virtual pad is attached: its step reads the pad through the built-ins as
// the frame's input step left it, and hears the pad come and go.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/gamepad/gamepad.h"
#include "platform/gamepad/gamepad_mapping.h"
#include "runner/engine_wire.h"
#include "runner/loop_test_support.h"
#include "value/buffer/buffer_test_support.h"
#include "value/ds/ds_entry.h"

namespace {

class GamepadGame : public loop_test::LoopTest {
protected:
    void SetUp() override {
        LoopTest::SetUp();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        ClearRequestList();
        Engine_Wire();
    }
    void TearDown() override {
        if (m_joystick != nullptr) Detach();
        GamepadQuitM();
        SGamepadMapping::ClearAll();
        ClearRequestList();
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        LoopTest::TearDown();
    }
    void Attach() {
        SDL_VirtualJoystickDesc desc{};
        // (what reaches the device's motors)
        desc.userdata = &m_rumbles;
        desc.Rumble = [](void* userdata, Uint16 low, Uint16 high) {
            static_cast<std::vector<std::pair<int, int>>*>(userdata)->emplace_back(low, high);
            return 0;
        };
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "Game Pad";
        m_index = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(m_index, 0) << SDL_GetError();
        m_joystick = SDL_JoystickOpen(m_index);
    }
    void Detach() {
        SDL_JoystickDetachVirtual(m_index);
        SDL_JoystickClose(m_joystick);
        m_joystick = nullptr;
    }
    // The built-in by name with real arguments, as game code calls it.
    static double Call(const char* name, std::vector<double> reals) {
        int id = -1;
        if (!Function_Find(name, &id)) return -1000;
        std::vector<RValue> args;
        for (double r : reals) args.push_back(RValue_Real(r));
        RValue result = RValue_Real(-99);
        the_functions[id].routine(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        return result.val;
    }
    SDL_Joystick* m_joystick = nullptr;
    int m_index = -1;
    std::vector<std::pair<int, int>> m_rumbles;
};

TEST_F(GamepadGame, PressingAReadsPressedForOneFrameAndTheDeadZoneScales) {
    writer.addObject(Obj("obj_pad", -1, {{3, 0, 1}, {7, 75, 2}}));  // step: unit 1; async system event: unit 2
    writer.addRoom(Room("room_pad", {loop_test::At(0, 100001)}));
    struct Reading {
        double pressed, held, axis;
    };
    std::vector<Reading> seen;
    std::vector<std::map<std::string, std::string>> heard;
    object_test::UnitBody(2) = [&](CInstance*, CInstance*) { heard.push_back(MapContents(g_AsyncLoadMapIndex)); };
    object_test::UnitBody(1) = [&](CInstance*, CInstance*) {
        seen.push_back({Call("gamepad_button_check_pressed", {0, 32769}), Call("gamepad_button_check", {0, 32769}),
                        Call("gamepad_axis_value", {0, 32785})});
    };
    ASSERT_TRUE(Start());
    Attach();
    Tick();
    EXPECT_EQ(Call("gamepad_is_connected", {0}), 1.0);
    Call("gamepad_set_axis_deadzone", {0, 0.2});
    SDL_JoystickSetVirtualButton(m_joystick, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualAxis(m_joystick, SDL_CONTROLLER_AXIS_LEFTX, static_cast<Sint16>(std::lround(0.6 * 32767)));
    Tick();
    Tick();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].pressed, 1.0);
    EXPECT_EQ(seen[1].held, 1.0);
    EXPECT_NEAR(seen[1].axis, 0.5, 1e-4);
    EXPECT_EQ(seen[2].pressed, 0.0);
    EXPECT_EQ(seen[2].held, 1.0);

    // Connection changes reach the game's asynchronous event.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].at("event_type"), "gamepad discovered");
    EXPECT_EQ(heard[0].at("pad_index"), "0");
    Detach();
    Tick();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1].at("event_type"), "gamepad lost");
    EXPECT_EQ(heard[1].at("pad_index"), "0");
}

// The game's vibration reaches the device's motors (left the low-frequency
// one) when it changes, not at every frame; speeds out of 0..1 are clamped
// and NaN is still.
TEST_F(GamepadGame, VibrationReachesTheDeviceWhenItChanges) {
    writer.addObject(Obj("obj_pad", -1, {{3, 0, 1}}));
    writer.addRoom(Room("room_pad", {loop_test::At(0, 100001)}));
    std::vector<std::pair<double, double>> speeds;
    size_t frame = 0;
    object_test::UnitBody(1) = [&](CInstance*, CInstance*) {
        if (frame < speeds.size()) Call("gamepad_set_vibration", {0, speeds[frame].first, speeds[frame].second});
        ++frame;
    };
    speeds = {{0, 0}, {0.5, 1}, {0.5, 1}, {2, -1}, {std::nan(""), 0.25}, {0, 0}};
    ASSERT_TRUE(Start());
    Attach();
    for (size_t k = 0; k <= speeds.size(); ++k) Tick();
    const std::vector<std::pair<int, int>> expected = {{32768, 65535}, {65535, 0}, {0, 16384}, {0, 0}};
    EXPECT_EQ(m_rumbles, expected);
}

// After game_restart the new run hears "gamepad discovered" once for a pad
// that is connected, also when the pad came in the very frame the game
// restarted (its first announcement was still queued, unheard). The
// parameter is the frame whose step restarts.
class GamepadRestart : public GamepadGame, public ::testing::WithParamInterface<int> {};

TEST_P(GamepadRestart, AnnouncesEachConnectedPadOnce) {
    const int restartFrame = GetParam();
    writer.addObject(Obj("obj_pad", -1, {{3, 0, 1}, {7, 75, 2}}));  // step: unit 1; async system event: unit 2
    writer.addRoom(Room("room_pad", {loop_test::At(0, 100001)}));
    std::vector<std::pair<int, std::string>> heard;  // (frame, event type)
    int frame = 0;
    object_test::UnitBody(2) = [&](CInstance*, CInstance*) {
        heard.emplace_back(frame, MapContents(g_AsyncLoadMapIndex).at("event_type"));
    };
    object_test::UnitBody(1) = [&](CInstance*, CInstance*) {
        if (frame == restartFrame) Call("game_restart", {});
    };
    ASSERT_TRUE(Start());
    Attach();
    for (; frame < 5; ++frame) Tick();
    std::vector<std::pair<int, std::string>> expected;
    if (restartFrame > 0) expected.emplace_back(0, "gamepad discovered");
    expected.emplace_back(restartFrame + 1, "gamepad discovered");
    EXPECT_EQ(heard, expected);
}

INSTANTIATE_TEST_SUITE_P(RestartFrame, GamepadRestart, ::testing::Values(0, 2));

}  // namespace
