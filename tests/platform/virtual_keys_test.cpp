// Virtual keys: the hit test merged into the frame's keys, the options file,
// the saved-game block and the virtual key and device mouse built-ins.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "foundation/io/ini_file.h"
#include "input_fixture.h"
#include "platform/device_builtins.h"
#include "platform/virtual_keys.h"
#include "value/abi/function_registry.h"
#include "value/abi/runtime_error.h"
#include "value/buffer/buffer.h"
#include "value/buffer/buffer_table.h"
#include "vm/constants.h"

namespace {

// Runs touches through whole input frames and checks the key and mouse states that come out, then
// the ways a key table is filled: by code, options text, saved block and built-ins. SetUp gives a
// test an empty table and hooks IO_UpdateVirtualKeys into the input links, so that Frame() merges
// the keys. The table, links, registered functions and error flags are global, so TearDown resets
// them before the base fixture's own teardown.
class VirtualKeysTest : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        IO_FreeVirtualKeys();
        IO_CreateVirtualKeys();
        // The links are copied before the hook goes in, so TearDown puts back what was there
        // before the test.
        m_links = g_IOInputLinks;
        g_IOInputLinks.virtualKeysUpdate = IO_UpdateVirtualKeys;
        g_SwitchHeadless = true;
        g_ErrorAborted = false;
    }
    void TearDown() override {
        g_IOInputLinks = m_links;
        IO_FreeVirtualKeys();
        Function_Free();
        g_SwitchHeadless = false;
        g_ErrorAborted = false;
        InputTest::TearDown();
    }
    // The left button held (or not) at a window point for one frame.
    static void Touch(bool down, int x = 0, int y = 0) {
        View_UpdateMousePos(static_cast<float>(x), static_cast<float>(y), 0, 0, 0, 0);
        g_IOPending.rawMouseX = x;
        g_IOPending.rawMouseY = y;
        if (down) {
            View_MouseDown(1, false);
        } else {
            View_MouseUp(1);
        }
        // The position and the button are both set before the frame runs, so the press is tested
        // at the new point and not at that of the previous touch.
        Frame();
    }
    // The order is pressed, down, released. Down stays 0 in the frame of the press, so a new press
    // reads {1, 0, 0} and a held key {0, 1, 0}.
    static std::vector<int> KeyState(int key) {
        return {IO_KeyPressed(key) ? 1 : 0, IO_KeyDown(key) ? 1 : 0, IO_KeyReleased(key) ? 1 : 0};
    }
    static double Call(const char* name, std::vector<double> reals) {
        int id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        std::vector<RValue> args;
        for (double r : reals) args.push_back(RValue_Real(r));
        // A result of -99 means the routine wrote nothing, and -1000 that it returned something
        // other than a real; both differ from the values the tests expect.
        RValue result = RValue_Real(-99);
        CurrentBuiltinName = name;
        the_functions[id].routine(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        return RValue_Kind(result) == KIND_REAL ? result.val : -1000;
    }
    IOInputLinks m_links{};
};

TEST_F(VirtualKeysTest, PressedThenHeldThenReleased) {
    ASSERT_EQ(IO_AddVirtualKey(10, 10, 50, 20, 'Z'), 1);
    Touch(true, 20, 15);
    EXPECT_EQ(KeyState('Z'), (std::vector<int>{1, 0, 0}));
    // The point moves but stays inside the key, which must count as holding it and not as a second
    // press.
    Touch(true, 21, 15);
    EXPECT_EQ(KeyState('Z'), (std::vector<int>{0, 1, 0}));
    Touch(false, 21, 15);
    EXPECT_EQ(KeyState('Z'), (std::vector<int>{0, 0, 1}));
    Touch(false, 21, 15);
    EXPECT_EQ(KeyState('Z'), (std::vector<int>{0, 0, 0}));
}

