// Alarms of the calling instance, the game speed in both units, the window
// handles and the clipboard without a window.
#include <cmath>

#include "builtin_call_support.h"
#include "builtins/misc/misc_builtins.h"
#include "platform/clipboard.h"
#include "platform/shell_window.h"
#include "runner/object_test_support.h"

using namespace object_test;

TEST_F(ObjectTest, AlarmSetAndGetOnTheCallingInstance)
{
    const int a = writer.addObject(Obj("a"));
    ASSERT_TRUE(LoadGame()) << log.text;
    CInstance* i = Create(a);
    CInstance* j = Create(a);
    CallVoid("alarm_set", {MakeReal(3), MakeReal(30)}, i);
    EXPECT_EQ(CallReal("alarm_get", {MakeReal(3)}, i), 30.0);
    EXPECT_EQ(i->GetAlarm(3), 30);
    EXPECT_EQ(CallReal("alarm_get", {MakeReal(3)}, j), -1.0);  // the other instance's own alarm
    // The step counts the alarm down; the built-in reads what is left.
    i->SetAlarm(3, i->GetAlarm(3) - 1);
    EXPECT_EQ(CallReal("alarm_get", {MakeReal(3)}, i), 29.0);
    // Numbers outside 0 to 11: -1 and no change.
    for (double n : {12.0, -1.0, 1000.0}) {
        CallVoid("alarm_set", {MakeReal(n), MakeReal(5)}, i);
        EXPECT_EQ(CallReal("alarm_get", {MakeReal(n)}, i), -1.0);
    }
    for (int k = 0; k < INSTANCE_ALARM_COUNT; ++k) EXPECT_EQ(i->GetAlarm(k), k == 3 ? 29 : -1) << k;
    CallVoid("alarm_set", {MakeReal(11), MakeReal(2.9)}, i);
    EXPECT_EQ(CallReal("alarm_get", {MakeReal(11)}, i), 2.0);
    // Without a calling instance there is no alarm.
    CallVoid("alarm_set", {MakeReal(0), MakeReal(5)});
    EXPECT_EQ(CallReal("alarm_get", {MakeReal(0)}), -1.0);
}

class GameSpeedTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = g_GameTimer; }
    void TearDown() override { g_GameTimer = saved_; }

private:
    TimingSource saved_{};
};

TEST_F(GameSpeedTest, SpeedInFramesPerSecondAndInMicroseconds)
{
    CallVoid("game_set_speed", {MakeReal(30), MakeReal(0)});
    EXPECT_EQ(g_GameTimer.target, 30.0);
    EXPECT_EQ(CallReal("game_get_speed", {MakeReal(0)}), 30.0);
    EXPECT_DOUBLE_EQ(CallReal("game_get_speed", {MakeReal(1)}), 1000000.0 / 30.0);
    EXPECT_DOUBLE_EQ(CallReal("game_get_speed", {MakeReal(7)}), 1000000.0 / 30.0);  // any other kind

    CallVoid("game_set_speed", {MakeReal(16666), MakeReal(1)});
    EXPECT_NEAR(CallReal("game_get_speed", {MakeReal(0)}), 60.0, 0.01);
    EXPECT_DOUBLE_EQ(CallReal("game_get_speed", {MakeReal(1)}), 16666.0);

    // The rate is not rounded.
    CallVoid("game_set_speed", {MakeReal(12.5), MakeReal(0)});
    EXPECT_EQ(CallReal("game_get_speed", {MakeReal(0)}), 12.5);

    // An unknown kind changes nothing.
    CallVoid("game_set_speed", {MakeReal(99), MakeReal(2)});
    EXPECT_EQ(CallReal("game_get_speed", {MakeReal(0)}), 12.5);

    // 0 hands the pace back to the room speed, in either unit.
    CallVoid("game_set_speed", {MakeReal(0), MakeReal(1)});
    EXPECT_EQ(g_GameTimer.target, 0.0);
    EXPECT_EQ(CallReal("game_get_speed", {MakeReal(0)}), 0.0);
    EXPECT_EQ(CallReal("game_get_speed", {MakeReal(1)}), 0.0);
}

TEST_F(GameSpeedTest, NegativeSpeedReportsAndKeepsTheSpeed)
{
    CallVoid("game_set_speed", {MakeReal(45), MakeReal(0)});
    for (double bad : {-1.0, std::nan("")}) {
        ErrorCapture errors;
        const std::string report =
            errors.Run([&] { CallVoid("game_set_speed", {MakeReal(bad), MakeReal(0)}); });
        EXPECT_NE(report.find("game_set_speed() - game time can't run backwards"), std::string::npos) << report;
        EXPECT_EQ(CallReal("game_get_speed", {MakeReal(0)}), 45.0);
    }
}

TEST(MiscBuiltins, WindowHandlesWithoutAWindowAreNullPointers)
{
    ASSERT_FALSE(Shell_HasWindow());
    for (const char* name : {"window_handle", "window_device"}) {
        RValue r = CallWith(name, {});
        EXPECT_EQ(r.kind, uint32_t(KIND_PTR)) << name;
        EXPECT_EQ(r.ptr, nullptr) << name;
    }
}

// Without the video system there is no clipboard: no text, and text set is
// refused quietly.
TEST(MiscBuiltins, ClipboardWithoutAWindow)
{
    CallVoid("clipboard_set_text", {MakeString("copied")});
    EXPECT_FALSE(Platform_ClipboardSetText("copied"));
    EXPECT_EQ(CallReal("clipboard_has_text", {}), 0.0);
    RValue prepared = MakeReal(3);
    RValue r = CallWith("clipboard_get_text", {}, nullptr, nullptr, prepared);
    EXPECT_EQ(r.kind, uint32_t(KIND_STRING));
    EXPECT_EQ(TextOf(r), "");
    Release(r);
}

// Priority and application title have nothing to act on: the result stays
// as the caller prepared it.
TEST(MiscBuiltins, PriorityAndTitleLeaveTheResult)
{
    for (const char* name : {"set_program_priority", "set_application_title"}) {
        RValue r = CallWith(name, {MakeReal(1)}, nullptr, nullptr, MakeKind(KIND_UNDEFINED));
        EXPECT_EQ(r.kind, uint32_t(KIND_UNDEFINED)) << name;
    }
}
