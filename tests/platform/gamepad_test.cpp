// The pads' reading rules, the code translation, the SDL back end driven
// through SDL's virtual joysticks, and the gamepad built-ins.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/gamepad/gamepad.h"
#include "platform/gamepad/gamepad_builtins.h"
#include "platform/gamepad/gamepad_mapping.h"
#include "support/values.h"
#include "value/abi/function_registry.h"
#include "value/abi/runtime_error.h"
#include "value/buffer/buffer_test_support.h"

namespace {

// Tests gamepads at three levels: pad objects filled by hand, the translation of a game's codes
// into a pad's own, and the registered built-ins over SDL virtual joysticks. Codes from 0x8000
// (32768) up, like these, are translated per pad, while lower ones name a button or axis directly.
// In the device tests a change is made on the virtual joystick, Frame polls it, and a built-in
// then reads the result. Pads found or lost also queue events, which RunAsyncPhase delivers, so
// tests drain that queue before counting new ones.
constexpr int kFace1 = 32769;
constexpr int kShoulderLB = 32775;
constexpr int kStart = 32778;
constexpr int kAxisLH = 32785;

// A pad of 23 buttons and 4 axes, connected, with one axis value.
QNGamePad ConnectedPad(float axis0, float deadZone = 0.0f) {
    QNGamePad pad(23, 4);
    // Set directly instead of through SetConnected, which can queue an event.
    pad.m_connected = true;
    pad.m_axisDeadZone = deadZone;
    const float buttons[23] = {};
    const float axes[4] = {axis0, 0, 0, 0};
    // The arrays hold as many values as the pad was built with, 23 and 4.
    pad.Update(buttons, axes);
    return pad;
}

TEST(GamePad, AxisValueAppliesTheDeadZone) {
    // What lies beyond the dead zone is stretched back to the full range: (0.6 - 0.2) / (1 - 0.2)
    // = 0.5, with the sign kept. A dead zone of 1 would make that divisor 0, and there full
    // deflection must still read 1 while 0.99 reads 0. Adding 0x8000 to an axis code flips the
    // sign, but -1 reads 0 although it has that bit set.
    struct Case {
        float deadZone, value;
        int code;
        float expected;
    } cases[] = {
        {0.2f, 0.6f, 0, 0.5f},     {0.2f, -0.1f, 0, 0.0f},  {0.2f, -0.6f, 0, -0.5f},
        {0.0f, 0.3f, 0, 0.3f},     {1.0f, 1.0f, 0, 1.0f},   {1.0f, -1.0f, 0, -1.0f},
        {1.0f, 0.99f, 0, 0.0f},    {0.2f, 0.6f, 0x8000, -0.5f},
        // An index past the axes and a negative code read 0.
        {0.0f, 0.7f, 9, 0.0f},     {0.0f, 0.7f, -1, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dead zone " << c.deadZone << " value " << c.value << " code " << c.code);
        QNGamePad pad = ConnectedPad(c.value, c.deadZone);
        EXPECT_NEAR(pad.AxisValue(c.code), c.expected, 1e-5);
    }
}

TEST(GamePad, PadWithoutAxesReadsZero) {
    // With no axes even index 0 is out of range, both as an axis and, through 0x1000, as an axis
    // used as a button.
    QNGamePad pad(21, 0);
    pad.m_connected = true;
    EXPECT_EQ(pad.AxisValue(0), 0.0f);
    EXPECT_EQ(pad.AxisValue(0x8000), 0.0f);
    EXPECT_FALSE(pad.ButtonDown(0x1000));
    EXPECT_EQ(pad.ButtonValue(0x1000 | 0x2000), 0.0f);
    QNGamePad empty;
    EXPECT_EQ(empty.AxisValue(0), 0.0f);
    EXPECT_FALSE(empty.ButtonDown(0));
}

TEST(GamePad, AxisUsedAsButtonReadsOneDirection) {
    // 0x1000 makes a button code mean an axis, 0x2000 picks its negative direction, and the low
    // bits are the axis number; 0x4000 changes nothing here. The button is down at 0.7 and up at
    // 0.3, on either side of the threshold of 0.5.
    struct Case {
        float value;
        int code;
        bool down;
        float reading;
    } cases[] = {
        {-0.7f, 0x1000 | 0x2000, true, 0.7f}, {-0.3f, 0x1000 | 0x2000, false, 0.3f},
        {0.7f, 0x1000, true, 0.7f},           {0.3f, 0x1000, false, 0.3f},
        // The positive direction never reads a negative deflection.
        {-0.7f, 0x1000, false, 0.0f},         {0.7f, 0x1000 | 0x2000, false, 0.0f},
        {0.7f, 0x1000 | 0x4000, true, 0.7f},  {0.7f, 0x1000 | 7, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value << " code " << c.code);
        // The dead zone must not touch these readings: 0.7 stays 0.7, where AxisValue would give
        // (0.7 - 0.1) / 0.9, about 0.67.
        QNGamePad pad = ConnectedPad(c.value, 0.1f);
        EXPECT_EQ(pad.ButtonDown(c.code), c.down);
        // Pressed equals down because the pad has had a single Update, so the reading before it
        // was 0.
        EXPECT_EQ(pad.ButtonPressed(c.code), c.down);
        EXPECT_NEAR(pad.ButtonValue(c.code), c.reading, 1e-6);
    }
}

TEST(GamePad, ButtonsEdgeAndRange) {
    QNGamePad pad(23, 4);
    pad.m_connected = true;
    float buttons[23] = {};
    buttons[3] = 0.6f;
    // Null leaves the axes out of the update.
    pad.Update(buttons, nullptr);
    EXPECT_TRUE(pad.ButtonDown(3));
    EXPECT_TRUE(pad.ButtonPressed(3));
    EXPECT_FALSE(pad.ButtonReleased(3));
    EXPECT_NEAR(pad.AxisValue(0x1000 | 3), 0.6f, 1e-6);  // a button used as an axis
    // The same values again: the previous reading is now 0.6 as well, so the button is down but no
    // longer newly pressed.
    pad.Update(buttons, nullptr);
    EXPECT_TRUE(pad.ButtonDown(3));
    EXPECT_FALSE(pad.ButtonPressed(3));
    // 0.4 is below the threshold of 0.5, so the button counts as released though its value is not
    // 0.
    buttons[3] = 0.4f;
    pad.Update(buttons, nullptr);
    EXPECT_FALSE(pad.ButtonDown(3));
    EXPECT_TRUE(pad.ButtonReleased(3));
    // 23 is the first index past the last button; 0x0FFF is a large index with none of the flag
    // bits set.
    for (int code : {-1, 23, 1000, 0x0FFF}) {
        EXPECT_FALSE(pad.ButtonDown(code)) << code;
        EXPECT_EQ(pad.ButtonValue(code), 0.0f) << code;
    }
}

TEST(GamePad, DisconnectedPadReadsZeroAndNoCounts) {
    QNGamePad pad = ConnectedPad(0.9f);
    EXPECT_EQ(pad.ButtonCount(), 23);
    EXPECT_EQ(pad.AxisCount(), 4);
    // Empties the queue, so the single event counted below is the one SetConnected makes.
    ClearRequestList();
    pad.SetConnected(false);  // not in the table: pad_index -1
    // The counts drop to 0 while disconnected, though the pad was built with 23 and 4.
    EXPECT_EQ(pad.ButtonCount(), 0);
    EXPECT_EQ(pad.AxisCount(), 0);
    EXPECT_EQ(pad.AxisValue(0), 0.0f);
    const std::vector<DeliveredEvent> events = RunAsyncPhase();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].subtype, 75);
    EXPECT_EQ(events[0].map.at("event_type"), "gamepad lost");
    EXPECT_EQ(events[0].map.at("pad_index"), "-1");
}