TEST_F(VirtualKeysTest, EdgesAndEverySlot) {
    // Left and top edges are inside, right and bottom edges outside.
    struct Case {
        int x, y;
        // The key spans x 10 to 59 and y 10 to 29: 10 + 50 = 60 and 10 + 20 = 30 are the first
        // coordinates outside.
        bool inside;
    } cases[] = {{10, 10, true}, {59, 29, true}, {60, 15, false}, {20, 30, false}, {9, 15, false}};
    for (const Case& c : cases) {
        IO_FreeVirtualKeys();
        IO_CreateVirtualKeys();
        IO_AddVirtualKey(10, 10, 50, 20, 'Q');
        // The previous case left the button held. Letting it go first makes the next touch a new
        // press.
        Touch(false);
        Touch(true, c.x, c.y);
        EXPECT_EQ(IO_KeyPressed('Q'), c.inside) << c.x << "," << c.y;
    }
    // Keys in slots 32 and 127 react like the first ones.
    IO_FreeVirtualKeys();
    IO_CreateVirtualKeys();
    for (int i = 0; i < kVirtualKeySlots; ++i) {
        // The slots other than 32 and 127 get key 0 and lie over the same square as slot 32, so
        // 'A' must be found among overlapping keys. Slot 127 stands apart at x 500, out of reach
        // of the touch at (50, 50).
        const int key = i == 32 ? 'A' : i == 127 ? 'B' : 0;
        EXPECT_EQ(IO_AddVirtualKey(i == 127 ? 500 : 0, 0, 100, 100, key), i + 1);
    }
    Touch(false);
    Touch(true, 50, 50);
    EXPECT_TRUE(IO_KeyPressed('A'));
    EXPECT_FALSE(IO_KeyPressed('B'));
    // The button stays down while the point slides from one key to the other, so one frame both
    // releases 'A' and presses 'B'.
    Touch(true, 550, 50);
    EXPECT_TRUE(IO_KeyReleased('A'));
    EXPECT_TRUE(IO_KeyPressed('B'));
    // A room switch removes them all.
    IO_ClearVirtualKeys();
    // This is a slot index counted from 0, unlike the handle that IO_AddVirtualKey returns, which
    // starts at 1.
    EXPECT_EQ(IO_FindFreeVirtualKey(), 0);
    Touch(false);
    Touch(true, 50, 50);
    EXPECT_FALSE(IO_KeyPressed('A'));
}

TEST_F(VirtualKeysTest, AButtonKeyDrivesTheMouse) {
    IniFile ini;
    ini.ParseText("[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=1\n[IO_BUTTON_0]\nX=0\nY=0\nW=100\nH=100\nBUTTON=MB_RIGHT\n");
    Code_Constant_Init();
    IO_ReadOptions(&ini);
    Touch(true, 5, 5);
    // Touch() holds the left button, so a press of button 2 can come only from the key's MB_RIGHT.
    EXPECT_TRUE(IO_MouseButtonPressed(2, 0));
}

TEST_F(VirtualKeysTest, OptionsFileKeysAndBadCounts) {
    Code_Constant_Init();
    struct Name {
        // The VK_ prefix is matched by case but the rest of the name is not, and an unknown VK_
        // name gives 0. Other text gives its first character, so "vk_space" is 'v', and a byte
        // above 127 stays positive: 0xE9 is 233.
        const char* text;
        int key;
    } names[] = {{"VK_SPACE", 32}, {"VK_Space", 32}, {"VK_NOSUCHKEY", 0}, {"a", 97}, {"MB_LEFT", 0},
                 {" x", 0},        {"\xE9t", 233},   {"", 0},             {"vk_space", 'v'}};
    for (const Name& n : names) EXPECT_EQ(IO_ParseKeyName(n.text), n.key) << n.text;
    EXPECT_EQ(IO_ParseButtonName("MB_RIGHT"), 2);
    EXPECT_EQ(IO_ParseButtonName("RIGHT"), 0);

    struct Count {
        const char* num;
        // A negative count makes no keys, and a huge one is cut to the table size instead of
        // running past its end.
        int filled;
    } counts[] = {{"-5", 0}, {"2", 2}, {"2147483647", kVirtualKeySlots}};
    for (const Count& c : counts) {
        IO_FreeVirtualKeys();
        IniFile ini;
        std::string text = std::string("[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=") + c.num +
                           "\n[IO_BUTTON_0]\nX=2147483000\nW=2147483000\nKEY=VK_SPACE\n[IO_BUTTON_1]\nKEY=q\n";
        ini.ParseText(text.c_str());
        IO_ReadOptions(&ini);
        // A full table has no free slot, which is reported as -1.
        EXPECT_EQ(IO_FindFreeVirtualKey(), c.filled == kVirtualKeySlots ? -1 : c.filled) << c.num;
        if (c.filled >= 2) {
            // X + W would be 4294966000, more than an int holds, so the right edge stops at
            // INT_MAX.
            EXPECT_EQ(VirtualKeys()[0].right, INT_MAX);
            EXPECT_EQ(VirtualKeys()[0].key, 32);
            EXPECT_EQ(VirtualKeys()[1].key, 'q');
        }
    }
}

