/*
 * Checks the input built-ins the way a game reaches them: looked up by name in the function table
 * and called through the registered routine with real arguments. Key and button events go in
 * through the view functions, Frame turns them into the state of one step, and Call then reads or
 * changes that state. An event therefore has no effect on a check until the next Frame, while the
 * clearing built-ins act at once. The function table is shared by the whole process, so the
 * fixture empties it around each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "value/abi/function_registry.h"
#include "input_fixture.h"
#include "platform/input_builtins.h"
#include "value/rvalue.h"

namespace {

// Adds a freshly registered function table to the clean input state of InputTest. The table is
// emptied first because registering appends to it, and the tear-down undoes the steps in reverse
// order.
class InputBuiltins : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        Function_Free();
        InitInputFunctions(true);
    }
    void TearDown() override {
        Function_Free();
        InputTest::TearDown();
    }

    // Calls a built-in by name with real arguments; the result starts as the
    // marker -99 so that a built-in that writes no result shows it.
    static double Call(const char* name, std::vector<double> reals = {}) {
        int id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        // An ASSERT cannot be used in a function that returns a value, so an unknown name is
        // reported above and left here, before the bad id is used for a lookup.
        if (id < 0) return -1000;
        const char* n = nullptr;
        BuiltinRoutine routine = nullptr;
        int argc = 0;
        uint8_t flag = 0;
        Function_GetInfo(id, &n, &routine, &argc, &flag);
        // The count given has to equal the registered one, so a test that passes too few or too
        // many arguments fails here.
        EXPECT_EQ(argc, static_cast<int>(reals.size())) << name;
        std::vector<RValue> args(reals.size());
        for (size_t i = 0; i < reals.size(); ++i) {
            args[i].val = reals[i];
            args[i].flags = 0;
            args[i].kind = KIND_REAL;
        }
        RValue result;
        result.val = -99;
        result.flags = 0;
        result.kind = KIND_REAL;
        CurrentBuiltinName = name;
        routine(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        // The marker is a real too, so this also holds for a built-in that leaves the result
        // alone.
        EXPECT_EQ(RValue_Kind(result), static_cast<uint32_t>(KIND_REAL)) << name;
        return result.val;
    }
};

// Copies the names in table order, so comparing the list checks the order as well as the presence
// of each built-in.
std::vector<std::string> RegisteredNames() {
    std::vector<std::string> names;
    for (int i = 0; i < the_numb; ++i) names.emplace_back(the_functions[i].name);
    return names;
}

}  // namespace

// With true the table holds 16 common names, 4 for the virtual keyboard and 13 at the tail, 33 in
// all. With false, 14 others starting with joystick_exists take the place of the 4, which makes
// 43.
TEST_F(InputBuiltins, RegistrationOrder) {
    const std::vector<std::string> common = {
        "keyboard_get_numlock",     "keyboard_set_numlock",        "keyboard_key_press",
        "keyboard_key_release",     "keyboard_set_map",            "keyboard_get_map",
        "keyboard_unset_map",       "keyboard_check",              "keyboard_check_pressed",
        "keyboard_check_released",  "keyboard_check_direct",       "mouse_check_button",
        "mouse_check_button_pressed", "mouse_check_button_released", "mouse_wheel_up",
        "mouse_wheel_down",
    };
    const std::vector<std::string> tail = {
        "keyboard_clear", "mouse_clear", "io_clear", "io_handle", "device_mouse_dbclick_enable",
        "keyboard_wait", "mouse_wait", "browser_input_capture", "gpio_set", "gpio_clear",
        "gpio_get", "gpio_set_mode", "F_GPIO_Set_Function",
    };
    std::vector<std::string> want = common;
    for (const char* n : {"keyboard_virtual_show", "keyboard_virtual_hide", "keyboard_virtual_status",
                          "keyboard_virtual_height"}) {
        want.emplace_back(n);
    }
    want.insert(want.end(), tail.begin(), tail.end());
    EXPECT_EQ(RegisteredNames(), want);
    int id = -1;
    EXPECT_FALSE(Function_Find("joystick_exists", &id));

    Function_Free();
    InitInputFunctions(false);
    std::vector<std::string> names = RegisteredNames();
    // Has to stop the test on a mismatch, because the next line indexes the list at 16, the first
    // place after the common names.
    ASSERT_EQ(names.size(), common.size() + 14 + tail.size());
    EXPECT_EQ(names[common.size()], "joystick_exists");
    EXPECT_FALSE(Function_Find("keyboard_virtual_show", &id));
}

TEST_F(InputBuiltins, KeyboardChecks) {
    // Key 0 stands for no key and key 1 for any key, so with nothing down the first is true and
    // the second false.
    EXPECT_EQ(Call("keyboard_check", {0}), 1);
    EXPECT_EQ(Call("keyboard_check", {1}), 0);
    View_KeyDown(65);
    Frame();
    // One key went down in this frame, so any key is held and pressed, while no key was released.
    // Codes outside the table, such as 256 and -5, answer 0 instead of reading past it.
    struct {
        const char* name;
        double key, want;
    } cases[] = {
        {"keyboard_check", 0, 0},           {"keyboard_check", 1, 1},          {"keyboard_check", 65, 1},
        {"keyboard_check", 66, 0},          {"keyboard_check", 256, 0},        {"keyboard_check", -5, 0},
        {"keyboard_check_pressed", 1, 1},   {"keyboard_check_pressed", 65, 1}, {"keyboard_check_pressed", 0, 0},
        {"keyboard_check_released", 1, 0},  {"keyboard_check_released", 0, 1},
    };
    for (auto c : cases) EXPECT_EQ(Call(c.name, {c.key}), c.want) << c.name << "(" << c.key << ")";
    // The function is called directly because the built-in of nearly the same name writes no
    // result, as the last check shows.
    EXPECT_TRUE(KeyboardCheckDirect(65));
    EXPECT_TRUE(KeyboardCheckDirect(1));
    EXPECT_FALSE(KeyboardCheckDirect(0));
    EXPECT_FALSE(KeyboardCheckDirect(300));

    // Key 65 has had no key-up event; the clear takes effect without a Frame in between.
    Call("keyboard_clear", {65});
    EXPECT_EQ(Call("keyboard_check", {65}), 0);
    EXPECT_EQ(Call("keyboard_check_direct", {65}), -99) << "empty built-ins write no result";
}

TEST_F(InputBuiltins, KeyPressReleaseAndMap) {
    // A simulated press goes the same way as a real one: it is seen after the next Frame, as
    // pressed and as held.
    Call("keyboard_key_press", {70});
    Frame();
    EXPECT_EQ(Call("keyboard_check_pressed", {70}), 1);
    EXPECT_EQ(Call("keyboard_check", {70}), 1);
    Call("keyboard_key_release", {70});
    Frame();
    EXPECT_EQ(Call("keyboard_check_released", {70}), 1);
    EXPECT_EQ(Call("keyboard_check", {70}), 0);

    // Maps 37 to 65, so the key-down of 37 counts as 65 and 37 itself stays up. Removing the map
    // makes 37 stand for itself again.
    Call("keyboard_set_map", {37, 65});
    EXPECT_EQ(Call("keyboard_get_map", {37}), 65);
    View_KeyDown(37);
    Frame();
    EXPECT_EQ(Call("keyboard_check", {65}), 1);
    EXPECT_EQ(Call("keyboard_check", {37}), 0);
    Call("keyboard_unset_map");
    EXPECT_EQ(Call("keyboard_get_map", {37}), 37);
}

TEST_F(InputBuiltins, MouseChecks) {
    // For the mouse, 0 stands for no button and -1 for any button, unlike the keyboard, where 1
    // means any.
    EXPECT_EQ(Call("mouse_check_button", {0}), 1);
    EXPECT_EQ(Call("mouse_check_button", {-1}), 0);
    View_MouseDown(1, false);
    View_MouseDown(2, false);
    // A negative amount is a turn downwards, so mouse_wheel_down answers 1 below and
    // mouse_wheel_up 0.
    View_ScrollWheel(-1);
    Frame();
    struct {
        const char* name;
        double button, want;
    } cases[] = {
        {"mouse_check_button", 0, 0},          {"mouse_check_button", -1, 1},
        {"mouse_check_button", 1, 1},          {"mouse_check_button", 3, 0},
        {"mouse_check_button", 4, 0},          {"mouse_check_button_pressed", 2, 1},
        {"mouse_check_button_pressed", -1, 1}, {"mouse_check_button_released", 0, 1},
    };
    for (auto c : cases) EXPECT_EQ(Call(c.name, {c.button}), c.want) << c.name << "(" << c.button << ")";
    EXPECT_EQ(Call("mouse_wheel_down"), 1);
    EXPECT_EQ(Call("mouse_wheel_up"), 0);

    // Clearing -1 drops the held and pressed state of all buttons for this step. Clearing 2
    // further down leaves button 1 held.
    Call("mouse_clear", {-1});
    EXPECT_EQ(Call("mouse_check_button", {1}), 0);
    EXPECT_EQ(Call("mouse_check_button", {2}), 0);
    EXPECT_EQ(Call("mouse_check_button_pressed", {-1}), 0);
    Frame();
    EXPECT_EQ(Call("mouse_check_button", {1}), 1) << "still down: held again next step";
    Call("mouse_clear", {2});
    EXPECT_EQ(Call("mouse_check_button", {2}), 0);
    EXPECT_EQ(Call("mouse_check_button", {1}), 1);
}

TEST_F(InputBuiltins, ClearingAndFlags) {
    View_KeyDown(65);
    View_TypeCharacter('a');
    Frame();
    // Clears the last key and the typed string along with the held keys.
    Call("io_clear");
    EXPECT_EQ(Call("keyboard_check", {1}), 0);
    EXPECT_EQ(IO_GetLastKey(), 0);
    EXPECT_STREQ(IO_GetKeyboardString(), "");

    EXPECT_TRUE(g_MouseDoubleClickEnabled);
    Call("device_mouse_dbclick_enable", {0});
    EXPECT_FALSE(g_MouseDoubleClickEnabled);
    Call("device_mouse_dbclick_enable", {1});
    EXPECT_TRUE(g_MouseDoubleClickEnabled);
}