TEST(GamePad, TranslationOfTheFallbackPads) {
    GamepadInitM();
    g_GamepadControllerKind[0] = 2;
    g_GamepadControllerKind[1] = 1;
    g_GamepadControllerKind[2] = 0;
    // Pad 0, of kind 2, is the one with translations here: 32769 gives button 11 and 32785 gives
    // axis 0. A high code without a counterpart gives -1, as does any high code in these rows for
    // pads 1 and 2 or for a pad outside the table. Codes below 0x8000 come back unchanged whatever
    // the kind, such as 5 on pad 2.
    struct Case {
        int pad, code, button, axis;
    } cases[] = {
        {0, kFace1, 11, -1},       {0, kFace1 + 3, 14, -1},   {0, 32773, 15, -1},       {0, 32774, 16, -1},
        {0, kShoulderLB, 21, -1},  {0, 32776, 22, -1},        {1, kShoulderLB, -1, -1}, {0, kStart, 6, -1},
        {0, 32777, -1, -1},        {0, 32781, 17, -1},        {0, 32784, 20, -1},       {0, kAxisLH, -1, 0},
        {0, 32788, -1, 3},         {1, kAxisLH, -1, -1},      {2, kFace1, -1, -1},      {4, kFace1, -1, -1},
        {-1, kFace1, -1, -1},      {2, 5, 5, 5},              {0, 0x7FFF, 0x7FFF, 0x7FFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pad " << c.pad << " code " << c.code);
        EXPECT_EQ(TranslateGamepadButtonM(c.pad, c.code), c.button);
        if (c.axis != -1 || c.code >= 0x8000) {
            EXPECT_EQ(TranslateGamepadAxisM(c.pad, c.code), c.axis);
        }
    }
    GamepadQuitM();
}

// ---------------------------------------------------------------------------
// The SDL back end and the built-ins, over virtual joysticks.

class GamepadDevices : public ::testing::Test {
protected:
    void SetUp() override {
        // Errors are reported without a window and do not end anything.
        g_SwitchHeadless = true;
        g_ErrorAborted = false;
        // SDL counts these calls, so this hold keeps the joystick subsystem, and the virtual
        // devices in it, up until the matching quit in TearDown.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        ClearRequestList();
        // Emptied first, so that the function table holds the gamepad built-ins alone; two tests
        // walk it by index and count.
        Function_Free();
        InitGamepadFunctions();
        // A first poll before a test attaches anything. Its events are thrown away, so tests count
        // just their own.
        Frame();
        (void)RunAsyncPhase();
    }
    void TearDown() override {
        for (auto it = m_attached.rbegin(); it != m_attached.rend(); ++it) Detach(*it);
        GamepadQuitM();
        SGamepadMapping::ClearAll();
        Function_Free();
        ClearRequestList();
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        g_SwitchHeadless = false;
        g_ErrorAborted = false;
    }

    // One poll of the devices. A button counts as pressed or released by comparing two polls, so
    // the number of calls matters.
    static void Frame() { GamepadUpdateM(); }

    // A virtual device; its instance id.
    SDL_JoystickID Attach(const char* name, SDL_JoystickType type = SDL_JOYSTICK_TYPE_GAMECONTROLLER) {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = static_cast<Uint16>(type);
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = name;
        if (type == SDL_JOYSTICK_TYPE_GAMECONTROLLER) {
            // One bit for each button, 0 to SDL_CONTROLLER_BUTTON_MAX - 1.
            desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
            desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
        }
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        SDL_Joystick* joystick = SDL_JoystickOpen(index);
        EXPECT_NE(joystick, nullptr) << SDL_GetError();
        m_attached.push_back(joystick);
        return SDL_JoystickInstanceID(joystick);
    }
    void Detach(SDL_Joystick* joystick) {
        const SDL_JoystickID id = SDL_JoystickInstanceID(joystick);
        // Detaching needs the current device index, which is found again from the instance id.
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
        }
        SDL_JoystickClose(joystick);
        // Later handles move down one place: with two devices, once the first is detached,
        // Device(0) is the second, although its pad keeps entry 1.
        m_attached.erase(std::remove(m_attached.begin(), m_attached.end(), joystick), m_attached.end());
    }
    SDL_Joystick* Device(size_t n) { return m_attached.at(n); }

    // Runs a built-in through the function table, as registered, and checks its declared argument
    // count against the arguments passed. The result starts as -99, so a routine that sets none
    // can be told from one that returns 0. The arguments are released here; the result belongs to
    // the caller.
    static RValue Call(const char* name, std::vector<RValue> args) {
        int id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        RValue result = test_support::Real(-99);
        if (id < 0) return result;
        const char* n = nullptr;
        BuiltinRoutine routine = nullptr;
        int argc = 0;
        uint8_t flag = 0;
        Function_GetInfo(id, &n, &routine, &argc, &flag);
        EXPECT_EQ(argc, static_cast<int>(args.size())) << name;
        EXPECT_EQ(flag, 1) << name;
        // Error messages carry this name, so it has to be set before the routine runs.
        CurrentBuiltinName = name;
        routine(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        for (RValue& a : args) test_support::Release(a);
        return result;
    }
    static double Real(const char* name, std::vector<double> reals) {
        std::vector<RValue> args;
        for (double r : reals) args.push_back(test_support::Real(r));
        RValue r = Call(name, args);
        EXPECT_EQ(RValue_Kind(r), static_cast<uint32_t>(KIND_REAL)) << name;
        return r.val;
    }
    // Copies the text out before releasing the result. Another kind of value yields a marker that
    // matches no expected text.
    static std::string Text(const char* name, std::vector<RValue> args) {
        RValue r = Call(name, std::move(args));
        std::string out = RValue_Kind(r) == KIND_STRING ? TextOf(r) : "<not a string>";
        test_support::Release(r);
        return out;
    }

    std::vector<SDL_Joystick*> m_attached;
};

TEST_F(GamepadDevices, PressingAReadsPressedForOneFrameThenHeld) {
    Attach("Virtual Pad One");
    Frame();
    ASSERT_EQ(Real("gamepad_is_connected", {0}), 1.0);
    EXPECT_EQ(Text("gamepad_get_description", {test_support::Real(0)}), "Virtual Pad One");
    // 23 and 4 are the sizes of the pad's entry, not of the device, which has
    // SDL_CONTROLLER_AXIS_MAX axes; the triggers are read as buttons.
    EXPECT_EQ(Real("gamepad_button_count", {0}), 23.0);
    EXPECT_EQ(Real("gamepad_axis_count", {0}), 4.0);
    std::vector<DeliveredEvent> events = RunAsyncPhase();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].map.at("event_type"), "gamepad discovered");
    EXPECT_EQ(events[0].map.at("pad_index"), "0");

    SDL_JoystickSetVirtualButton(Device(0), SDL_CONTROLLER_BUTTON_A, 1);
    Frame();
    EXPECT_EQ(Real("gamepad_button_check_pressed", {0, kFace1}), 1.0);
    EXPECT_EQ(Real("gamepad_button_check", {0, kFace1}), 1.0);
    // Code 0 is below 0x8000, so it names the pad's button 0 without translation; the A button
    // shows there too.
    EXPECT_EQ(Real("gamepad_button_value", {0, 0}), 1.0);
    // Nothing changed on the device, so this poll sees A down twice running and the press is over.
    Frame();
    EXPECT_EQ(Real("gamepad_button_check_pressed", {0, kFace1}), 0.0);
    EXPECT_EQ(Real("gamepad_button_check", {0, kFace1}), 1.0);
    SDL_JoystickSetVirtualButton(Device(0), SDL_CONTROLLER_BUTTON_A, 0);
    Frame();
    EXPECT_EQ(Real("gamepad_button_check_released", {0, kFace1}), 1.0);
    EXPECT_EQ(Real("gamepad_button_check", {0, kFace1}), 0.0);
    // Other pads and codes read nothing.
    EXPECT_EQ(Real("gamepad_button_check", {1, kFace1}), 0.0);
    // 7 is past the table of four pads.
    EXPECT_EQ(Real("gamepad_button_check", {7, kFace1}), 0.0);
    EXPECT_EQ(Real("gamepad_button_check", {NAN, NAN}), 0.0);
}