TEST_F(VirtualKeysTest, SavedBlockRoundTripsAndBadBlocksAreRefused) {
    IO_AddVirtualKey(1, 2, 3, 4, 'K');
    IO_AddVirtualKey(5, 6, 7, 8, 'L');
    // This takes the slot index 0, not a handle. The slot is emptied in place and 'L' stays in
    // slot 1.
    IO_DeleteVirtualKey(0);
    const int32_t index = Buffer_Create(64, eBuffer_Grow, 1);
    IBuffer* buffer = Buffer_Get(index);
    IO_SaveVirtualKeys(buffer);
    const int32_t saved = buffer->m_Position;
    IO_ClearVirtualKeys();
    // Slot 0 is in use again before the load, so its flags read 0 below only if the load also
    // writes empty slots.
    IO_AddVirtualKey(9, 9, 9, 9, 'M');
    buffer->Seek(eBuffer_SeekStart, 0);
    ASSERT_TRUE(IO_LoadVirtualKeys(buffer));
    // The load must consume exactly what the save wrote, or data following the block would be read
    // from the wrong place.
    EXPECT_EQ(buffer->m_Position, saved);
    EXPECT_EQ(VirtualKeys()[0].flags, 0);
    EXPECT_EQ(VirtualKeys()[1].flags, kVirtualKeyActive);
    EXPECT_EQ(VirtualKeys()[1].key, 'L');
    EXPECT_EQ(VirtualKeys()[1].bottom, 14);

    // Each bad block leaves the table as it is.
    auto refused = [&](std::vector<std::pair<int32_t, int32_t>> values) {
        const int32_t bad = Buffer_Create(1, eBuffer_Grow, 1);  // grows to what is written
        IBuffer* b = Buffer_Get(bad);
        for (auto [type, v] : values) {
            RValue r = RValue_Real(v);
            b->Write(type, &r);
        }
        b->Seek(eBuffer_SeekStart, 0);
        const bool loaded = IO_LoadVirtualKeys(b);
        Buffer_Destroy(bad);
        // Failing is not enough: 'L' must still be in slot 1, so a block has to be checked before
        // the table is changed.
        return !loaded && VirtualKeys()[1].key == 'L';
    };
    // In turn: a first value other than 851, a count of 129, a negative count, two slots promised
    // but the data ending inside the first, and no count at all.
    EXPECT_TRUE(refused({{eBuffer_S32, 850}, {eBuffer_S32, 1}}));
    EXPECT_TRUE(refused({{eBuffer_S32, 851}, {eBuffer_S32, 129}}));
    EXPECT_TRUE(refused({{eBuffer_S32, 851}, {eBuffer_S32, -1}}));
    EXPECT_TRUE(refused({{eBuffer_S32, 851}, {eBuffer_S32, 2}, {eBuffer_S16, 1}, {eBuffer_S16, 0}}));
    EXPECT_TRUE(refused({{eBuffer_S32, 851}}));

    // Saves made before the keys were kept say 0 slots: the keys stay. A
    // shorter table than ours clears the slots it does not hold.
    auto load = [&](std::vector<std::pair<int32_t, int32_t>> values) {
        IBuffer b(1, eBuffer_Grow, 1);
        for (auto [type, v] : values) {
            RValue r = RValue_Real(v);
            b.Write(type, &r);
        }
        b.Seek(eBuffer_SeekStart, 0);
        return IO_LoadVirtualKeys(&b);
    };
    ASSERT_TRUE(load({{eBuffer_S32, 851}, {eBuffer_S32, 0}}));
    EXPECT_EQ(VirtualKeys()[1].key, 'L');
    EXPECT_EQ(VirtualKeys()[1].flags, kVirtualKeyActive);
    // One slot is two 16-bit values, flags and index, then ten 32-bit ones. Flags 3 is active plus
    // shown; the index 77 is ignored. Of the ten, the fourth comes back as bottom 6 and the ninth
    // as key 'Z'.
    std::vector<std::pair<int32_t, int32_t>> one = {{eBuffer_S32, 851}, {eBuffer_S32, 1}, {eBuffer_S16, 3},
                                                    {eBuffer_S16, 77}};
    for (int32_t v : {1, 2, 4, 6, 3, 4, 0, 0, int('Z'), 0}) one.push_back({eBuffer_S32, v});
    ASSERT_TRUE(load(one));
    EXPECT_EQ(VirtualKeys()[0].flags, kVirtualKeyActive | kVirtualKeyShown);
    EXPECT_EQ(VirtualKeys()[0].slot, 0) << "a slot's index is its place, whatever the save says";
    EXPECT_EQ(VirtualKeys()[0].key, 'Z');
    EXPECT_EQ(VirtualKeys()[0].bottom, 6);
    EXPECT_EQ(VirtualKeys()[1].flags, 0);
    EXPECT_EQ(VirtualKeys()[1].key, 0);
    Buffer_Destroy(index);
}

