// The constants table: built-in groups, lookups by exact name, ignoring case
// and through the asset tables, definitions from the options chunk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "datafile/game_data_writer.h"

#include "runner/loader_test_util.h"
#include "value/rvalue.h"

using loader_test::LoaderTest;

namespace {

// Exercises the constants table through its public calls: most tests fill it with
// Code_Constant_Init, then read names back through Value and Known, which turn a miss into NaN and
// a flag. The fixture takes the platform's registration out before a test body runs, so the groups
// and counts seen don't depend on earlier tests. Table, flags, asset finders and error window hook
// are shared by the process, so tests that install a finder or window hook clear it again. The
// last test goes through a written data file, whose options supply the names to define.
class ConstantsTest : public LoaderTest {
protected:
    // The table's own groups only: a test before this one in the process
    // may have wired the engine, which adds the platform's constants.
    void SetUp() override {
        LoaderTest::SetUp();
        Code_Constant_SetPlatformRegistration(nullptr);
    }
    // The real value of a constant, or NaN when it is unknown.
    static double Value(const char* name) {
        // NaN compares unequal to every number, so an EXPECT_EQ on an unknown name fails even
        // where 0 or -1 is expected. The value is made undefined first because a find that misses
        // releases what its output held.
        RValue v;
        RValue_SetUndefined(&v);
        if (!Code_Constant_Find(name, &v)) return std::nan("");
        EXPECT_EQ(RValue_Kind(v), static_cast<uint32_t>(KIND_REAL));
        return v.val;
    }
    static bool Known(const char* name) { return !std::isnan(Value(name)); }
};

TEST_F(ConstantsTest, BuiltinValues) {
    Code_Constant_Init();
    struct Case {
        const char* name;
        double value;
    };
    // Compared for exact equality. Colours keep red in the low byte: c_orange 4235519 is 0x40A0FF,
    // which is red 255, green 160, blue 64. The function keys are not one run: vk_f10 is 121 but
    // vk_f11 is 128.
    const Case cases[] = {
        {"self", -1},          {"local", -7},          {"pi", 3.1415927410125732},
        {"c_silver", 12632256}, {"c_orange", 4235519}, {"bm_inv_dest_colour", 10},
        {"vk_f10", 121},       {"vk_f11", 128},        {"vk_f12", 129},
        {"vk_numpad9", 105},   {"gp_axisrv", 32788},   {"ev_clean_up", 12},
        {"ev_joystick1_button8", 28}, {"ev_joystick2_button1", 36}, {"ev_global_middle_release", 58},
        {"ev_user15", 25},     {"ev_close_button", 30}, {"ev_system_event", 75},
        {"cr_size_nesw", -6},  {"cr_size_all", -22},   {"pt_shape_snow", 13},
        {"os_tvos", 20},       {"phy_joint_angle", 8}, {"phy_joint_motor_speed", 7},
        {"ugc_match_ControllerBindings", 11}, {"ugc_sortorder_ForModeration", 6},
        {"buffer_text", 13},   {"buffer_surface_copy", 0}, {"audio_3d", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Value(c.name), c.value);
    }
    EXPECT_NE(Value("pi"), 3.141592653589793);  // the single-precision value
    // Near misses of names that do exist: only the "colour" spelling is known, and a prefix such
    // as cr_size does not match cr_size_all.
    for (const char* absent : {"bm_inv_dest_color", "vk_f13", "cr_size", "os_19"}) {
        EXPECT_FALSE(Known(absent)) << absent;
    }
}

TEST_F(ConstantsTest, GroupsDependOnTheFlagsAtInit) {
    const char* newRuntimeOnly[] = {"tf_point", "mip_markedonly", "ev_cleanup", "ev_gesture", "ev_pre_create",
                                    "ev_gesture_tap", "ev_global_gesture_rotate_end"};
    Code_Constant_Init();  // first game of a process: both flags clear
    for (const char* name : newRuntimeOnly) EXPECT_FALSE(Known(name)) << name;
    EXPECT_EQ(Value("os_psp"), 2);
    EXPECT_EQ(Value("dll_stdcall"), 1);
    const int32_t firstGameCount = Code_Constant_Count();

    // The flags count only when Init builds the table, so they are set between the Free and the
    // second Init. Both change together, so the count below checks their joint effect: 35 in and 3
    // out, 32 more than the first game.
    Code_Constant_Free();
    g_NewRuntime = true;
    g_UseSteam = true;
    Code_Constant_Init();
    EXPECT_EQ(Value("ev_global_gesture_rotate_end"), 76);
    EXPECT_EQ(Value("ev_pre_create"), 14);
    EXPECT_EQ(Value("mip_markedonly"), 2);
    EXPECT_FALSE(Known("os_psp"));
    EXPECT_FALSE(Known("dll_cdecl"));
    // 35 new-runtime names in, os_psp and the two dll_ names out.
    EXPECT_EQ(Code_Constant_Count(), firstGameCount + 35 - 3);
}

TEST_F(ConstantsTest, AudioGroupIsAddedTwice) {
    Code_Constant_Init();
    int32_t seen = 0;
    // Walks by index because a lookup by name returns one entry and would hide the duplicate.
    for (int32_t i = 0; i < Code_Constant_Count(); ++i) seen += strcmp(Code_Constant_Name(i), "audio_stereo") == 0;
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(Code_Constant_Name(Code_Constant_Count()), nullptr);
}

TEST_F(ConstantsTest, FindIsExactLookupIgnoresCase) {
    Code_Constant_Init();
    EXPECT_FALSE(Known("VK_LEFT"));
    // Unlike the find, this hands back a pointer to a value, or null on a miss, so it is checked
    // before it is read.
    const RValue* key = Code_Constant_Lookup("VK_LEFT");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->val, 37);
    EXPECT_EQ(Code_Constant_Lookup("VK_NOSUCHKEY"), nullptr);
    EXPECT_EQ(Code_Constant_Lookup(nullptr), nullptr);