TEST_F(GamepadDevices, SticksTriggersAndTheDeadZone) {
    Attach("Virtual Pad One");
    Frame();
    // About 19660 of 32767, or 0.6, which a dead zone of 0.2 turns into 0.5 below.
    SDL_JoystickSetVirtualAxis(Device(0), SDL_CONTROLLER_AXIS_LEFTX, static_cast<Sint16>(std::lround(0.6 * 32767)));
    SDL_JoystickSetVirtualAxis(Device(0), SDL_CONTROLLER_AXIS_RIGHTY, 32767);
    SDL_JoystickSetVirtualAxis(Device(0), SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    Frame();
    // Set after the poll and still applied below: the dead zone acts when an axis is read, not
    // when it is stored.
    Real("gamepad_set_axis_deadzone", {0, 0.2});
    EXPECT_NEAR(Real("gamepad_get_axis_deadzone", {0}), 0.2, 1e-6);
    EXPECT_NEAR(Real("gamepad_axis_value", {0, kAxisLH}), 0.5, 1e-4);
    EXPECT_NEAR(Real("gamepad_axis_value", {0, 32788}), 1.0, 1e-4);  // down is positive
    EXPECT_NEAR(Real("gamepad_button_value", {0, 32776}), 1.0, 1e-4);
    EXPECT_EQ(Real("gamepad_button_check", {0, 32776}), 1.0);

    // Out-of-range settings are refused and keep the old value.
    g_ErrorOccurred = false;
    Real("gamepad_set_axis_deadzone", {0, 1.5});
    EXPECT_TRUE(g_ErrorOccurred);
    EXPECT_NE(std::string(Error_GetLastText()).find("Axis dead zone is outside the accepted range"), std::string::npos);
    EXPECT_NEAR(Real("gamepad_get_axis_deadzone", {0}), 0.2, 1e-6);
    // NaN needs its own case, because it compares false with both limits and slips through a test
    // for values below 0 or above 1.
    for (double bad : {-0.1, 1.01, static_cast<double>(NAN)}) {
        // Cleared each round, so the flag seen next was raised by this call.
        g_ErrorOccurred = false;
        Real("gamepad_set_button_threshold", {0, bad});
        EXPECT_TRUE(g_ErrorOccurred) << bad;
        EXPECT_NE(std::string(Error_GetLastText()).find("Button threshold is outside the accepted range"),
                  std::string::npos);
    }
    EXPECT_NEAR(Real("gamepad_get_button_threshold", {0}), 0.5, 1e-6);
    // The upper limit itself is accepted.
    Real("gamepad_set_button_threshold", {0, 1.0});
    EXPECT_NEAR(Real("gamepad_get_button_threshold", {0}), 1.0, 1e-6);
}

TEST_F(GamepadDevices, StartIsDownForOneFramePerPress) {
    Attach("Virtual Pad One");
    Frame();
    SDL_JoystickSetVirtualButton(Device(0), SDL_CONTROLLER_BUTTON_START, 1);
    std::vector<double> seen;
    for (int i = 0; i < 3; ++i) {
        Frame();
        seen.push_back(Real("gamepad_button_check", {0, kStart}));
    }
    SDL_JoystickSetVirtualButton(Device(0), SDL_CONTROLLER_BUTTON_START, 0);
    // This poll lets the release be seen; without it the second press would look like the first
    // one still held, and the last reading would be 0.
    Frame();
    SDL_JoystickSetVirtualButton(Device(0), SDL_CONTROLLER_BUTTON_START, 1);
    Frame();
    seen.push_back(Real("gamepad_button_check", {0, kStart}));
    // Held for three frames, Start reads 1, 0, 0; the new press reads 1 again.
    EXPECT_EQ(seen, (std::vector<double>{1, 0, 0, 1}));
}

TEST_F(GamepadDevices, PadsKeepTheirEntriesAndNewOnesTakeTheLowestFree) {
    Attach("First");
    Attach("Second");
    Frame();
    EXPECT_EQ(Text("gamepad_get_description", {test_support::Real(0)}), "First");
    EXPECT_EQ(Text("gamepad_get_description", {test_support::Real(1)}), "Second");
    (void)RunAsyncPhase();

    // Frees entry 0 while entry 1 stays in use, so the next poll must not move "Second" down.
    Detach(Device(0));
    Frame();
    std::vector<DeliveredEvent> events = RunAsyncPhase();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].map.at("event_type"), "gamepad lost");
    EXPECT_EQ(events[0].map.at("pad_index"), "0");
    EXPECT_EQ(Real("gamepad_is_connected", {0}), 0.0);
    EXPECT_EQ(Text("gamepad_get_description", {test_support::Real(0)}), "");
    EXPECT_EQ(Text("gamepad_get_description", {test_support::Real(1)}), "Second");

    Attach("Third");
    // Entries 0 and 2 are both free, and the lower one is taken.
    Frame();
    EXPECT_EQ(Text("gamepad_get_description", {test_support::Real(0)}), "Third");
    events = RunAsyncPhase();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].map.at("event_type"), "gamepad discovered");
    EXPECT_EQ(events[0].map.at("pad_index"), "0");

    // A restart hears of both again.
    GamePadRestart();
    EXPECT_EQ(RunAsyncPhase().size(), 2u);
}

