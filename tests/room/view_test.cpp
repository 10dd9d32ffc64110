/*
 * Checks the camera and view built-ins, the room, background and view variables, and the view
 * update against a bare CRoom. Built-ins are looked up by name in the function registry and called
 * through their routine; variables are reached through the getters and setters of their table, and
 * the update functions are called directly. Results are read back from the room's fields, the
 * camera manager or the last error text. The code under test works on globals, so each fixture
 * makes its own room the current one in SetUp and withdraws it in TearDown, before the member room
 * is destroyed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vm/builtin_variables.h"
#include "vm/builtin_vars/builtin_var_groups.h"
#include "value/abi/function_registry.h"
#include "value/abi/runtime_error.h"
#include "foundation/console.h"
#include "graphics/frame.h"
#include "graphics/gl/gl_device.h"
#include "graphics/window_module.h"
#include "room/camera/camera.h"
#include "room/camera/camera_builtins.h"
#include "room/camera/room_view_variables.h"
#include "room/camera/view_area.h"
#include "room/room.h"
#include "world/header_chunk.h"
#include "world/instance/instance.h"
#include "value/rvalue.h"
#include "support/values.h"

namespace {

using test_support::Real;


class ViewBuiltinTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_SwitchHeadless = true;
        Function_Free();
        InitCameraFunctions();
        // The ids must restart with the cleared manager, because a test here expects the first
        // camera it makes to have id 0.
        g_CameraManager.Clear();
        g_DefaultCamera = -1;
        Room_SetCurrent(&room, 0);
    }
    void TearDown() override {
        g_CameraManager.Clear();
        // The current room points at this fixture's member, so it has to be withdrawn before the
        // fixture goes away.
        Room_SetCurrent(nullptr, -1);
        Function_Free();
        g_SwitchHeadless = false;
    }
    // Calls the registered built-in of the name.
    RValue Call(const char* name, std::vector<RValue> args) {
        int id = -1;
        // EXPECT is used here because the fatal ASSERT macros can only stand in a function
        // returning void.
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        const char* n;
        BuiltinRoutine routine = nullptr;
        int argc;
        uint8_t flag;
        Function_GetInfo(id, &n, &routine, &argc, &flag);
        RValue result;
        // Starting from undefined lets a test tell a built-in that wrote no result from one that
        // answered -1.
        RValue_SetUndefined(&result);
        routine(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        return result;
    }
    // The kind is checked before the number is used, since val means a number only in a real
    // value.
    double CallReal(const char* name, std::vector<RValue> args) {
        RValue r = Call(name, std::move(args));
        EXPECT_EQ(RValue_Kind(r), KIND_REAL) << name;
        return r.val;
    }
    static std::string LastError() { return Error_GetLastText(); }
    CRoom room;
};

TEST_F(ViewBuiltinTest, RegistersAllInOrder) {
    int first = -1, last = -1;
    ASSERT_TRUE(Function_Find("camera_create", &first));
    ASSERT_TRUE(Function_Find("view_set_surface_id", &last));
    // The ids lie 46 apart, so the block from camera_create to view_set_surface_id holds 47
    // built-ins, both ends included. Adding, dropping or moving one inside it breaks this count.
    EXPECT_EQ(last - first, 46);
    EXPECT_EQ(Function_GetArgCount(first + 1), 4);  // camera_create_view
}

TEST_F(ViewBuiltinTest, CreateAndArgumentErrors) {
    EXPECT_EQ(CallReal("camera_create", {}), 0);
    // A refused create must not use up an id: the good call further down gets 1, right after the 0
    // handed out above.
    EXPECT_EQ(CallReal("camera_create", {Real(1)}), -1);
    EXPECT_NE(LastError().find("camera_create() - doesn't take any arguments"), std::string::npos);
    EXPECT_EQ(CallReal("camera_create_view", {Real(0), Real(0), Real(640)}), -1);
    EXPECT_NE(LastError().find("camera_create_view() - must have at least 4 arguments"), std::string::npos);
    EXPECT_EQ(CallReal("camera_destroy", {}), -1);
    EXPECT_NE(LastError().find("camera_destroy() - wrong number of arguments"), std::string::npos);

    // Four arguments are the minimum and the rest are optional. Six are given here, the last being
    // the target, so the speed and border keep their defaults of -1 and 0.
    const double id = CallReal("camera_create_view", {Real(0), Real(0), Real(640), Real(480), Real(0), Real(100005)});
    EXPECT_EQ(id, 1);
    EXPECT_EQ(CallReal("camera_get_view_target", {Real(id)}), 100005);
    EXPECT_EQ(CallReal("camera_get_view_speed_x", {Real(id)}), -1);
    EXPECT_EQ(CallReal("camera_get_view_border_y", {Real(id)}), 0);
    EXPECT_EQ(CallReal("camera_get_view_width", {Real(id)}), 640);
    // Ids are not reused after a destroy.
    Call("camera_destroy", {Real(id)});
    // Ids 0 and 1 have been handed out and 1 was destroyed, yet the next camera is 2. A stale id
    // held by a game therefore cannot come to mean a newer camera.
    EXPECT_EQ(CallReal("camera_create", {}), 2);
}

TEST_F(ViewBuiltinTest, MissingCamerasAreIgnoredQuietly) {
    // The last error text outlives a call, so it is emptied first; otherwise an older message
    // would spoil the check that nothing was reported.
    Error_SetLastTextRef(nullptr);
    EXPECT_EQ(CallReal("camera_set_view_pos", {Real(42), Real(1), Real(2)}), -1);
    EXPECT_EQ(CallReal("camera_get_view_x", {Real(42)}), -1);
    // This setter writes no result, so the value stays undefined, and the default must still be
    // the -1 from SetUp because camera 42 does not exist.
    EXPECT_EQ(RValue_Kind(Call("camera_set_default", {Real(42)})), KIND_UNDEFINED);
    EXPECT_EQ(LastError(), "");
    EXPECT_EQ(CallReal("camera_get_default", {}), -1);
    const double id = CallReal("camera_create", {});
    Call("camera_set_default", {Real(id)});
    EXPECT_EQ(CallReal("camera_get_default", {}), id);
}

TEST_F(ViewBuiltinTest, SettersMarkDirtyOnlyForTheRectangle) {
    const double id = CallReal("camera_create", {});
    // The camera object is fetched straight from the manager because the dirty state is checked on
    // it and not through a built-in.
    CCamera* c = g_CameraManager.GetCamera(static_cast<int32_t>(id));
    Call("camera_set_view_speed", {Real(id), Real(3), Real(4)});
    Call("camera_set_view_border", {Real(id), Real(5), Real(6)});
    Call("camera_set_view_target", {Real(id), Real(7)});
    Call("camera_set_update_script", {Real(id), Real(8)});
    // One check covers the create and the four setters above: speed, border, target and update
    // script are stored without marking the camera dirty.
    EXPECT_FALSE(c->IsDirty());
    EXPECT_EQ(CallReal("camera_get_update_script", {Real(id)}), 8);
    EXPECT_EQ(CallReal("camera_get_view_border_x", {Real(id)}), 5);
    // The angle does count as part of the view, so this setter has to mark the camera, unlike the
    // ones before it.
    Call("camera_set_view_angle", {Real(id), Real(30)});
    EXPECT_TRUE(c->IsDirty());
    EXPECT_EQ(CallReal("camera_get_view_angle", {Real(id)}), 30);
}

TEST_F(ViewBuiltinTest, MatricesThroughArrays) {
    const double id = CallReal("camera_create_view", {Real(0), Real(0), Real(640), Real(480)});
    RValue view = Call("camera_get_view_mat", {Real(id)});
    ASSERT_EQ(RValue_Kind(view), KIND_ARRAY);
    // A matrix crosses into script values as one row of 16 numbers, and the setters insist on that
    // same length.
    ASSERT_EQ(view.pArray->rows[0].length, 16);
    RValue proj = Call("camera_get_proj_mat", {Real(id)});
    // The first projection entry is 2 divided by the view width: for a width of 640 that is
    // 0.003125. The script value holds a double, so it is narrowed before the float comparison.
    EXPECT_FLOAT_EQ(static_cast<float>(proj.pArray->rows[0].values[0].val), 2.0f / 640.0f);

    // A 15-entry array is refused and changes nothing.
    view.pArray->rows[0].length = 15;
    EXPECT_EQ(CallReal("camera_set_view_mat", {Real(id), view}), -1);
    EXPECT_NE(LastError().find("camera_set_view_mat() - must be 16 entries in array"), std::string::npos);
    // The full length is put back because the same array is passed again below as a valid matrix.
    view.pArray->rows[0].length = 16;
    // A plain number in place of an array is refused with a message of its own, different from the
    // one for a wrong length.
    EXPECT_EQ(CallReal("camera_set_proj_mat", {Real(id), Real(3)}), -1);
    EXPECT_NE(LastError().find("camera_set_proj_mat() - array invalid (has it been created properly?)"),
              std::string::npos);

    // A translated view matrix is taken as it is.
    view.pArray->rows[0].values[12].val += 10;
    Call("camera_set_view_mat", {Real(id), view});
    float m[16];
    g_CameraManager.GetCamera(static_cast<int32_t>(id))->GetViewMat(m);
    // Entry 12 was raised by 10 in the array, and the camera must return exactly that, not a
    // matrix rebuilt from its position and size.
    EXPECT_FLOAT_EQ(m[12], static_cast<float>(view.pArray->rows[0].values[12].val));
    RValue_Free(&view);
    RValue_Free(&proj);
}

// An index outside the views, below or above, falls back to view 0 instead of failing. Views 0 and
// 3 get different widths so that the answer shows which one was read.
TEST_F(ViewBuiltinTest, ViewBuiltinsAddressViewZeroOutsideTheRange) {
    room.m_views[0].portW = 111;
    room.m_views[3].portW = 333;
    EXPECT_EQ(CallReal("view_get_wport", {Real(9)}), 111);
    EXPECT_EQ(CallReal("view_get_wport", {Real(-1)}), 111);
    EXPECT_EQ(CallReal("view_get_wport", {Real(3)}), 333);
    // Visibility is a switch read from a number: 0.4 is off, 0.6 is on, and a negative value is
    // off although it is not zero.
    struct {
        double value;
        bool visible;
    } cases[] = {{0.4, false}, {0.6, true}, {-3, false}, {1, true}};
    for (const auto& k : cases) {
        Call("view_set_visible", {Real(0), Real(k.value)});
        EXPECT_EQ(room.m_views[0].visible, k.visible) << k.value;
    }
    // The camera id is rounded, not cut off: 17.6 is stored as 18, where truncation would give 17.
    Call("view_set_camera", {Real(2), Real(17.6)});
    EXPECT_EQ(room.m_views[2].cameraId, 18);
    EXPECT_EQ(CallReal("view_get_camera", {Real(2)}), 18);
    // Updating the cull rectangle clears the dirty mark, so the mark found afterwards can only
    // come from the port height being set.
    UpdateCullRect();
    Call("view_set_hport", {Real(1), Real(99)});
    EXPECT_TRUE(ViewBoundsDirty());
    EXPECT_EQ(room.m_views[1].portH, 99);
}

// Each view built-in reads only the arguments it was given: a call with
// fewer (malformed bytecode) is reported and reads nothing past them.
TEST_F(ViewBuiltinTest, ViewBuiltinsCheckTheArgumentCount) {
    const char* names[] = {"view_get_camera", "view_get_visible", "view_get_xport", "view_get_yport",
                           "view_get_wport",  "view_get_hport",   "view_get_surface_id", "view_set_camera",
                           "view_set_visible", "view_set_xport",  "view_set_yport",  "view_set_wport",
                           "view_set_hport",  "view_set_surface_id"};
    // A value other than the default makes an unwanted write to view 0 visible in the checks after
    // the loop.
    room.m_views[0].portX = 5;
    for (const char* name : names) {
        int id = -1;
        ASSERT_TRUE(Function_Find(name, &id)) << name;
        const char* n;
        BuiltinRoutine routine = nullptr;
        int argc = 0;
        uint8_t flag;
        Function_GetInfo(id, &n, &routine, &argc, &flag);
        // Exactly the arguments passed, so that a read past them is caught.
        const int given = argc - 1;
        // With one argument fewer than registered, a built-in registered with a single argument
        // gets none. An array of length 0 is legal to allocate, and its elements must not be read.
        std::unique_ptr<RValue[]> args(new RValue[static_cast<size_t>(given)]);
        // The argument 1 would choose view 1 for a setter that went ahead in spite of the short
        // count, which is why view 1 is inspected at the end.
        for (int i = 0; i < given; ++i) args[static_cast<size_t>(i)] = Real(1);
        // Cleared for each name, so that the message from the previous built-in cannot satisfy
        // this one.
        Error_SetLastTextRef(nullptr);
        RValue result;
        RValue_SetUndefined(&result);
        routine(result, nullptr, nullptr, given, args.get());
        EXPECT_NE(LastError().find(std::string(name) + "() - wrong number of arguments"), std::string::npos) << name;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. Getters answer -1 on a wrong count, while setters leave the result undefined.
        if (std::string(name).rfind("view_get_", 0) == 0) {
            EXPECT_EQ(RValue_Kind(result), KIND_REAL) << name;
            EXPECT_EQ(result.val, -1) << name;
        } else {
            EXPECT_EQ(RValue_Kind(result), KIND_UNDEFINED) << name;
        }
    }
    EXPECT_EQ(room.m_views[0].portX, 5);
    // View 1 still holds its defaults, so none of the short setter calls got as far as storing its
    // port position or its visibility.
    EXPECT_EQ(room.m_views[1].portX, 0);
    EXPECT_FALSE(room.m_views[1].visible);
}

// The built-in variables of rooms, backgrounds and views.
class RoomVariableTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_SwitchHeadless = true;
        // The variables are installed before the table is initialised, and both come before any
        // lookup by name. The placement test depends on this sequence as well.
        BuiltinVariables_Install();
        RoomViewVariables_Install();
        Variable_BuiltIn_Init();
        Room_SetCurrent(&room, 0);
        g_NewRuntime = false;
    }
    void TearDown() override {
        Variable_BuiltIn_Free();
        Room_SetCurrent(nullptr, -1);
        g_SwitchHeadless = false;
    }
    // Returns the variable's index in the table; a missing name gives a negative index, which is
    // reported with the name.
    int Id(const char* name) {
        const int id = Variable_BuiltIn_Find(name);
        EXPECT_GE(id, 0) << name;
        return id;
    }
    // The getter is called with no instance, as these variables belong to the room or the game.
    // The index matters only for the array variables.
    RValue Get(const char* name, int index = 0) {
        RValue r;
        RValue_SetUndefined(&r);
        g_BuiltinVariables[Id(name)].getter(nullptr, index, &r);
        return r;
    }
    bool Set(const char* name, RValue v, int index = 0) {
        return g_BuiltinVariables[Id(name)].setter(nullptr, index, &v);
    }
    CRoom room;
};

TEST_F(RoomVariableTest, RegisteredInTheirPlaces) {
    // The distances between neighbouring names pin the layout of the table. For example,
    // transition_steps must come four places after room, so inserting a variable between them
    // shows up here.
    EXPECT_EQ(Id("room"), Id("undefined") + 1);
    EXPECT_EQ(Id("transition_steps"), Id("room") + 4);
    EXPECT_EQ(Id("room_width"), Id("instance_id") + 1);
    EXPECT_EQ(Id("view_camera"), Id("view_surface_id") + 1);
    // A null setter is how the table marks a variable as read-only.
    EXPECT_EQ(g_BuiltinVariables[Id("view_current")].setter, nullptr);
    EXPECT_EQ(g_BuiltinVariables[Id("background_width")].setter, nullptr);
}

TEST_F(RoomVariableTest, ArraysAddressSlotZeroOutsideTheRange) {
    // Index 9 is past the last background, so the write lands in slot 0. Reading with -1 finds the
    // same 5 there.
    Set("background_x", Real(5), 9);
    EXPECT_EQ(room.m_backgrounds[0].x, 5.0f);
    EXPECT_EQ(Get("background_x", -1).val, 5.0);
    // Index 7 is still a real view and must not be folded to slot 0; the fraction of 12.5 is kept.
    Set("view_xview", Real(12.5), 7);
    EXPECT_EQ(room.m_views[7].viewX, 12.5f);
    // A slot whose background index is -1 has no image to measure, so its width reads as 0.
    room.m_backgrounds[2].index = -1;
    EXPECT_EQ(Get("background_width", 2).val, 0.0);
}

TEST_F(RoomVariableTest, RoomSpeedCaptionAndTransitions) {
    room.m_speed = 30;
    // 0.4 is above zero as given but is refused all the same, as its whole part is 0. The setter
    // returns false and the speed stays 30.
    EXPECT_FALSE(Set("room_speed", Real(0.4)));
    EXPECT_NE(std::string(Error_GetLastText()).find("Trying to set the room speed to a value <= 0."),
              std::string::npos);
    EXPECT_EQ(room.m_speed, 30);
    // The fraction is dropped, not rounded: 30.7 is accepted and leaves 30, and 45.2 below becomes
    // 45.
    EXPECT_TRUE(Set("room_speed", Real(30.7)));
    EXPECT_EQ(room.m_speed, 30);
    EXPECT_TRUE(Set("room_speed", Real(45.2)));
    EXPECT_EQ(Get("room_speed").val, 45);

    // With the new runtime the speed is the game timer's rate.
    g_NewRuntime = true;
    EXPECT_TRUE(Set("room_speed", Real(50)));
    EXPECT_EQ(Get("room_speed").val, 50);
    // The room keeps the 45 from before, so the 50 went to the timer alone. The two runtimes store
    // the speed in different places.
    EXPECT_EQ(room.m_speed, 45);
    g_NewRuntime = false;

    // The write is accepted but has no effect: the kind still reads 0 afterwards.
    Set("transition_kind", Real(3));
    EXPECT_EQ(Get("transition_kind").val, 0);

    // A number is not taken as a caption. The room's pointer stays null, yet the getter still
    // answers with a string.
    Set("room_caption", Real(5));
    RValue c = Get("room_caption");
    ASSERT_EQ(RValue_Kind(c), KIND_STRING);
    EXPECT_EQ(RValue_Kind(c), KIND_STRING);
    RValue_Free(&c);
    EXPECT_EQ(room.m_pCaption, nullptr);
    RValue text;
    RValue_SetString(&text, "Level 1");
    Set("room_caption", text);
    // The value is freed before the room's caption is compared, so the room must not depend on the
    // value passed to the setter.
    RValue_Free(&text);
    ASSERT_NE(room.m_pCaption, nullptr);
    EXPECT_STREQ(room.m_pCaption, "Level 1");
}

TEST_F(RoomVariableTest, ViewRectangleWritesMarkTheBounds) {
    // Starts from unmarked bounds. The border only steers the following of an object, so it leaves
    // them alone, whereas the view width changes the rectangle itself.
    UpdateCullRect();
    Set("view_hborder", Real(32), 1);
    EXPECT_FALSE(ViewBoundsDirty());
    EXPECT_EQ(room.m_views[1].borderH, 32);
    Set("view_wview", Real(320), 1);
    EXPECT_TRUE(ViewBoundsDirty());
    Set("view_xport", Real(2.5), 1);
    EXPECT_EQ(room.m_views[1].portX, 2);  // ties to even
    Set("view_visible", Real(0.6), 1);
    EXPECT_TRUE(room.m_views[1].visible);
    g_CurrentView = 4;
    EXPECT_EQ(Get("view_current").val, 4);
    // The current view is a global that the fixture does not reset, so the test restores it.
    g_CurrentView = 0;
}

}  // namespace

namespace {

class ViewPassTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_NewRuntime = false;
        Room_SetCurrent(&room, 0);
        // The fake surface is 1280 by 480. The port scales are this size divided by the extent of
        // the visible ports, so the expected values below rest on it.
        Window_Hooks().getAppSurfaceSize = [](int* w, int* h) {
            *w = 1280;
            *h = 480;
        };
        g_PortScaleX = g_PortScaleY = 1.0f;
    }
    void TearDown() override {
        Room_SetCurrent(nullptr, -1);
        Window_ResetHooks();
        // The view slots live outside the room, so they are switched off here or they would stay
        // active for later tests.
        for (int i = 0; i < ROOM_VIEW_COUNT; ++i) ViewDisable(i);
    }
    CRoom room;
};

// The position is floored before use. With view x 0, width 320 and border 32, the right limit is
// 288; 300.7 counts as 300, so the view moves 12. A speed of 5 cuts that step to 5.
TEST_F(ViewPassTest, LegacyFollowing) {
    // In a room 200 wide the view of 320 ends at 200 - 320 = -120: the right edge of the room wins
    // over keeping x at 0 or above. The instance at 100 lies inside the borders and causes no move
    // itself.
    struct Case {
        const char* what;
        float viewX;
        // A speed of -1 means no limit and 0 means no movement. A border of 160 is half the width,
        // so the view centres: 500 - 160 = 340.
        int32_t border, speed, roomWidth;
        // On the left side the limit is 300 + 32 = 332, and an instance at 310 pulls the view to
        // 310 - 32 = 278.
        float instanceX, wantX;
    } cases[] = {
        {"right border", 0, 32, -1, 1000, 300.7f, 12},
        {"speed limited", 0, 32, 5, 1000, 300.7f, 5},
        {"room narrower than the view", 0, 32, -1, 200, 100, -120},
        {"border of half the width centres", 50, 160, -1, 1000, 500.5f, 340},
        {"left border", 300, 32, -1, 1000, 310, 278},
        {"speed 0 holds", 300, 32, 0, 1000, 10, 300},
    };
    for (const Case& k : cases) {
        CView v;
        v.viewX = k.viewX;
        v.viewY = 0;
        v.viewW = 320;
        v.viewH = 240;
        v.borderH = k.border;
        v.borderV = 0;
        v.speedH = k.speed;
        v.speedV = -1;
        View_Follow(&v, k.instanceX, 0, k.roomWidth, 1000);
        EXPECT_FLOAT_EQ(v.viewX, k.wantX) << k.what;
    }
}

TEST_F(ViewPassTest, SlotsAndPortScales) {
    room.m_enableViews = true;
    for (int i = 0; i < 2; ++i) {
        room.m_views[i].visible = true;
        // The two ports stand side by side and span 640 by 240 together. On the 1280 by 480
        // surface both scales therefore come out as 2.
        room.m_views[i].portX = 320 * i;
        room.m_views[i].portY = 0;
        room.m_views[i].portW = 320;
        room.m_views[i].portH = 240;
    }
    UpdateViews();
    EXPECT_FLOAT_EQ(g_PortScaleX, 2.0f);
    EXPECT_FLOAT_EQ(g_PortScaleY, 2.0f);
    ASSERT_NE(ViewGetSlot(1), nullptr);
    EXPECT_TRUE(ViewGetSlot(1)->active);
    // The slot keeps the port in room units; the scale is held apart in the globals and is not
    // multiplied in here.
    EXPECT_EQ(ViewGetSlot(1)->portX, 320.0f);
    EXPECT_FALSE(ViewGetSlot(2)->active);

    // Views switched off: every slot off, the scales kept.
    room.m_enableViews = false;
    UpdateViews();
    for (int i = 0; i < ROOM_VIEW_COUNT; ++i) EXPECT_FALSE(ViewGetSlot(i)->active) << i;
    EXPECT_FLOAT_EQ(g_PortScaleX, 2.0f);

    // No visible view: nothing to divide by, the scales are kept too.
    room.m_enableViews = true;
    room.m_views[0].visible = room.m_views[1].visible = false;
    UpdateViews();
    EXPECT_FLOAT_EQ(g_PortScaleX, 2.0f);
    EXPECT_TRUE(std::isfinite(g_PortScaleY));

    // A port reaching past the int limit spans to its far edge: the sum
    // wrapped negative (undefined) and the scale came from the other view.
    room.m_views[0].visible = room.m_views[1].visible = true;
    // The far edge is 2147483000 + 2000 = 2147485000, past the int limit of 2147483647, so it has
    // to be added in a wider type. View 0 only reaches 320.
    room.m_views[1].portX = 2147483000;
    room.m_views[1].portW = 2000;
    room.m_views[1].portY = 2147483000;
    room.m_views[1].portH = 2000;
    UpdateViews();
    EXPECT_FLOAT_EQ(g_PortScaleX, 1280.0f / 2147485000.0f);
    EXPECT_FLOAT_EQ(g_PortScaleY, 480.0f / 2147485000.0f);
}

TEST_F(ViewPassTest, WindowSizeFromTheRoom) {
    room.m_enableViews = true;
    room.m_views[0].visible = true;
    room.m_views[0].portW = 4;
    room.m_views[0].portH = 4;
    UpdateWindowSizeFromRoom();
    // The visible port is 4 by 4, but a requested window is never smaller than 8 pixels in either
    // direction.
    EXPECT_EQ(WindowGetRequestedWidth(), 8);
    EXPECT_EQ(WindowGetRequestedHeight(), 8);
    room.m_views[3].visible = true;
    room.m_views[3].portX = 100;
    room.m_views[3].portW = 50;
    room.m_views[3].portH = 30;
    UpdateWindowSizeFromRoom();
    // The width is the farthest right edge, 100 + 50 = 150, and the height is the larger of 4 and
    // 30. The extent covers both visible views.
    EXPECT_EQ(WindowGetRequestedWidth(), 150);
    EXPECT_EQ(WindowGetRequestedHeight(), 30);
    // A port reaching past the int limit: the window is as wide as it can
    // be (then fitted to the display), not wrapped to the 8-pixel floor.
    room.m_views[3].portX = 2147483000;
    room.m_views[3].portW = 2000;
    UpdateWindowSizeFromRoom();
    // The display size depends on the machine running the test. Without a usable width there is
    // nothing to fit to, and the request stays at the int limit.
    const int dw = DisplayGetWidth();
    EXPECT_EQ(WindowGetRequestedWidth(), dw > 0 ? dw : INT32_MAX);
    EXPECT_EQ(WindowGetRequestedHeight(), 30);
    // With views off the ports no longer count, not even the huge one of view 3, and the room's
    // own size is used.
    room.m_enableViews = false;
    room.m_width = 300;
    room.m_height = 200;
    UpdateWindowSizeFromRoom();
    EXPECT_EQ(WindowGetRequestedWidth(), 300);
}

TEST_F(ViewPassTest, BackgroundsScroll) {
    room.m_backgrounds[1].speedH = 2.5f;
    room.m_backgrounds[1].speedV = -1;
    Room_ScrollBackgrounds(&room);
    // Two steps show that the offsets add up: 2.5 twice gives 5, and -1 twice gives -2.
    Room_ScrollBackgrounds(&room);
    EXPECT_EQ(room.m_backgrounds[1].x, 5.0f);
    EXPECT_EQ(room.m_backgrounds[1].y, -2.0f);
}

}  // namespace