TEST_F(VirtualKeysTest, BuiltIns) {
    Function_Free();
    InitVirtualKeyFunctions();
    InitDeviceMouseZarnFunctions();
    InitDeviceMouseFunctions();
    // The indices follow the order of the three calls: 8 virtual key functions from 0, 7 Zarn
    // mouse functions from 8 and 7 device_mouse ones from 15, which makes 22. Swapping the calls
    // would move the names checked here.
    ASSERT_EQ(the_numb, 22);
    EXPECT_STREQ(the_functions[0].name, "Zarn_AddVirtualKey");
    EXPECT_STREQ(the_functions[4].name, "virtual_key_add");
    EXPECT_STREQ(the_functions[8].name, "Zarn_MouseXRaw");
    EXPECT_STREQ(the_functions[15].name, "device_mouse_raw_x");
    // The table is freed and not created again, so the first add has to work without it.
    IO_FreeVirtualKeys();
    EXPECT_EQ(Call("virtual_key_add", {0, 0, 10, 10, 'X'}), 1.0);
    Call("virtual_key_delete", {1});
    // The deleted slot is free again, so the same handle comes back.
    EXPECT_EQ(Call("virtual_key_add", {0, 0, 10, 10, 'X'}), 1.0);
    for (int i = 1; i < kVirtualKeySlots; ++i) Call("Zarn_AddVirtualKey", {0, 0, 1, 1, 0});
    EXPECT_EQ(Call("virtual_key_add", {0, 0, 10, 10, 'X'}), -1.0);
    Call("virtual_key_show", {3});
    EXPECT_EQ(VirtualKeys()[2].flags, kVirtualKeyActive | kVirtualKeyShown);
    Call("virtual_key_hide", {3});
    EXPECT_EQ(VirtualKeys()[2].flags, kVirtualKeyActive);
    for (double handle : {0.0, 200.0, -1.0}) {
        // The flag is cleared before each call, so an error from an earlier handle cannot pass for
        // this one.
        g_ErrorOccurred = false;
        Call("virtual_key_show", {handle});
        EXPECT_TRUE(g_ErrorOccurred) << handle;
        EXPECT_NE(std::string(Error_GetLastText()).find("Illegal virtual key handle"), std::string::npos);
    }
    g_ErrorOccurred = false;
    Call("virtual_key_hide", {200});
    EXPECT_TRUE(g_ErrorOccurred);

    g_IOFrame.mouseX[3] = 77;
    EXPECT_EQ(Call("device_mouse_raw_x", {3}), 77.0);
    EXPECT_EQ(Call("device_mouse_raw_x", {10}), 0.0);
    EXPECT_EQ(Call("Zarn_MouseXRaw", {-1}), 0.0);
    // Button 0 asks whether nothing is held, which is true for a device out of range. Button -1
    // asks for any button.
    EXPECT_EQ(Call("device_mouse_check_button", {10, 0}), 1.0);
    EXPECT_EQ(Call("device_mouse_check_button", {0, 5}), 0.0);
    // Buttons count from 1 but the array from 0, so index 1 is button 2.
    g_IOFrame.mouseHeld[2][1] = 1;
    EXPECT_EQ(Call("device_mouse_check_button", {2, 2}), 1.0);
    EXPECT_EQ(Call("device_mouse_check_button", {2, -1}), 1.0);
    EXPECT_EQ(Call("device_mouse_check_button", {2, 0}), 0.0);
    EXPECT_EQ(Call("device_mouse_check_button_pressed", {2, -1}), 0.0);
}

}  // namespace