TEST_F(GamepadDevices, UnknownJoystickIsUnrecognisedUntilAMappingNamesIt) {
    // This type declares no button or axis masks, and without a mapping the pad counts as
    // connected but unrecognised.
    const SDL_JoystickID id = Attach("Odd Stick", SDL_JOYSTICK_TYPE_UNKNOWN);
    Frame();
    EXPECT_EQ(Real("gamepad_is_connected", {0}), 1.0);
    EXPECT_EQ(Text("gamepad_get_description", {test_support::Real(0)}), "Unrecognised Controller");
    // Held down to the end of the test. It reads nothing at first, not even under its own number
    // 3.
    SDL_JoystickSetVirtualButton(Device(0), 3, 1);
    Frame();
    EXPECT_EQ(Real("gamepad_button_check", {0, kFace1}), 0.0);
    EXPECT_EQ(Real("gamepad_button_value", {0, 3}), 0.0);

    // 32 hex digits and the closing zero.
    char guid[33];
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(SDL_JoystickFromInstanceID(id)), guid, sizeof(guid));
    // Mapping files carry GUIDs without the name checksum (bytes 2 and 3).
    std::string plain(guid);
    // Two digits make a byte, so bytes 2 and 3 are characters 4 to 7.
    plain.replace(4, 4, "0000");
    // The linux platform matters: those lines, and lines without a platform, are the ones handed
    // on to the back end.
    const std::string line = plain + ",Mapped Stick,a:b3,platform:Linux,";
    Call("gamepad_add_hardware_mapping_from_string", {test_support::Str(line.c_str())});
    Frame();
    // The name comes from the device, not from the mapping's "Mapped Stick".
    EXPECT_EQ(Text("gamepad_get_description", {test_support::Real(0)}), "Odd Stick");
    // No new press was needed: the mapping ties A to button 3, which is still held, and one poll
    // is enough to pick it up.
    EXPECT_EQ(Real("gamepad_button_check", {0, kFace1}), 1.0);
    const std::string printed = Text("gamepad_get_hardware_mappings", {});
    // The newest mapping prints first, so the line just added is the text up to the first line
    // break.
    EXPECT_EQ(printed.substr(0, printed.find('\n') + 1), plain + ",Mapped Stick,platform:linux,a:b3,\n");
}