    // The latest addition of a name wins.
    Code_Constant_AddReal("c_red", 1);
    EXPECT_EQ(Value("c_red"), 1);

    RValue text;
    RValue_SetUndefined(&text);
    RValue_SetString(&text, "hello");
    Code_Constant_Add("greeting", &text);
    RValue out;
    RValue_SetUndefined(&out);
    ASSERT_TRUE(Code_Constant_Find("greeting", &out));
    ASSERT_EQ(RValue_Kind(out), static_cast<uint32_t>(KIND_STRING));
    EXPECT_STREQ(out.pRefString->text, "hello");
    // A miss leaves the real -1 (and releases what the value held).
    EXPECT_FALSE(Code_Constant_Find("nothing", &out));
    EXPECT_EQ(RValue_Kind(out), static_cast<uint32_t>(KIND_REAL));
    EXPECT_EQ(out.val, -1);
    // Only the source string still needs freeing: the failed find above has already turned the
    // output into a plain real.
    RValue_Free(&text);
}

// Asset finders answer with an index, or -1 for a name they don't have, which lets the search go
// on to the next table.
int FindSpriteNamedCRed(const char* name) { return strcmp(name, "c_red") == 0 ? 4 : -1; }
int FindRoomNamedCRed(const char* name) { return strcmp(name, "c_red") == 0 ? 9 : -1; }

TEST_F(ConstantsTest, AssetsComeBeforeConstantsInTheirOrder) {
    Code_Constant_Init();
    Code_Constant_SetAssetLookup(ASSET_LOOKUP_ROOM, FindRoomNamedCRed);
    EXPECT_EQ(Value("c_red"), 9);
    Code_Constant_SetAssetLookup(ASSET_LOOKUP_SPRITE, FindSpriteNamedCRed);
    EXPECT_EQ(Value("c_red"), 4);  // sprites are asked first
    Code_Constant_SetAssetLookup(ASSET_LOOKUP_SPRITE, nullptr);
    Code_Constant_SetAssetLookup(ASSET_LOOKUP_ROOM, nullptr);
    // With both finders gone the same name reaches the built-in colour again, so the assets hid
    // the constant without changing it.
    EXPECT_EQ(Value("c_red"), 255);
}

TEST_F(ConstantsTest, DefineTrimsAndRefusesNonIdentifiers) {
    // Static so that the lambda can write to it without a capture; a capturing lambda would not
    // convert to the plain function pointer of the hook.
    static std::string window;
    g_ErrorPathLinks.showErrorWindow = [](const char* text) { window = text; };
    EXPECT_TRUE(Code_Constant_Define("  MY_CONST \t"));
    EXPECT_EQ(Value("MY_CONST"), 0);
    EXPECT_TRUE(Code_Constant_Define("_x9"));
    struct Case {
        const char* text;
        const char* message;
    };
    // The message shows the trimmed name followed by two blanks: " a b " is reported as "a b", and
    // the empty name leaves three blanks in a row.
    const Case refused[] = {
        {"9lives", "Constant name 9lives  is not valid."},
        {" a b ", "Constant name a b  is not valid."},
        {"", "Constant name   is not valid."},
        {"name-1", "Constant name name-1  is not valid."},
    };
    for (const Case& c : refused) {
        // Emptied for each case so that a refusal without a message can't pass on the text of the
        // one before.
        window.clear();
        EXPECT_FALSE(Code_Constant_Define(c.text)) << c.text;
        EXPECT_EQ(window, c.message);
    }
    g_ErrorPathLinks.showErrorWindow = nullptr;
}

TEST_F(ConstantsTest, PrepareDefinesTheOptionsConstantsWithValueZero) {
    Code_Constant_Init();
    datafile::GameDataWriter w;
    datafile::GameOptions options;
    options.constants = {{"c_red", "$FF"}, {"@@SleepMargin", "3"}, {"Lives", "3"}};
    w.setOptions(options);
    std::vector<uint8_t> bytes = w.build();
    ASSERT_TRUE(Load(bytes));
    // Three constants were written but two are counted: the "@@SleepMargin" entry is kept out of
    // the list, so index 0 is c_red and "Lives" follows it.
    ASSERT_EQ(Options_GetConstantCount(), 2);
    EXPECT_STREQ(Options_GetConstantValue(0), "$FF");
    EXPECT_TRUE(Code_Constant_Prepare());
    EXPECT_EQ(Value("c_red"), 0);  // shadows the colour
    EXPECT_EQ(Value("Lives"), 0);  // value texts are not evaluated

    datafile::GameDataWriter bad;
    options.constants = {{"ok", "1"}, {"not valid", "2"}, {"later", "3"}};
    bad.setOptions(options);
    bytes = bad.build();
    ASSERT_TRUE(Load(bytes));
    EXPECT_FALSE(Code_Constant_Prepare());
    // A failed preparation does not undo its earlier definitions: "ok" stays in the table although
    // the call returned false.
    EXPECT_TRUE(Known("ok"));
    EXPECT_FALSE(Known("later"));  // preparation stops at the first invalid name
}

}  // namespace
