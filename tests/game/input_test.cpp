// The input and menu-navigation scripts against a gamepad double: the
// last-slot scan, the stick repeat guards, the controller test.
#include "game/gamepad_fake.h"

using namespace game_test;

namespace {

class GameInputTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        Start();
        InstallGamepadFake(*this);
        self = Make(8);
        ASSERT_NE(self, nullptr);
    }
    // gamepad_devices := n and the bindings of slots 0..n filled.
    void Devices(int n) {
        SetReal(GlobalSlot(GV_gamepad_devices), n);
        RValue r = Run(qnl_Script_scr_remap_gamepads, self);
        EXPECT_EQ(Num(&r), 0.0);
    }
    CInstance* self = nullptr;
};

struct ScanCase {
    bool supported;
    int count;
    std::set<int> connected;
    double last;
};

TEST_F(GameInputTest, TheLastSlotScanPassesOverEmptySlotsUpToSlot32) {
    std::set<int> all;
    for (int i = 0; i < 64; ++i) all.insert(i);
    const ScanCase cases[] = {
        {true, 2, {0, 2}, 2},  // examines 0, 1, 2
        {true, 40, all, 32},   // never past slot 32
        {true, 1, {5}, 5},     // five empty slots skipped
        {true, 0, {0}, -1},    // no device counted
        {false, 3, {0, 1, 2}, -1},
        {true, 2, {}, -1},     // the count is wrong: gives up after slot 32, nothing found
    };
    for (const ScanCase& c : cases) {
        Pads().supported = c.supported;
        Pads().deviceCount = c.count;
        Pads().connected = c.connected;
        EXPECT_EQ(RunNum(qnl_Script_device_gamepad_last, self), c.last) << c.count;
        RunNum(qnl_Script_scr_set_gamepad_count, self);
        EXPECT_EQ(Num(GlobalSlot(GV_gamepad_devices)), c.supported ? c.last + 1 : 0) << c.count;
    }
}

struct GuardStep {
    double axis;       // the left stick's horizontal axis on device 0
    bool padPressed;   // the d-pad's left button pressed this step
    double answer;     // scr_navigate_left
    double armedAfter; // can_nav_left
};

TEST_F(GameInputTest, TheStickGuardCountsAHeldStickOnce) {
    Devices(1);
    SetReal(GlobalSlot(GV_can_nav_left), 1);
    const int axisLH = 32785, padL = 32783;
    const GuardStep steps[] = {
        {-0.9, false, 1, 0}, {-0.9, false, 0, 0}, {-0.9, false, 0, 0},  // held: once
        {0.0, false, 0, 1},                                               // at rest: re-armed
        {-0.9, false, 1, 0},
        {0.0, true, 0, 0},   // disarmed: a fresh d-pad press answers 0 too
        {0.0, false, 0, 1},
        {-0.4, false, 0, 1},  // exactly the threshold does not count
        {-0.4000001, false, 1, 0},
    };
    int n = 0;
    for (const GuardStep& s : steps) {
        Pads().axes[{0, axisLH}] = s.axis;
        Pads().pressed.clear();
        if (s.padPressed) Pads().pressed.insert({0, padL});
        EXPECT_EQ(RunNum(qnl_Script_scr_navigate_left, self), s.answer) << "step " << n;
        EXPECT_EQ(Num(GlobalSlot(GV_can_nav_left)), s.armedAfter) << "step " << n;
        ++n;
    }
}

TEST_F(GameInputTest, NextItemRunsTheGamepadPassFirstAndUsesBothSticks) {
    Devices(2);
    SetReal(GlobalSlot(GV_can_nav_right), 1);
    Pads().axes[{1, 32788}] = 0.5;  // the right stick, down, on device 1
    EXPECT_EQ(RunNum(qnl_Script_scr_navigate_right, self), 1);
    EXPECT_EQ(Num(GlobalSlot(GV_can_nav_right)), 0);
    EXPECT_EQ(RunNum(qnl_Script_scr_navigate_right, self), 0);
    Pads().axes.clear();
    EXPECT_EQ(RunNum(qnl_Script_scr_navigate_right, self), 0);
    EXPECT_EQ(Num(GlobalSlot(GV_can_nav_right)), 1);
    // No devices: the guard is left as it was.
    SetReal(GlobalSlot(GV_gamepad_devices), 0);
    SetReal(GlobalSlot(GV_can_nav_right), 0);
    EXPECT_EQ(RunNum(qnl_Script_scr_navigate_right, self), 0);
    EXPECT_EQ(Num(GlobalSlot(GV_can_nav_right)), 0);
}

TEST_F(GameInputTest, ActAndJetpackPollDevicesFromTheLastDown) {
    Devices(2);
    Pads().released.insert({0, 32769});  // face 1 released on device 0
    EXPECT_EQ(RunNum(qnl_Script_scr_navigate_act, self), 1);
    EXPECT_EQ(RunNum(qnl_Script_scr_navigate_act_pressed, self), 0);
    Pads().pressed.insert({1, 32772});  // face 4 pressed on device 1
    EXPECT_EQ(RunNum(qnl_Script_scr_input_jetpack, self), 1);
    EXPECT_EQ(RunNum(qnl_Script_scr_navigate_back, self), 0) << "no gamepad input leads back";
    Pads().released.insert({1, 32770});  // face 2 released on device 1
    EXPECT_EQ(RunNum(qnl_Script_scr_input_exit_level, self), 1);
}

TEST_F(GameInputTest, APlayStationControllerIsToldByItsDescription) {
    Pads().connected = {0};
    Pads().description = "Sony PlayStation(R)3 Controller";
    EXPECT_EQ(RunNum(qnl_Script_scr_using_ps_controller, self, {RValue_Real(0)}), 1);
    Pads().description = "Xbox 360 Controller";
    EXPECT_EQ(RunNum(qnl_Script_scr_using_ps_controller, self, {RValue_Real(0)}), 0);
    Pads().connectedQueries = 0;
    EXPECT_EQ(RunNum(qnl_Script_scr_using_ps_controller, self, {RValue_Real(-1)}), 0);
    EXPECT_EQ(Pads().connectedQueries, 0);
}

// The bindings: every slot from gamepad_devices down to 0 gets the defaults,
// select becomes the raw button 16 where gamepads are supported.
TEST_F(GameInputTest, RemappingFillsEverySlotUpToTheCount) {
    Devices(2);
    for (int slot = 0; slot <= 2; ++slot) {
        UValue e;
        EXPECT_EQ(Num(ElementRead(e, GlobalSlot(GV_gp_face1_2), slot)), 32769) << slot;
        EXPECT_EQ(Num(ElementRead(e, GlobalSlot(GV_gp_select_2), slot)), 16) << slot;
        EXPECT_EQ(Num(ElementRead(e, GlobalSlot(GV_gp_axisrv_2), slot)), 32788) << slot;
        EXPECT_EQ(Num(ElementRead(e, InstanceSlot(self, IV_gp_ready), slot)), 0) << slot;
    }
    EXPECT_EQ(Num(InstanceSlot(self, IV_old_gamepad_count)), 3);
}

}  // namespace