// Every gamepad built-in reads only the arguments it was given: a call with
// fewer (malformed bytecode) is reported and changes nothing.
TEST_F(GamepadDevices, BuiltinsCheckTheArgumentCount) {
    Attach("Virtual Pad One");
    Frame();
    QNGamePad* pad = Gamepad_Get(0);
    ASSERT_NE(pad, nullptr);
    const float threshold = pad->m_buttonThreshold;
    for (int id = 0; id < the_numb; ++id) {
        const char* name = nullptr;
        BuiltinRoutine routine = nullptr;
        int argc = 0;
        uint8_t flag = 0;
        Function_GetInfo(id, &name, &routine, &argc, &flag);
        // Built-ins without parameters cannot be given one too few.
        if (argc < 1) continue;
        SCOPED_TRACE(name);
        // Exactly the arguments passed, so that a read past them is caught.
        const int given = argc - 1;
        std::unique_ptr<RValue[]> args(new RValue[static_cast<size_t>(given)]);
        for (int i = 0; i < given; ++i) args[static_cast<size_t>(i)] = test_support::Real(0.5);
        // Drops the previous routine's message, so the text checked below must come from this
        // call.
        Error_SetLastTextRef(nullptr);
        g_ErrorOccurred = false;
        RValue result = test_support::Real(-99);
        CurrentBuiltinName = name;
        routine(result, nullptr, nullptr, given, args.get());
        EXPECT_TRUE(g_ErrorOccurred);
        EXPECT_NE(std::string(Error_GetLastText()).find(std::string(name) + "() - wrong number of arguments"),
                  std::string::npos)
            << Error_GetLastText();
        EXPECT_EQ(RValue_Kind(result), KIND_REAL);
        // Still the preset value: a refused call must leave the result alone.
        EXPECT_EQ(result.val, -99);
    }
    EXPECT_EQ(pad->m_buttonThreshold, threshold);
    g_ErrorOccurred = false;
    CurrentBuiltinName = nullptr;  // it named an entry of the function table
}

