// The keyboard and mouse event phases: keyboard, key press and key release
// events in code order with the no-key and any-key events last; mouse button
// events over instances and global ones in their order (held block first, or
// after the pressed block under the new runtime); enter once and leave once.
#include <cstring>

#include "loop_test_support.h"
#include "platform/input_state.h"
#include "room/collision/collision_tree.h"
#include "room/collision_test_support.h"
#include "runner/loop/input_events.h"

using namespace loop_test;

namespace {

int s_mouseX = 0, s_mouseY = 0;

class InputEventTest : public LoopTest {
protected:
    void SetUp() override {
        LoopTest::SetUp();
        Sprite_LinkInstances(g_InstanceLinks);
        Collision_LinkInstances(g_InstanceLinks);
        Collision_LinkBuiltinVariables(g_BuiltinVariableLinks);
        std::memset(&g_IOFrame, 0, sizeof(g_IOFrame));
        g_MouseRoomPosition = [](int, bool y) { return y ? s_mouseY : s_mouseX; };
        s_mouseX = s_mouseY = -1000;
    }
    void TearDown() override {
        std::memset(&g_IOFrame, 0, sizeof(g_IOFrame));
        g_NewRuntime = false;
        LoopTest::TearDown();
        CollisionTree_Free();
        Sprite_FreeAll();
    }
    // Every object draws a 16 x 16 box (origin in the middle).
    bool StartGame() {
        if (!LoadGame()) return false;
        g_SwitchHeadless = false;
        g_SwitchNoErrors = true;
        const int sprite = collision_test::AddSprite(collision_test::Square(16));
        for (int32_t o = 0; o < g_ObjectSlotCount; ++o)
            if (CObject* object = Object_Get(o)) object->m_spriteIndex = sprite;
        if (!Script_Prepare() || !Object_Prepare() || !TimeLine_Prepare()) return false;
        g_EngineFlags.running = true;
        return GameStart();
    }
    // The units that ran, as (event type, subtype) by the unit numbers the
    // events were given.
    std::vector<int> Units() { return TakeUnits(); }
};

TEST_F(InputEventTest, KeysInCodeOrderThenTheNoKeyAndAnyKeyEvents) {
    // Units: keyboard 65 = 1, press 65 = 2, release 65 = 3, keyboard 1 = 4,
    // press 1 = 5, release 1 = 6, keyboard 0 = 7, press 0 = 8, release 0 = 9.
    const int k = writer.addObject(Obj("K", -1,
                                       {{EVENT_KEYBOARD, 65, 1},
                                        {EVENT_KEYPRESS, 65, 2},
                                        {EVENT_KEYRELEASE, 65, 3},
                                        {EVENT_KEYBOARD, 1, 4},
                                        {EVENT_KEYPRESS, 1, 5},
                                        {EVENT_KEYRELEASE, 1, 6},
                                        {EVENT_KEYBOARD, 0, 7},
                                        {EVENT_KEYPRESS, 0, 8},
                                        {EVENT_KEYRELEASE, 0, 9}}));
    writer.addRoom(Room("r0", {At(k, 100001)}));
    ASSERT_TRUE(StartGame());
    Take();
    // Pressed and released within one frame.
    g_IOFrame.keysPressed[65] = 1;
    g_IOFrame.keysReleased[65] = 1;
    HandleKeyboard();
    EXPECT_EQ(Units(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    // Nothing at all: the three no-key events.
    std::memset(&g_IOFrame, 0, sizeof(g_IOFrame));
    HandleKeyboard();
    EXPECT_EQ(Units(), (std::vector<int>{7, 8, 9}));
    // A code below 8 is no key.
    g_IOFrame.keysHeld[5] = 1;
    HandleKeyboard();
    EXPECT_EQ(Units(), (std::vector<int>{7, 8, 9}));
}

TEST_F(InputEventTest, MouseButtonsInTheirOrderForBothRuntimes) {
    // Units: 1 left held (0), 2 no button (3), 3 left pressed (4), 4 global
    // press (12), 5 global left held (50), 6 global left pressed (53),
    // 7 left released (7), 8 global release (13), 9 global left released (56),
    // 10 wheel up (60).
    const int m = writer.addObject(Obj("M", -1,
                                       {{EVENT_MOUSE, 0, 1},
                                        {EVENT_MOUSE, 3, 2},
                                        {EVENT_MOUSE, 4, 3},
                                        {EVENT_MOUSE, 12, 4},
                                        {EVENT_MOUSE, 50, 5},
                                        {EVENT_MOUSE, 53, 6},
                                        {EVENT_MOUSE, 7, 7},
                                        {EVENT_MOUSE, 13, 8},
                                        {EVENT_MOUSE, 56, 9},
                                        {EVENT_MOUSE, 60, 10}}));
    writer.addRoom(Room("r0", {At(m, 100001, 100, 100)}));
    ASSERT_TRUE(StartGame());
    Take();
    s_mouseX = 100;
    s_mouseY = 100;
    g_IOFrame.mousePressed[0][0] = 1;
    g_IOFrame.mouseHeld[0][0] = 1;
    HandleMouse();
    EXPECT_EQ(Units(), (std::vector<int>{1, 5, 3, 4, 6}));
    g_NewRuntime = true;
    HandleMouse();
    EXPECT_EQ(Units(), (std::vector<int>{3, 4, 6, 1, 5}));
    g_NewRuntime = false;
    // Away from the instance: the global events only; no button over it: 3.
    std::memset(&g_IOFrame, 0, sizeof(g_IOFrame));
    g_IOFrame.mouseReleased[0][0] = 1;
    g_IOFrame.wheelUp[0] = 1;
    HandleMouse();
    EXPECT_EQ(Units(), (std::vector<int>{2, 7, 8, 9, 10}));
    s_mouseX = 300;
    HandleMouse();
    EXPECT_EQ(Units(), (std::vector<int>{8, 9, 10}));
    // Left and right pressed in one frame: the global press twice.
    std::memset(&g_IOFrame, 0, sizeof(g_IOFrame));
    g_IOFrame.mousePressed[0][0] = 1;
    g_IOFrame.mousePressed[0][1] = 1;
    HandleMouse();
    EXPECT_EQ(Units(), (std::vector<int>{5, 4, 6, 4}));
}

TEST_F(InputEventTest, EnterOnceAndLeaveOnce) {
    const int e = writer.addObject(Obj("E", -1, {{EVENT_MOUSE, 10, 1}, {EVENT_MOUSE, 11, 2}}));
    const int onlyLeave = writer.addObject(Obj("L", -1, {{EVENT_MOUSE, 11, 3}}));
    writer.addRoom(Room("r0", {At(e, 100001, 100, 100), At(onlyLeave, 100002, 100, 100)}));
    ASSERT_TRUE(StartGame());
    Take();
    HandleMouse();
    EXPECT_TRUE(Units().empty()) << "outside to start with";
    s_mouseX = s_mouseY = 100;
    HandleMouse();
    EXPECT_EQ(Units(), (std::vector<int>{1}));
    HandleMouse();
    EXPECT_TRUE(Units().empty()) << "no second enter while the mouse stays";
    s_mouseX = 400;
    HandleMouse();
    EXPECT_EQ(Units(), (std::vector<int>{2, 3}));
    HandleMouse();
    EXPECT_TRUE(Units().empty());
}

}  // namespace