TEST_F(GamepadDevices, RegisteredNamesInOrder) {
    const char* const names[] = {"gamepad_is_supported", "gamepad_get_device_count", "gamepad_is_connected",
                                 "gamepad_get_description", "gamepad_get_button_threshold",
                                 "gamepad_set_button_threshold", "gamepad_get_axis_deadzone",
                                 "gamepad_set_axis_deadzone", "gamepad_button_count", "gamepad_button_check",
                                 "gamepad_button_check_pressed", "gamepad_button_check_released",
                                 "gamepad_button_value", "gamepad_axis_count", "gamepad_axis_value",
                                 "gamepad_set_vibration", "gamepad_set_color", "gamepad_set_colour",
                                 "gamepad_add_hardware_mapping_from_string",
                                 "gamepad_add_hardware_mapping_from_file", "gamepad_get_hardware_mappings"};
    // Both the count and the positions are fixed here, so a built-in added or moved has to be
    // entered in names too.
    ASSERT_EQ(the_numb, 21);
    for (int i = 0; i < 21; ++i) EXPECT_STREQ(the_functions[i].name, names[i]);
    EXPECT_EQ(Real("gamepad_is_supported", {}), 1.0);
    EXPECT_EQ(Real("gamepad_get_device_count", {}), 4.0);
    EXPECT_EQ(Text("gamepad_get_description", {test_support::Real(-3)}), "");
    Real("gamepad_set_vibration", {0, 0.25, 0.75});
    // Nothing is attached, yet the speed is stored in entry 0. The third argument is motor 1, and
    // 0.75 is exact as a float, so equality holds.
    EXPECT_EQ(Gamepad_Get(0)->m_motorSpeeds[1], 0.75f);
}

// A device that takes an entry in the same poll that sees its last device
// go (a pad swapped between two frames) is a new pad: the game hears the old
// one lost and the new one found, reads the new one's name, and nothing the
// old one held stays down.
TEST_F(GamepadDevices, PadReplacedBetweenTwoPollsIsLostThenFound) {
    // The new device is once a controller and once an unrecognised stick, whose buttons and axes
    // deliver no readings to cover old ones.
    struct Case {
        SDL_JoystickType next;
        const char* description;
    } const cases[] = {
        {SDL_JOYSTICK_TYPE_GAMECONTROLLER, "Next Pad"},
        {SDL_JOYSTICK_TYPE_UNKNOWN, "Unrecognised Controller"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        Attach("Old Pad");
        Frame();
        (void)RunAsyncPhase();
        // Leaves a button down and an axis at full deflection, so that anything carried over to
        // the new pad would show.
        SDL_JoystickSetVirtualButton(Device(0), SDL_CONTROLLER_BUTTON_A, 1);
        SDL_JoystickSetVirtualAxis(Device(0), SDL_CONTROLLER_AXIS_LEFTX, 32767);
        Frame();
        ASSERT_EQ(Real("gamepad_button_value", {0, 11}), 1.0);

        Detach(Device(0));
        // No poll between detaching and attaching: the next Frame sees both changes at once.
        Attach("Next Pad", c.next);
        Frame();
        std::vector<DeliveredEvent> events = RunAsyncPhase();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].map.at("event_type"), "gamepad lost");
        EXPECT_EQ(events[0].map.at("pad_index"), "0");
        EXPECT_EQ(events[1].map.at("event_type"), "gamepad discovered");
        EXPECT_EQ(events[1].map.at("pad_index"), "0");
        EXPECT_EQ(Real("gamepad_is_connected", {0}), 1.0);
        EXPECT_EQ(Text("gamepad_get_description", {test_support::Real(0)}), c.description);
        // Code 11 is what the first face button translates to. Using it directly, and axis 0
        // below, reads the stored state itself; a high code could read 0 merely because the pad
        // has no translation.
        EXPECT_EQ(Real("gamepad_button_value", {0, 11}), 0.0);
        EXPECT_EQ(Real("gamepad_button_check", {0, 11}), 0.0);
        EXPECT_EQ(Real("gamepad_axis_value", {0, 0}), 0.0);
        // Frees entry 0 again, so the next round also starts with no pad attached.
        Detach(Device(0));
        Frame();
        (void)RunAsyncPhase();
    }
}

// With all four entries taken a fifth pad waits; it takes the entry that
// the next leaver frees, as a new pad of that entry.
TEST_F(GamepadDevices, WaitingFifthPadTakesTheFreedEntry) {
    for (const char* name : {"P0", "P1", "P2", "P3", "P4"}) Attach(name);
    Frame();
    // Four events for five devices: the waiting pad is not announced.
    EXPECT_EQ(RunAsyncPhase().size(), 4u);
    Detach(Device(1));
    Frame();
    const std::vector<std::string> names = {Text("gamepad_get_description", {test_support::Real(0)}),
                                            Text("gamepad_get_description", {test_support::Real(1)}),
                                            Text("gamepad_get_description", {test_support::Real(2)}),
                                            Text("gamepad_get_description", {test_support::Real(3)})};
    // P4 goes into the gap at 1, and the others keep their places.
    EXPECT_EQ(names, (std::vector<std::string>{"P0", "P4", "P2", "P3"}));
    std::vector<DeliveredEvent> events = RunAsyncPhase();
    // The loss and the find come from a single poll, in that order and for the same entry.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].map.at("event_type"), "gamepad lost");
    EXPECT_EQ(events[0].map.at("pad_index"), "1");
    EXPECT_EQ(events[1].map.at("event_type"), "gamepad discovered");
    EXPECT_EQ(events[1].map.at("pad_index"), "1");
}

}  // namespace
